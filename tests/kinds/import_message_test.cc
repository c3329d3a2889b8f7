// Tests of ImportMessage: its members, reading rules, round trip and moves.

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using testutil::ExpectArrivesUnchanged;
using testutil::ExpectMovedFrom;
using testutil::Json;
using testutil::Quote;
using testutil::RecordingVisitor;
using testutil::Render;
using testutil::W;

// Builds import requests by constructor, from UTF-8, from a document, by copying and by moving,
// and checks that the three names end up in their own places. Results are mostly compared in the
// one-line form from Render, which shows the names in order. Tests of ownership start from Filled,
// whose long texts live on the heap, and look at buffer addresses or at what the source still
// holds. The assertions ahead of the first test are settled at compile time.
static_assert(std::is_copy_constructible<ImportMessage>::value, "");
static_assert(std::is_copy_assignable<ImportMessage>::value, "");
// Containers such as std::vector move a copyable element while growing only if its move
// constructor cannot throw, and copy it otherwise. Without noexcept, each growth would copy three
// strings per message.
static_assert(std::is_nothrow_move_constructible<ImportMessage>::value, "");
static_assert(std::is_nothrow_move_assignable<ImportMessage>::value, "");
static_assert(std::is_base_of<Message, ImportMessage>::value, "");
static_assert(std::is_nothrow_constructible<ImportMessage, WideString&&,
                                            WideString&&, WideString&&>::value,
              "");

// Long enough that each text owns heap storage.
ImportMessage Filled(const WideChar* tag) {
  const WideString base =
      W(TERVANE_WIDE("/a/path/long/enough/to/leave/the/short/buffer/"));
  const WideString t(tag, tag + std::char_traits<WideChar>::length(tag));
  // Each name gets its own middle part, so swapped names would not compare equal even though all
  // three share the base and the tag.
  return ImportMessage(base + W(TERVANE_WIDE("yal-")) + t,
                       base + W(TERVANE_WIDE("project-")) + t,
                       base + W(TERVANE_WIDE("template-")) + t);
}

TEST(ImportMessageTest, DefaultWritesEveryMemberAndKeepsOthers) {
  const ImportMessage message;
  EXPECT_EQ(message.Type(), Message::kImport);
  Dom document;
  document["other"] = Dom(true);
  message.to(document);
  EXPECT_EQ(Json(document),
            "{ \"other\": true, \"type\": 0, \"yalFile\": \"\", "
            "\"projectFile\": \"\", \"templateFile\": \"\" }");
}

TEST(ImportMessageTest, ConstructorKeepsTheArgumentOrder) {
  const ImportMessage message(W(TERVANE_WIDE("y")), W(TERVANE_WIDE("p")),
                              W(TERVANE_WIDE("t")));
  EXPECT_EQ(Render(message),
            "Import[0](yal=\"y\" project=\"p\" template=\"t\")");
}

// Every way to build a request from values keeps the order Yal file,
// project file, template file; the UTF-8 form converts each name as
// ToUtf16 does, an ill-formed part to U+FFFD.
TEST(ImportMessageTest, EveryFormFromValuesKeepsTheArgumentOrder) {
  // The last characters of y, p and t take two, three and four bytes in UTF-8, and the one in t is
  // a surrogate pair in UTF-16, so the UTF-8 row exercises each of these lengths.
  const WideString y = W(TERVANE_WIDE("y\u00e9"));
  const WideString p = W(TERVANE_WIDE("p\u6587"));
  const WideString t = W(TERVANE_WIDE("t\U0001F600"));
  struct Case {
    const char* name;
    ImportMessage message;
    std::string expected;
  };
  const std::string in_order = "Import[0](yal=" + Quote(y) +
                               " project=" + Quote(p) +
                               " template=" + Quote(t) + ")";
  // One lvalue is enough to rule out the constructor with three rvalue references, so that row
  // copies. In the ill-formed row the lone FF byte and the cut-off three-byte sequence each become
  // one U+FFFD, while the std::string built with length 3 carries its NUL through.
  const Case cases[] = {
      {"copies", ImportMessage(y, p, t), in_order},
      {"rvalues", ImportMessage(WideString(y), WideString(p), WideString(t)),
       in_order},
      {"one lvalue among rvalues: copies",
       ImportMessage(y, WideString(p), WideString(t)), in_order},
      {"literals", ImportMessage(TERVANE_WIDE("a"), TERVANE_WIDE("b"), {}),
       "Import[0](yal=\"a\" project=\"b\" template=\"\")"},
      {"braces", ImportMessage({}, {}, {}),
       "Import[0](yal=\"\" project=\"\" template=\"\")"},
      {"UTF-8",
       ImportMessage::FromUtf8("y\xC3\xA9", "p\xE6\x96\x87",
                               "t\xF0\x9F\x98\x80"),
       in_order},
      {"ill-formed UTF-8",
       ImportMessage::FromUtf8("a\xFF", "\xE6\x96", std::string("n\0u", 3)),
       "Import[0](yal=" + Quote(W(TERVANE_WIDE("a\uFFFD"))) +
           " project=" + Quote(W(TERVANE_WIDE("\uFFFD"))) +
           " template=" + Quote(W(TERVANE_WIDE("n\0u"))) + ")"},
      {"UTF-8, empty", ImportMessage::FromUtf8("", "", ""),
       "Import[0](yal=\"\" project=\"\" template=\"\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(c.message), c.expected);
  }
}

// The rvalue form takes the callers' storage over instead of copying it.
TEST(ImportMessageTest, RvalueFormTakesTheTextsOver) {
  const ImportMessage filled = Filled(TERVANE_WIDE("1"));
  WideString yal = filled.YalFile();
  WideString project = filled.ProjectFile();
  WideString templ = filled.TemplateFile();
  // The addresses must be noted before the move. Equal addresses afterwards show that the buffers
  // changed owner; this needs long texts, since a short string usually keeps its characters inside
  // the object and has to copy them.
  const WideChar* const storage[] = {yal.data(), project.data(), templ.data()};
  const ImportMessage message(std::move(yal), std::move(project),
                              std::move(templ));
  EXPECT_EQ(message, filled);
  EXPECT_EQ(message.YalFile().data(), storage[0]);
  EXPECT_EQ(message.ProjectFile().data(), storage[1]);
  EXPECT_EQ(message.TemplateFile().data(), storage[2]);
  EXPECT_TRUE(yal.empty() && project.empty() && templ.empty());
}

TEST(ImportMessageTest, FromReplacesOnlyPresentMembers) {
  struct Case {
    const char* name;
    Dom document;
    std::string expected;
  };
  Dom project_only;
  project_only["projectFile"] = Dom("P");
  Dom all;
  all["type"] = Dom(3);  // another kind's code: not looked at
  all["yalFile"] = Dom("Y");
  all["projectFile"] = Dom("P");
  all["templateFile"] = Dom("T");
  // A member that is present but not a string replaces the old name with an empty one; an absent
  // member leaves it alone.
  Dom wrong_types;
  wrong_types["yalFile"] = Dom(5);
  wrong_types["templateFile"] = Dom();
  Dom unrelated;
  unrelated["body"] = Dom("B");
  const std::vector<Case> cases = {
      {"project only", project_only,
       "Import[0](yal=\"y\" project=\"P\" template=\"t\")"},
      {"all three", all, "Import[0](yal=\"Y\" project=\"P\" template=\"T\")"},
      {"non-strings read as empty", wrong_types,
       "Import[0](yal=\"\" project=\"p\" template=\"\")"},
      {"none of them", unrelated,
       "Import[0](yal=\"y\" project=\"p\" template=\"t\")"},
      {"not an object", Dom(7),
       "Import[0](yal=\"y\" project=\"p\" template=\"t\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportMessage message(W(TERVANE_WIDE("y")), W(TERVANE_WIDE("p")),
                          W(TERVANE_WIDE("t")));
    // The call succeeds in all these cases, even for the number 7, where there are no members to
    // find and nothing changes.
    EXPECT_TRUE(message.from(c.document));
    EXPECT_EQ(Render(message), c.expected);
  }
}

TEST(ImportMessageTest, RoundTripsThroughText) {
  // Backslashes, quotes, the tab, the newline and U+0001 have to be escaped in JSON, and the two
  // emoji are surrogate pairs in UTF-16, so these names arrive intact only if escaping and
  // conversion are undone exactly.
  const std::vector<ImportMessage> cases = {
      ImportMessage(),
      ImportMessage(W(TERVANE_WIDE("C:\\Data\\survey 2024.yal")),
                    W(TERVANE_WIDE("D:\\proj\\a.prj")),
                    W(TERVANE_WIDE("\\\\server\\share\\t.tpl"))),
      ImportMessage(W(TERVANE_WIDE("/tmp/\u00e9t\u00e9.yal")),
                    W(TERVANE_WIDE("\u6587\u4EF6/\u9879\u76EE")),
                    W(TERVANE_WIDE("\U0001F5FA\U0001F600.tpl"))),
      ImportMessage(W(TERVANE_WIDE("quote\" tab\t newline\n")),
                    W(TERVANE_WIDE("")), W(TERVANE_WIDE("\u0001\u007F"))),
  };
  for (const ImportMessage& sent : cases) ExpectArrivesUnchanged(sent);
}

TEST(ImportMessageTest, NameTravelsOnlyUpToANul) {
  WideString text;
  // The name is cut, not the whole text: the project name after it still arrives, and a name that
  // starts with a NUL arrives empty. In memory a message can hold the NUL, as the ill-formed UTF-8
  // row above shows.
  ImportMessage(W(TERVANE_WIDE("ab\0cd")), W(TERVANE_WIDE("p")),
                W(TERVANE_WIDE("\0")))
      .toString(text);
  RecordingVisitor visitor;
  EXPECT_TRUE(Message::fromString(text.c_str(), visitor));
  EXPECT_EQ(visitor.log(),
            "Import[0](yal=\"ab\" project=\"p\" template=\"\")\n");
}

TEST(ImportMessageTest, MoveConstructionEmptiesTheSource) {
  ImportMessage source = Filled(TERVANE_WIDE("1"));
  const std::string before = Render(source);
  const ImportMessage target(std::move(source));
  EXPECT_EQ(Render(target), before);
  ExpectMovedFrom(source, Filled(TERVANE_WIDE("1")));
}

TEST(ImportMessageTest, MoveAssignmentEmptiesTheSource) {
  ImportMessage source = Filled(TERVANE_WIDE("1"));
  ImportMessage target = Filled(TERVANE_WIDE("2"));
  const std::string before = Render(source);
  target = std::move(source);
  EXPECT_EQ(Render(target), before);
  ExpectMovedFrom(source, Filled(TERVANE_WIDE("1")));
}

TEST(ImportMessageTest, CopyLeavesTheSourceAsItWas) {
  const ImportMessage source = Filled(TERVANE_WIDE("1"));
  ImportMessage assigned = Filled(TERVANE_WIDE("2"));
  assigned = source;
  const ImportMessage constructed(source);
  EXPECT_EQ(Render(assigned), Render(source));
  EXPECT_EQ(Render(constructed), Render(source));
  // Equal content at a different address means the copy has a buffer of its own.
  EXPECT_NE(source.YalFile().data(), assigned.YalFile().data());
}

TEST(ImportMessageTest, SelfAssignmentChangesNothing) {
  ImportMessage message = Filled(TERVANE_WIDE("1"));
  const std::string before = Render(message);
  ImportMessage& alias = message;
  message = alias;
  EXPECT_EQ(Render(message), before);
  // The standard promises no particular value for a string moved onto itself, so the message must
  // keep its names by its own rule; otherwise they could be lost here.
  message = std::move(alias);
  EXPECT_EQ(Render(message), before);
}

TEST(ImportMessageTest, VisitorMayMoveTheNamesOut) {
  struct Keeper : Message::Visitor {
    void VisitImport(ImportMessage& message) override {
      kept = std::move(message);
      // Rendered after the move and still inside the visit, while the reference is sure to be
      // valid, so it records what the visitor left behind.
      left = Render(message);
    }
    ImportMessage kept;
    std::string left;
  } keeper;
  WideString text;
  Filled(TERVANE_WIDE("\u00e9")).toString(text);
  EXPECT_TRUE(Message::fromString(text.c_str(), keeper));
  EXPECT_EQ(Render(keeper.kept), Render(Filled(TERVANE_WIDE("\u00e9"))));
  EXPECT_EQ(keeper.left, "Import[0](yal=\"\" project=\"\" template=\"\")");
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn
