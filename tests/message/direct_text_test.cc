// The text of the library's own kinds without a tree against the tree path
// it stands in for: writing (src/text/direct_text.h) gives the same units
// for every message, and reading (src/text/text_reader.h: the lexer on the
// UTF-16 units, straight into the members' values) the same verdict, the
// same delivered message and the same examination as converting the text to
// UTF-8, reading a `Dom` and dispatching it.

#include "src/text/direct_text.h"
#include "src/text/tree_text_for_test.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using testutil::Quote;
using testutil::RecordingVisitor;
using testutil::W;

// Both paths' text of `message`, each appended after a prefix.
void ExpectSameText(const Message& message) {
  WideString tree = W(TERVANE_WIDE("x"));
  internal::AppendTreeText(message, tree);
  WideString direct = W(TERVANE_WIDE("x"));
  ASSERT_TRUE(internal::AppendOwnText(message, direct));
  ASSERT_EQ(Quote(direct), Quote(tree));
}

// What reading `text` does on each path: the verdict and the visitor's log.
struct Outcome {
  bool delivered;
  std::string log;
};

Outcome TreeOutcome(WideStringView text) {
  RecordingVisitor visitor;
  const bool delivered = internal::ReadTreeText(text, visitor);
  return {delivered, visitor.log()};
}

// The examination as one line per field, but for the place and reason of a
// refusal, which the tree path tells in UTF-8 bytes.
std::string Describe(const Message::Examination& seen) {
  if (seen.verdict == Message::Examination::kNotJson) return "not JSON";
  std::string out = std::to_string(seen.verdict) + " " +
                    std::to_string(seen.kind) + " " + seen.text + " " +
                    std::to_string(seen.unlisted_problems) + "\n";
  for (const auto& p : seen.problems) {
    out += std::to_string(p.code) + (p.fails ? "!" : " ") + p.member + " " +
           std::to_string(p.read) + " " + std::to_string(p.stored) + " " +
           p.text + "\n";
  }
  return out;
}

// What the tree path tells of `text`.
std::string TreeExamination(WideStringView text) {
  Dom document;
  const std::string utf8 = ToUtf8(text);
  if (!DomReaderJson::FromString(document, utf8.data(), utf8.size(), nullptr)) {
    return "not JSON";
  }
  return Describe(Message::examineDom(document));
}

// Compares the paths on `text`, the plain and the careful `fromString` and
// `examineString` with the tree path; returns whether it was delivered.
bool ExpectSameReading(WideStringView text) {
  const Outcome tree = TreeOutcome(text);
  RecordingVisitor visitor;
  EXPECT_EQ(Message::fromString(text, visitor), tree.delivered)
      << Quote(WideString(text));
  EXPECT_EQ(visitor.log(), tree.log) << Quote(WideString(text));
  RecordingVisitor careful;
  Message::Examination seen;
  seen.text = "left over";
  EXPECT_EQ(Message::fromString(text, careful, &seen), tree.delivered);
  EXPECT_EQ(careful.log(), tree.log) << Quote(WideString(text));
  const std::string examined = Describe(Message::examineString(text));
  EXPECT_EQ(Describe(seen), examined) << Quote(WideString(text));
  EXPECT_EQ(examined, TreeExamination(text)) << Quote(WideString(text));
  EXPECT_EQ(seen.Delivered(), tree.delivered) << Quote(WideString(text));
  return tree.delivered;
}

// Units of every class the two paths treat apart.
WideChar RandomUnit(std::mt19937& random) {
  static const std::uint32_t kUnits[] = {
      'a',    'Z',   ' ',    '"',    '\\',   '/',    '\b',   '\f',
      '\n',   '\r',  '\t',   0x01,   0x1F,   0x7F,   0x80,   0xE9,
      0x7FF,  0x800, 0x4E2D, 0xFFFD, 0xFFFF, 0xD800, 0xDBFF, 0xDC00,
      0xDFFF, 0,     ':',    ',',    '{',    '}',    'u',    '0'};
  if (random() % 4 == 0) return static_cast<WideChar>(random() & 0xFFFF);
  return static_cast<WideChar>(kUnits[random() % (sizeof kUnits / 4)]);
}

WideString RandomText(std::mt19937& random, std::size_t max_length) {
  WideString text;
  const std::size_t length = random() % (max_length + 1);
  while (text.size() < length) {
    switch (random() % 4) {
      case 0:  // a pair
        text += static_cast<WideChar>(0xD800 + random() % 0x400);
        text += static_cast<WideChar>(0xDC00 + random() % 0x400);
        break;
      case 1:  // a run of plain units, long enough for the 16-unit steps
        text.append(random() % 40, static_cast<WideChar>('a' + random() % 26));
        break;
      default:
        text += RandomUnit(random);
        break;
    }
  }
  return text;
}

std::int32_t RandomNumber(std::mt19937& random) {
  static const std::int32_t kEdges[] = {0,  1,         2,         3,   4,
                                        -1, INT32_MIN, INT32_MAX, 100, -100};
  if (random() % 2 == 0) return kEdges[random() % 10];
  return static_cast<std::int32_t>(random());
}

// A message of a random kind with random fields, now and then with the kind
// code of another kind (assigned through the base class).
std::unique_ptr<Message> RandomMessage(std::mt19937& random) {
  std::unique_ptr<Message> message;
  switch (random() % 5) {
    case 0:
      message = std::make_unique<ImportMessage>(RandomText(random, 60),
                                                RandomText(random, 60),
                                                RandomText(random, 60));
      break;
    case 1:
      message = std::make_unique<FinishMessage>(
          static_cast<FinishMessage::StatusCode>(RandomNumber(random)));
      break;
    case 2:
      message = std::make_unique<ProgressMessage>(
          static_cast<ProgressMessage::ProgressStage>(RandomNumber(random)),
          RandomNumber(random), RandomNumber(random));
      break;
    case 3:
      message = std::make_unique<MessageMessage>(
          static_cast<MessageMessage::MsgSeverity>(RandomNumber(random)),
          RandomText(random, 200));
      break;
    default:
      message = std::make_unique<CancelMessage>();
      break;
  }
  if (random() % 8 == 0) {
    Message& base = *message;
    base = Message(static_cast<Message::MsgCode>(RandomNumber(random)));
  }
  return message;
}

TEST(DirectTextTest, WritesTheTreesTextForEveryKind) {
  const WideString kTexts[] = {
      W(TERVANE_WIDE("")),
      W(TERVANE_WIDE("C:\\Daten\\\"Stra\u00dfe\".yal")),
      W(TERVANE_WIDE("line\r\nnext\tcol\b\f\x01\x1f")),
      W(TERVANE_WIDE("cut\0after")),
      W(TERVANE_WIDE("\xD800 lone high, lone low \xDC00, end high \xDBFF")),
      W(TERVANE_WIDE("pair \U0001F600 and \u4E2D\u6587")),
      WideString(100, 'p') + W(TERVANE_WIDE("\"")) + WideString(33, 'q'),
  };
  for (const WideString& text : kTexts) {
    SCOPED_TRACE(Quote(text));
    ExpectSameText(ImportMessage(text, text, text));
    ExpectSameText(MessageMessage(MessageMessage::kFatal, text));
  }
  ExpectSameText(ProgressMessage());
  ExpectSameText(
      ProgressMessage(ProgressMessage::kSavingProject, INT32_MIN, INT32_MAX));
  ExpectSameText(FinishMessage());
  ExpectSameText(FinishMessage(static_cast<FinishMessage::StatusCode>(-7)));
  ExpectSameText(CancelMessage());
}

// The writer takes a text 16 units at a time, reading up to 32 units
// ahead, and its last units from a copy. Texts of every length up to 100
// (six blocks and a last part of each size), each with one unit or pair of
// every class it treats apart at every offset: escapes at each place in a
// block, on either side of a block's edge, a pair split across two blocks,
// a NUL that cuts the text anywhere. Then texts made of nothing but one
// such unit, which need more room than their units as they are.
TEST(DirectTextTest, EveryLengthAndOffsetWritesTheTreesText) {
  const WideString kPieces[] = {
      W(TERVANE_WIDE("\"")),
      W(TERVANE_WIDE("\\")),
      W(TERVANE_WIDE("\n")),
      W(TERVANE_WIDE("\x01")),
      W(TERVANE_WIDE("\x1f")),
      W(TERVANE_WIDE("\x7f")),
      WideString(1, 0),
      WideString(1, 0xD800),
      WideString(1, 0xDFFF),
      W(TERVANE_WIDE("\U0001F600")),
      WideString(1, 0xFFFF),
      WideString{0xDBFF, '"'},
      WideString{0xDC00, 0xD800},  // reversed halves
      WideString{0xD800, 0xDC00, 0xDC00, '\t'},
  };
  for (std::size_t length = 0; length <= 100; ++length) {
    for (const WideString& piece : kPieces) {
      SCOPED_TRACE(Quote(piece) + " in " + std::to_string(length) + " units");
      for (std::size_t at = 0; at + piece.size() <= length; ++at) {
        SCOPED_TRACE(at);
        WideString text(length, 'a');
        text.replace(at, piece.size(), piece);
        ExpectSameText(MessageMessage(MessageMessage::kInfo, text));
        if (HasFatalFailure()) return;
      }
      WideString all;
      while (all.size() + piece.size() <= length) all += piece;
      ExpectSameText(MessageMessage(MessageMessage::kInfo, all));
      if (HasFatalFailure()) return;
    }
  }
}

// Texts long and escaped enough to outgrow the room they are first given,
// written after a prefix, into a new string and into a string that has
// exactly the room for the text: there nothing is allocated.
TEST(DirectTextTest, TextsThatOutgrowTheirRoomWriteTheTreesText) {
  struct Case {
    const char* name;
    std::size_t every;  // one unit in `every` is escaped; 0 for none
    WideChar unit;
  };
  const Case kCases[] = {
      {"plain", 0, 'a'},
      {"a quote in eight", 8, '"'},
      {"a quote in three", 3, '"'},
      {"all \\u0001", 1, 0x01},
      {"a tab in two", 2, '\t'},
      {"a lone surrogate in five", 5, 0xDC00},
  };
  for (const std::size_t length : {600, 1000, 1100, 4000, 70000}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length));
      WideString text(length, 'b');
      for (std::size_t i = 0; c.every != 0 && i < length; i += c.every) {
        text[i] = c.unit;
      }
      // Escapes only in the second half: the room the first half suggests
      // does not hold for the rest.
      WideString late(length / 2, 'c');
      late += text.substr(length / 2);
      for (const WideString& body : {text, late}) {
        const MessageMessage message(MessageMessage::kError, body);
        ExpectSameText(message);
        if (HasFatalFailure()) return;
        WideString expected;
        internal::AppendTreeText(message, expected);
        WideString room;
        room.reserve(expected.size());
        const WideChar* const storage = room.data();
        message.toString(room);
        EXPECT_EQ(room, expected);
        EXPECT_EQ(room.data(), storage);
      }
    }
  }
}

TEST(DirectTextTest, RandomMessagesWriteTheTreesText) {
  std::mt19937 random(16);
  for (int round = 0; round < 20000; ++round) {
    const std::unique_ptr<Message> message = RandomMessage(random);
    ExpectSameText(*message);
    if (HasFatalFailure()) return;
  }
}

// A user's subclass that writes a member of its own keeps the tree path.
class TaggedProgress : public ProgressMessage {
 public:
  void to(Dom& document) const override {
    ProgressMessage::to(document);
    document["tag"] = Dom("mine");
  }
};

TEST(DirectTextTest, SubclassKeepsTheTreePath) {
  const TaggedProgress message;
  WideString out;
  EXPECT_FALSE(internal::AppendOwnText(message, out));
  EXPECT_TRUE(out.empty());
  message.toString(out);
  EXPECT_NE(out.find(W(TERVANE_WIDE("\"tag\": \"mine\""))), WideString::npos);
}

// Every text the library writes is read without a tree, into what the tree
// delivers; so is the same text laid out otherwise.
// `toString` into one of the message's own text fields (reached with a
// const_cast) writes what the tree path writes into a copy of that field:
// growing the field must not free the units still to be copied. ASan
// catches a read of the freed units; the comparison catches garbage.
TEST(DirectTextTest, ToStringIntoItsOwnFieldWritesTheTreesText) {
  // Long enough that growing the field moves it, with units to escape.
  WideString text(300, WideChar{0x4E2D});
  text += W(TERVANE_WIDE("\"quoted\"\n"));
  struct Case {
    const char* name;
    std::unique_ptr<Message> message;
    const WideString& (*field)(const Message& message);
  };
  Case cases[] = {
      {"body", std::make_unique<MessageMessage>(MessageMessage::kError, text),
       [](const Message& m) -> const WideString& {
         return static_cast<const MessageMessage&>(m).Body();
       }},
      {"yalFile",
       std::make_unique<ImportMessage>(text, W(TERVANE_WIDE("p")),
                                       W(TERVANE_WIDE("t"))),
       [](const Message& m) -> const WideString& {
         return static_cast<const ImportMessage&>(m).YalFile();
       }},
      {"projectFile",
       std::make_unique<ImportMessage>(W(TERVANE_WIDE("y")), text,
                                       W(TERVANE_WIDE("t"))),
       [](const Message& m) -> const WideString& {
         return static_cast<const ImportMessage&>(m).ProjectFile();
       }},
      {"templateFile",
       std::make_unique<ImportMessage>(W(TERVANE_WIDE("y")),
                                       W(TERVANE_WIDE("p")), text),
       [](const Message& m) -> const WideString& {
         return static_cast<const ImportMessage&>(m).TemplateFile();
       }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    WideString expected = c.field(*c.message);
    internal::AppendTreeText(*c.message, expected);

    WideString& own = const_cast<WideString&>(c.field(*c.message));
    c.message->toString(own);
    EXPECT_EQ(Quote(own), Quote(expected));

    // The tree path into its own field, from the same start.
    own = text;
    internal::AppendTreeText(*c.message, own);
    EXPECT_EQ(Quote(own), Quote(expected));
  }
}

TEST(DirectTextTest, ReadsEveryTextTheLibraryWrites) {
  std::mt19937 random(61);
  for (int round = 0; round < 20000; ++round) {
    const std::unique_ptr<Message> message = RandomMessage(random);
    WideString text;
    message->toString(text);
    ExpectSameReading(text);
    WideString compact;
    for (WideChar unit : text) {
      if (unit != '\r' && unit != '\n' && unit != '\t') compact += unit;
    }
    ExpectSameReading(compact);
    if (HasFailure()) return;
  }
}

// Texts at the edges of the subset the reading without a tree once took,
// and just outside it (the second column): each read the same way on both
// paths.
TEST(DirectTextTest, EdgesOfTheSubset) {
  const struct {
    const WideChar* text;
    bool once_taken;
  } kCases[] = {
      {TERVANE_WIDE("{\"type\":4}"), true},
      {TERVANE_WIDE(" \t\r\n{ \"type\" : 2 , \"stage\" : 1 } \r\n"), true},
      {TERVANE_WIDE("{}"), true},
      {TERVANE_WIDE("{\"stage\":1}"), true},
      {TERVANE_WIDE("{\"type\":\"2\"}"), true},
      {TERVANE_WIDE("{\"type\":4294967298,\"stage\":1}"), true},
      {TERVANE_WIDE("{\"type\":-4294967294}"), true},
      {TERVANE_WIDE("{\"type\":7}"), true},
      {TERVANE_WIDE("{\"type\":2,\"stage\":3,\"count\":5}"), true},
      {TERVANE_WIDE("{\"type\":2,\"stage\":\"1\",\"count\":5}"), true},
      {TERVANE_WIDE("{\"type\":2,\"stage\":1,\"count\":\"5\"}"), true},
      {TERVANE_WIDE("{\"type\":3,\"severity\":4,\"body\":\"x\"}"), true},
      {TERVANE_WIDE("{\"type\":3,\"severity\":1,\"body\":5}"), true},
      {TERVANE_WIDE("{\"type\":3,\"severity\":1}"), true},
      {TERVANE_WIDE("{\"type\":3,\"body\":\"x\"}"), true},
      {TERVANE_WIDE("{\"type\":0,\"yalFile\":1,\"other\":\"x\",\"other\":2}"),
       true},
      {TERVANE_WIDE("{\"type\":3,\"severity\":1,\"body\":"
                    "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u4E2d\\uFFFF\"}"),
       true},
      {TERVANE_WIDE("{\"type\":3,\"severity\":1,\"body\":\"\xD800-\xDC00\"}"),
       true},
      {TERVANE_WIDE("{\"\xD800\":1,\"type\":4}"), true},
      // Keys a unit away from the kinds' keys, at the first, a middle and
      // the last unit, in the high byte of a unit alone, or one unit
      // shorter or longer.
      {TERVANE_WIDE("{\"type\":2,\"stage\":1,\"typ\u0165\":4,\"stagE\":2,"
                    "\"count\":5,\"Count\":7,\"totaL\":6}"),
       true},
      {TERVANE_WIDE("{\"type\":3,\"severity\":1,\"severitx\":2,"
                    "\"sEverity\":3,\"body\":\"b\",\"bodY\":\"c\"}"),
       true},
      {TERVANE_WIDE("{\"type\":0,\"yalFile\":\"y\",\"yalFilf\":\"z\","
                    "\"projectFile\":\"p\",\"projectFi1e\":\"q\","
                    "\"projEctFile\":\"r\",\"templateFile\":\"t\","
                    "\"templateFilee\":\"u\",\"templateFil\":\"v\","
                    "\"templat\u0165File\":\"w\"}"),
       true},
      {TERVANE_WIDE("{\"typ\":1,\"t\":2,\"\":3,\"type\":4,\"status\":5,"
                    "\"statuss\":6}"),
       true},
      {TERVANE_WIDE("{\"type\":1,\"status\":123456789012345678}"), true},
      {TERVANE_WIDE("{\"type\":1,\"status\":-0}"), false},
      {TERVANE_WIDE("{\"type\":1,\"status\":1234567890123456789}"), false},
      {TERVANE_WIDE("{\"type\":1,\"status\":01}"), false},
      {TERVANE_WIDE("{\"type\":1,\"status\":1.0}"), false},
      {TERVANE_WIDE("{\"type\":1,\"status\":1e0}"), false},
      {TERVANE_WIDE("{\"type\":1,\"status\":true}"), false},
      {TERVANE_WIDE("{\"type\":0,\"yalFile\":null}"), false},
      {TERVANE_WIDE("{\"type\":0,\"x\":[1]}"), false},
      {TERVANE_WIDE("{\"type\":0,\"x\":{}}"), false},
      {TERVANE_WIDE("{\"type\":4,\"type\":2}"), false},
      {TERVANE_WIDE("{\"typ\\u0065\":4}"), false},
      {TERVANE_WIDE("{\"type\":3,\"severity\":1,\"body\":\"\\u0000\"}"), false},
      {TERVANE_WIDE("{\"type\":3,\"severity\":1,\"body\":\"\\ud83d\\ude00\"}"),
       false},
      {TERVANE_WIDE("{\"type\":3,\"severity\":1,\"body\":\"\\x\"}"), false},
      {TERVANE_WIDE("{\"type\":3,\"severity\":1,\"body\":\"\\u12\"}"), false},
      {TERVANE_WIDE("{\"type\":3,\"severity\":1,\"body\":\"tab\there\"}"),
       false},
      {TERVANE_WIDE("{\"type\":4}x"), false},
      {TERVANE_WIDE("{\"type\":4,}"), false},
      {TERVANE_WIDE("{\"type\":4"), false},
      {TERVANE_WIDE("{\"type\" 4}"), false},
      {TERVANE_WIDE("[{\"type\":4}]"), false},
      {TERVANE_WIDE("\xFEFF{\"type\":4}"), false},
      {TERVANE_WIDE("{\"type\":4}\xD800"), false},
      {TERVANE_WIDE(""), false},
      {TERVANE_WIDE("{\"type\":0,\"yalFile\":[null,12345678901234567890]}"),
       false},
      {TERVANE_WIDE("{\"type\":2,\"stage\":1,\"count\":-0,\"x\":-0.0}"), false},
      {TERVANE_WIDE("{\"type\":2,\"stage\":1,\"total\":5e-324}"), false},
      {TERVANE_WIDE("{\"type\":4,\"a\":1,2}"), false},
      {TERVANE_WIDE("{\"type\":4,\"a\":1,\"b\" 2}"), false},
      {TERVANE_WIDE("{\"type\":3,\"severity\":1,\"body\":\"a\",\"severity\":9,"
                    "\"body\":7}"),
       false},
      {TERVANE_WIDE("{\"type\":0,\"body\":\"x\",\"type\":3,\"severity\":0}"),
       false},
      {TERVANE_WIDE("{\"a\":1,\"b\":2,\"a\":3,\"type\":4,\"b\":{\"a\":1}}"),
       false},
  };
  for (const auto& c : kCases) {
    const WideString text = c.text;
    SCOPED_TRACE(Quote(text) + (c.once_taken ? "" : ", once left over"));
    ExpectSameReading(text);
  }
}

// A string with escapes is decoded on the stack when its room is short and
// in room made in its value otherwise: texts whose strings have raw lengths
// on both sides of the stack's room (2,048 units), as the first value of a
// member (room for the rest of the text) and as a repeated one (room for
// itself), with escapes at both ends, read as the tree reads them.
TEST(DirectTextTest, EscapedTextsAroundTheStackRoom) {
  for (std::size_t length = 2030; length <= 2060; ++length) {
    SCOPED_TRACE(length);
    const WideString body = W(TERVANE_WIDE("\\n")) +
                            WideString(length - 10, 'a') +
                            W(TERVANE_WIDE("\\u00e9\\\\"));
    const WideString head = W(TERVANE_WIDE("{\"type\":3,\"severity\":1,"));
    ExpectSameReading(head + W(TERVANE_WIDE("\"body\":\"")) + body +
                      W(TERVANE_WIDE("\"}")));
    ExpectSameReading(head + W(TERVANE_WIDE("\"body\":\"x\",\"body\":\"")) +
                      body + W(TERVANE_WIDE("\"}")));
  }
}

// Random damage to texts the library writes: every text is read as the tree
// reads it.
TEST(DirectTextTest, DamagedTextsReadAsTheTreeReadsThem) {
  std::mt19937 random(1661);
  static const WideChar* const kPieces[] = {
      TERVANE_WIDE(" "),
      TERVANE_WIDE(","),
      TERVANE_WIDE("\""),
      TERVANE_WIDE("\\"),
      TERVANE_WIDE("\\u0041"),
      TERVANE_WIDE("\\ud800"),
      TERVANE_WIDE("-0"),
      TERVANE_WIDE("1.5"),
      TERVANE_WIDE("null"),
      TERVANE_WIDE("\"type\": 2,"),
      TERVANE_WIDE("\"stage\": 1,"),
      TERVANE_WIDE("\"body\": \"b\","),
      TERVANE_WIDE("\"x\": 1,"),
      TERVANE_WIDE("{"),
      TERVANE_WIDE("}"),
      TERVANE_WIDE("9999999999999999999"),
  };
  int delivered = 0;
  for (int round = 0; round < 30000; ++round) {
    const std::unique_ptr<Message> message = RandomMessage(random);
    WideString text;
    message->toString(text);
    for (int damage = 1 + static_cast<int>(random() % 3); damage > 0;
         --damage) {
      const std::size_t at = random() % (text.size() + 1);
      switch (random() % 4) {
        case 0:
          text.insert(at,
                      kPieces[random() % (sizeof kPieces / sizeof kPieces[0])]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1 + random() % 4);
          break;
        case 2:
          if (at < text.size()) text[at] = RandomUnit(random);
          break;
        default:
          text.resize(at);
          break;
      }
    }
    // fromString reads up to the first NUL unit.
    const WideStringView view(text.c_str());
    delivered += ExpectSameReading(view) ? 1 : 0;
    if (HasFailure()) return;
  }
  // Both outcomes occur often.
  EXPECT_GT(delivered, 3000);
  EXPECT_LT(delivered, 27000);
}

// fromString measures the text up to its first NUL unit with aligned
// 16-byte steps: at every offset and alignment the cut is where it was.
TEST(DirectTextTest, NulCutAtEveryAlignment) {
  const WideString message =
      W(TERVANE_WIDE("{\"type\":3,\"severity\":1,"
                     "\"body\":\"0123456789abcdef"
                     "0123456789abcdef\"}"));
  for (std::size_t shift = 0; shift < 8; ++shift) {
    for (std::size_t cut = 0; cut <= message.size(); ++cut) {
      std::vector<WideChar> buffer(shift, 'x');
      buffer.insert(buffer.end(), message.begin(), message.end());
      buffer.push_back(0);
      buffer[shift + cut] = 0;
      RecordingVisitor direct;
      const bool delivered = Message::fromString(buffer.data() + shift, direct);
      const Outcome tree = TreeOutcome(WideStringView(message.data(), cut));
      ASSERT_EQ(delivered, tree.delivered) << shift << " " << cut;
      ASSERT_EQ(direct.log(), tree.log) << shift << " " << cut;
    }
  }
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn
