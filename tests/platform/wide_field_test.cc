// Tests of the field functions that move a text member between a document
// (UTF-8) and a message field (UTF-16).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/wide_string.h"
#include "src/platform/wide_field.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using quarn::internal::readWideField;
using quarn::internal::TakeText;
using quarn::internal::writeWideField;
using testutil::Json;
using testutil::Quote;
using testutil::W;

// Each text goes into a fresh document, is compared there with ToUtf8 and is then read back. None
// holds an inner NUL, because such a text would come back cut.
TEST(WideFieldTest, FieldsRoundTripThroughADocument) {
  const std::vector<WideString> texts = {
      W(TERVANE_WIDE("")),
      W(TERVANE_WIDE("C:\\jobs\\a b.yal")),
      W(TERVANE_WIDE("\u00e9t\u00e9 \u20AC\uFFFF \u6587\u4EF6")),
      W(TERVANE_WIDE("\U0001F600x\U0010FFFF")),
  };
  for (const WideString& text : texts) {
    SCOPED_TRACE(Quote(text));
    Dom document;
    writeWideField(document, "field", text);
    ASSERT_TRUE(document["field"].isString());
    EXPECT_EQ(document["field"].asString(""), ToUtf8(text));
    EXPECT_EQ(Quote(readWideField(document["field"])), Quote(text));
  }
}

TEST(WideFieldTest, TextsTravelOnlyUpToTheirFirstNul) {
  Dom document;
  // Five units go in and only the two before the NUL are stored.
  writeWideField(document, "field", W(TERVANE_WIDE("ab\0cd")));
  EXPECT_EQ(Json(document), "{ \"field\": \"ab\" }");

  document["field"] = Dom(std::string("x\xC3\xA9\0yz", 6));
  EXPECT_EQ(Quote(readWideField(document["field"])),
            Quote(W(TERVANE_WIDE("x\u00e9"))));
}

TEST(WideFieldTest, WriteWideFieldReplacesOnlyItsMember) {
  Dom document;
  document["other"] = Dom(1);
  document["field"] = Dom(2);
  writeWideField(document, "field", W(TERVANE_WIDE("ab")));
  EXPECT_EQ(Json(document), "{ \"other\": 1, \"field\": \"ab\" }");

  // The target need not be an object: the 5 is dropped and an object with the one member takes its
  // place.
  Dom number(5);
  writeWideField(number, "field", W(TERVANE_WIDE("x")));
  EXPECT_EQ(Json(number), "{ \"field\": \"x\" }");
}

TEST(WideFieldTest, StoredTextHoldsNoMoreRoomThanItself) {
  Dom document;
  writeWideField(document, "field", WideString(1000, TERVANE_WIDE('x')));
  const std::string* stored = document["field"].stringValue();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->size(), 1000u);
  // A buffer sized for three bytes per unit would hold 3000 bytes here, far over the limit of
  // 1016; the 16 leaves slack for rounding by the string library.
  EXPECT_LT(stored->capacity(), stored->size() + 16);
}

TEST(WideFieldTest, ReadWideFieldOfANonStringIsEmpty) {
  Dom document;
  document["number"] = Dom(5);
  document["null"] = Dom();
  document["object"]["x"] = Dom("y");
  // Read through a const view, so that "absent" stays absent.
  const Dom& members = document;
  for (const char* key : {"number", "null", "object", "absent"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Quote(readWideField(members[key])), "\"\"");
  }
}

TEST(WideFieldTest, TakeTextLeavesTheSourceOwningNothing) {
  // An empty string may still report a nonzero capacity for its inline buffer, so a fresh one
  // gives the baseline. A source merely cleared would keep room for 200 units and fail.
  const WideString fresh;
  WideString target(100, TERVANE_WIDE('t'));
  WideString source(200, TERVANE_WIDE('s'));
  TakeText(target, source);
  EXPECT_TRUE(target == WideString(200, TERVANE_WIDE('s')));
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(source.capacity(), fresh.capacity());
  // Taking a text from itself must keep it, not empty it as a source.
  TakeText(target, target);
  EXPECT_TRUE(target == WideString(200, TERVANE_WIDE('s')));
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn
