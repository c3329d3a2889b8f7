// Inputs at sizes and depths far beyond any real message: a document tree a
// million levels deep, a 64 MiB log body, and a text of 360,000,000 UTF-16
// units (past where 6 bytes per unit would overflow a 32-bit size). These
// take seconds and gigabytes, so they carry the ctest label "large".

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

constexpr std::size_t kDeep = 1000000;

// A chain of `kDeep` arrays (or objects, each holding the next under "a")
// with an integer at the bottom.
Dom DeepChain(bool objects) {
  Dom root;
  Dom* node = &root;
  for (std::size_t i = 0; i < kDeep; ++i) {
    node = objects ? &(*node)["a"] : &node->append();
  }
  *node = Dom(7);
  return root;
}

TEST(DeepTreeTest, AMillionLevelsAreCopiedComparedWrittenAndDestroyed) {
  for (bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    Dom deep = DeepChain(objects);
    {
      Dom copy = deep;
      EXPECT_TRUE(copy == deep);
      Dom assigned;
      assigned = copy;
      EXPECT_TRUE(assigned == deep);
    }  // both copies destroyed here

    // The writer refuses a tree deeper than the reader accepts, leaving the
    // output as it was.
    std::string text = "kept";
    EXPECT_FALSE(DomWriterJson::ToString(text, deep, {"\t", "\r\n"}));
    EXPECT_EQ(text, "kept");
    std::ostringstream stream;
    EXPECT_FALSE(DomWriterJson::ToStream(stream, deep, {"", ""}));
    EXPECT_EQ(stream.str(), "");

    // Inside a message document: the dispatch reads only what it needs.
    Dom document;
    document[JsonTag::kTypeTag] = Dom(3);
    document[JsonTag::kSeverityTag] = Dom(1);
    document[JsonTag::kBodyTag] = deep;
    testutil::RecordingVisitor receiver;
    EXPECT_TRUE(Message::fromDom(document, receiver));
    EXPECT_EQ(receiver.log(), "Message[3](severity=1 body=\"\")\n");
    EXPECT_FALSE(Message::fromDom(deep, receiver));

    // Moved, then both destroyed.
    Dom moved = std::move(deep);
    EXPECT_TRUE(deep.isNull());
    moved = Dom();
  }
}

// A body of `units` UTF-16 units cycling through ASCII, characters the
// writer escapes, two- and three-byte characters and surrogate pairs.
WideString MixedText(std::size_t units) {
  const WideChar pattern[] = TERVANE_WIDE("log line \"quoted\" \\ \t\x01\x1f ")
      TERVANE_WIDE("\u00e9\u4e2d\U0001F600\uffff\r\n");
  const std::size_t period = sizeof(pattern) / sizeof(pattern[0]) - 1;
  WideString text(units, WideChar{0});
  for (std::size_t i = 0; i < units; ++i) {
    text[i] = static_cast<WideChar>(pattern[i % period]);
  }
  // Do not end in the middle of a pair.
  if (units > 0 && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF) {
    text[units - 1] = 'x';
  }
  return text;
}

TEST(LargeTextTest, A64MiBLogBodyRoundTripsExactly) {
  const WideString body = MixedText(std::size_t{32} << 20);  // 64 MiB
  WideString text = testutil::W(TERVANE_WIDE("before"));
  MessageMessage(MessageMessage::kError, body).toString(text);
  ASSERT_GT(text.size(), body.size());
  EXPECT_EQ(text.compare(0, 6, testutil::W(TERVANE_WIDE("before"))), 0);

  struct Receiver : Message::Visitor {
    void VisitMessage(MessageMessage& m) override {
      ++calls;
      severity = m.Severity();
      received = m.Body();
    }
    int calls = 0;
    MessageMessage::MsgSeverity severity = MessageMessage::kInfo;
    WideString received;
  } receiver;
  EXPECT_TRUE(Message::fromString(text.c_str() + 6, receiver));
  EXPECT_EQ(receiver.calls, 1);
  EXPECT_EQ(receiver.severity, MessageMessage::kError);
  ASSERT_EQ(receiver.received.size(), body.size());
  EXPECT_TRUE(receiver.received == body);
}

// Memory the machine can still hand out, from /proc/meminfo; 0 where that
// is not known.
std::uint64_t AvailableBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

TEST(LargeTextTest, A360MillionUnitTextConvertsWhole) {
  constexpr std::size_t kUnits = 360000000;
  // The text, its UTF-8 form (3 bytes a unit here) and the text again.
  constexpr std::uint64_t kNeeded =
      std::uint64_t{2} * kUnits + std::uint64_t{3} * kUnits +
      std::uint64_t{2} * kUnits + (std::uint64_t{1} << 30);
  if (AvailableBytes() < kNeeded) {
    GTEST_SKIP() << "needs about " << (kNeeded >> 30) << " GiB of free memory";
  }
  // Three-byte characters, with a pair and ASCII every 4,096 units.
  WideString text(kUnits, static_cast<WideChar>(0x4E2D));
  for (std::size_t i = 0; i + 3 < kUnits; i += 4096) {
    text[i] = 0xD83D;
    text[i + 1] = 0xDE00;
    text[i + 2] = 'a';
  }
  const std::size_t blocks = (kUnits + 4095) / 4096;
  const std::size_t expected_bytes =
      3 * kUnits - blocks * (3 + 3 - 4) - blocks * (3 - 1);

  std::string utf8 = ToUtf8(text);
  ASSERT_EQ(utf8.size(), expected_bytes);
  EXPECT_EQ(utf8.compare(0, 5,
                         "\xF0\x9F\x98\x80"
                         "a"),
            0);
  EXPECT_EQ(utf8.compare(utf8.size() - 3, 3, "\xE4\xB8\xAD"), 0);

  const WideString back = ToUtf16(utf8);
  utf8 = std::string();  // give the memory back before comparing
  ASSERT_EQ(back.size(), kUnits);
  EXPECT_TRUE(back == text);
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn
