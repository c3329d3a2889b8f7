// Tests of `Message::examineString` and `Message::examineDom`: the verdict
// and the problems for each way a text or document can be odd, their
// agreement with the dispatch and with each kind's `from`, and the texts
// people read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "tests/kinds/kind_accepts.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using Examination = Message::Examination;
using Problem = Examination::Problem;
using testutil::RecordingVisitor;
using testutil::W;

// Runs each text or document through several readings of the same message and requires them to
// agree. The tables of verdicts and problems go through Examine, which compares both forms of
// examineString, the result of fromString, the document form and the kind's own `from`, then
// returns the one-line rendering to match against a literal. What the rendering leaves out, such
// as the readable texts, the zeroed fields and the counts of unlisted problems, is checked on the
// Examination itself. The helpers hold no state, so the tests are independent.
const char* CodeName(Problem::Code code) {
  switch (code) {
    case Problem::kMissing:
      return "missing";
    case Problem::kWrongType:
      return "type";
    case Problem::kOutOfRange:
      return "range";
    case Problem::kNarrowed:
      return "narrowed";
    case Problem::kNotRead:
      return "unread";
    case Problem::kUnknownMember:
      return "unknown";
  }
  return "?";
}

const char* VerdictName(Examination::Verdict verdict) {
  switch (verdict) {
    case Examination::kDelivered:
      return "delivered";
    case Examination::kNotJson:
      return "not JSON";
    case Examination::kNotObject:
      return "not an object";
    case Examination::kNoType:
      return "no type";
    case Examination::kTypeNotInteger:
      return "type not an integer";
    case Examination::kUnknownKind:
      return "unknown kind";
  }
  return "?";
}

// One line: "progress | stage:range!(9,9) count:unread", "not JSON at 8",
// "unknown kind 7". A '!' marks a problem that fails `from`; read and
// stored values follow the integer problems.
std::string Render(const Examination& seen) {
  if (seen.verdict == Examination::kNotJson) {
    return "not JSON at " + std::to_string(seen.offset);
  }
  // The kind printed here is the one left after narrowing: type 4294967303 is 2^32 + 7 and gives
  // "unknown kind 7". The number as written is in the readable text instead.
  if (seen.verdict == Examination::kUnknownKind) {
    return "unknown kind " + std::to_string(seen.kind);
  }
  if (!seen.Delivered()) return VerdictName(seen.verdict);
  std::string out = NameOf(seen.kind);
  if (!seen.problems.empty()) out += " |";
  for (const Problem& p : seen.problems) {
    out += " " + p.member + ":" + CodeName(p.code) + (p.fails ? "!" : "");
    // Both numbers are needed to see whether narrowing took part: stage 3 prints (3,3), while
    // 4294967299 prints (4294967299,3) because 2^32 is lost. For the other codes both fields are
    // 0, so they are left out.
    if (p.code == Problem::kOutOfRange || p.code == Problem::kNarrowed) {
      out +=
          "(" + std::to_string(p.read) + "," + std::to_string(p.stored) + ")";
    }
  }
  return out;
}

using quarn::testutil::KindAccepts;

// Examines `text` in both forms, expects them to agree with each other, with
// `fromString`, and with the kind's `from`, and returns the rendering.
std::string Examine(const WideString& text) {
  // The pointer form ends at the first NUL unit, while the view is given the whole string with its
  // length. Comparing them holds the view form to the same end, as for a complete cancel object
  // followed by a NUL and "garbage".
  const Examination seen = Message::examineString(text.c_str());
  const Examination viewed = Message::examineString(WideStringView(text));
  EXPECT_EQ(Render(viewed), Render(seen));
  RecordingVisitor visitor;
  // Delivered is not the same as valid. For {"type":2} fromString returns true because the kind is
  // known, yet the missing stage makes `from` return false; the check of Valid below covers that
  // second half.
  EXPECT_EQ(seen.Delivered(), Message::fromString(text.c_str(), visitor));
  if (seen.Delivered()) {
    const std::string utf8 = ToUtf8(text.c_str());  // up to the first NUL
    Dom document;
    EXPECT_TRUE(DomReaderJson::FromString(document, utf8.c_str(), nullptr));
    EXPECT_EQ(seen.Valid(), KindAccepts(document, seen.kind));
    // Render shows neither the readable texts nor unlisted_problems, so equality here does not
    // cover them; the limit test compares the counts itself.
    EXPECT_EQ(Render(Message::examineDom(document)), Render(seen));
  } else {
    EXPECT_FALSE(seen.Valid());
    EXPECT_TRUE(seen.problems.empty());
  }
  EXPECT_FALSE(seen.text.empty());
  return Render(seen);
}

// The refusals form a ladder, and the first step that fails decides. [{"type":4}] parses but is
// not an object, whatever it contains; {"stage":1} is an object without a type; {"type":1.0} has a
// type that is not an integer; {"type":5} has an integer that names no kind.
TEST(ExaminationTest, RefusesWhatTheDispatchRefusesAndSaysWhy) {
  struct Case {
    const char* name;
    WideString text;
    std::string expected;
  };
  // Offsets count from 0. In {"type": 01} the 0 is unit 9 and the offending 1 is unit 10, while a
  // number too large to hold is reported at its first unit, 8. In the mixed-width row the three
  // characters take 4 units after the first 6, so the quote is at 10, the comma at 11 and x at 12;
  // counted in UTF-8 bytes, x would be at 17.
  const std::vector<Case> cases = {
      {"empty", W(TERVANE_WIDE("")), "not JSON at 0"},
      {"a word", W(TERVANE_WIDE("hello")), "not JSON at 0"},
      {"ends too early", W(TERVANE_WIDE("{\"type\":")), "not JSON at 8"},
      {"trailing comma", W(TERVANE_WIDE("{\"type\":1,}")), "not JSON at 10"},
      {"text after the object", W(TERVANE_WIDE("{\"type\":1} x")),
       "not JSON at 11"},
      {"leading zero", W(TERVANE_WIDE("{\"type\": 01}")), "not JSON at 10"},
      {"integer beyond 64 bits",
       W(TERVANE_WIDE("{\"type\":18446744073709551616}")), "not JSON at 8"},
      {"double overflow", W(TERVANE_WIDE("{\"type\":1e400}")), "not JSON at 8"},
      {"lone surrogate escape", W(TERVANE_WIDE("{\"type\":\"\\ud800\"}")),
       "not JSON at 9"},
      // Offsets count UTF-16 units, not the UTF-8 bytes the reader reads:
      // here 6 ASCII units, then units of 2, 3 and 4 bytes (a pair).
      {"offset in units",
       W(TERVANE_WIDE("{\"b\":\"\u00e9\u20ac\U0001F600\",x}")),
       "not JSON at 12"},
      // An unpaired surrogate is read as U+FFFD, 3 bytes for 1 unit.
      {"offset after an unpaired surrogate",
       W(TERVANE_WIDE("{\"a\":\"\xD800") TERVANE_WIDE("\",x}")),
       "not JSON at 9"},
      {"array", W(TERVANE_WIDE("[{\"type\":4}]")), "not an object"},
      {"number", W(TERVANE_WIDE("4")), "not an object"},
      {"no type", W(TERVANE_WIDE("{\"stage\":1}")), "no type"},
      {"empty object", W(TERVANE_WIDE("{}")), "no type"},
      {"type as string", W(TERVANE_WIDE("{\"type\":\"1\"}")),
       "type not an integer"},
      {"type with fraction", W(TERVANE_WIDE("{\"type\":1.0}")),
       "type not an integer"},
      {"type null", W(TERVANE_WIDE("{\"type\":null}")), "type not an integer"},
      {"type 2^63 is a double",
       W(TERVANE_WIDE("{\"type\":9223372036854775808}")),
       "type not an integer"},
      {"unknown kind", W(TERVANE_WIDE("{\"type\":5}")), "unknown kind 5"},
      {"negative kind", W(TERVANE_WIDE("{\"type\":-1}")), "unknown kind -1"},
      {"unknown after narrowing", W(TERVANE_WIDE("{\"type\":4294967303}")),
       "unknown kind 7"},
      {"type cut by a NUL", W(TERVANE_WIDE("{\"type\":4\0}")), "not JSON at 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Examine(c.text), c.expected);
  }
}

TEST(ExaminationTest, ListsEachProblemOfADeliveredMessage) {
  struct Case {
    const char* name;
    WideString text;
    std::string expected;
  };
  // Range checks use the value after narrowing to 32 bits. 4294967297 is 2^32 + 1 and becomes 1, a
  // legal stage, so it is reported as narrowed and does not fail; 4294967299 becomes 3 and fails.
  // Once stage or severity fails, the later members of the kind are listed as unread even if their
  // own types are wrong, like the body 7 beside a missing severity. An absent count, total, status
  // or project file is no problem, and a status that is not an integer does not fail `from`.
  const std::vector<Case> cases = {
      {"cancel", W(TERVANE_WIDE("{\"type\":4}")), "cancel"},
      {"text after a NUL unit is not read",
       W(TERVANE_WIDE("{\"type\":4}\0garbage")), "cancel"},
      {"import", W(TERVANE_WIDE("{\"type\":0,\"yalFile\":\"a\"}")), "import"},
      {"import names of other types",
       W(TERVANE_WIDE("{\"type\":0,\"yalFile\":5,\"projectFile\":\"p\","
                      "\"templateFile\":null}")),
       "import | yalFile:type templateFile:type"},
      {"progress", W(TERVANE_WIDE("{\"type\":2,\"stage\":1,\"count\":5}")),
       "progress"},
      {"stage missing", W(TERVANE_WIDE("{\"type\":2}")),
       "progress | stage:missing!"},
      {"stage missing, count present",
       W(TERVANE_WIDE("{\"type\":2,\"count\":5}")),
       "progress | stage:missing! count:unread"},
      {"stage out of range",
       W(TERVANE_WIDE("{\"type\":2,\"stage\":3,\"count\":5,\"total\":9}")),
       "progress | stage:range!(3,3) count:unread total:unread"},
      {"negative stage", W(TERVANE_WIDE("{\"type\":2,\"stage\":-1}")),
       "progress | stage:range!(-1,-1)"},
      {"stage out of range after narrowing",
       W(TERVANE_WIDE("{\"type\":2,\"stage\":4294967299}")),
       "progress | stage:range!(4294967299,3)"},
      {"narrowing into range",
       W(TERVANE_WIDE("{\"type\":2,\"stage\":4294967297,"
                      "\"count\":4294967301,\"total\":-4294967297}")),
       "progress | stage:narrowed(4294967297,1) count:narrowed(4294967301,5) "
       "total:narrowed(-4294967297,-1)"},
      {"stage a string",
       W(TERVANE_WIDE("{\"type\":2,\"stage\":\"1\","
                      "\"total\":2}")),
       "progress | stage:type! total:unread"},
      {"count and total of other types",
       W(TERVANE_WIDE("{\"type\":2,\"stage\":1,\"count\":\"5\","
                      "\"total\":1.5}")),
       "progress | count:type total:type"},
      {"log", W(TERVANE_WIDE("{\"type\":3,\"severity\":3,\"body\":\"x\"}")),
       "log"},
      {"severity out of range",
       W(TERVANE_WIDE("{\"type\":3,\"severity\":4,\"body\":\"x\"}")),
       "log | severity:range!(4,4) body:unread"},
      {"severity missing", W(TERVANE_WIDE("{\"type\":3,\"body\":7}")),
       "log | severity:missing! body:unread"},
      {"severity a double",
       W(TERVANE_WIDE("{\"type\":3,\"severity\":1.0,\"body\":\"x\"}")),
       "log | severity:type! body:unread"},
      {"body a number",
       W(TERVANE_WIDE("{\"type\":3,\"severity\":1,"
                      "\"body\":7}")),
       "log | body:type"},
      {"finish, default status", W(TERVANE_WIDE("{\"type\":1}")), "finish"},
      {"status last enumerator", W(TERVANE_WIDE("{\"type\":1,\"status\":2}")),
       "finish"},
      {"status out of range", W(TERVANE_WIDE("{\"type\":1,\"status\":3}")),
       "finish | status:range!(3,3)"},
      {"status a string", W(TERVANE_WIDE("{\"type\":1,\"status\":\"0\"}")),
       "finish | status:type"},
      {"status 2^32 + 2", W(TERVANE_WIDE("{\"type\":1,\"status\":4294967298}")),
       "finish | status:narrowed(4294967298,2)"},
      {"unknown members in document order",
       W(TERVANE_WIDE("{\"extra\":1,\"type\":4,\"stage\":2}")),
       "cancel | extra:unknown stage:unknown"},
      {"keys are case-sensitive",
       W(TERVANE_WIDE("{\"type\":2,\"stage\":1,\"Stage\":1}")),
       "progress | Stage:unknown"},
      {"type narrowed first",
       W(TERVANE_WIDE("{\"type\":4294967298,\"x\":0,\"stage\":1}")),
       "progress | type:narrowed(4294967298,2) x:unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Examine(c.text), c.expected);
  }
}

TEST(ExaminationTest, SaysEachProblemInOneLine) {
  struct Case {
    WideString text;
    std::string expected;  // the verdict's text, then each problem's
  };
  // The wording tells what became of the value. A count of another type is "ignored" and such a
  // body is read as empty, but a severity has no such ending because it fails the message. A range
  // error names the allowed range, and one behind a narrowing shows both numbers. Unknown keys are
  // printed quoted and escaped, so a control character such as U+0001 stays visible and harmless
  // to the line.
  const std::vector<Case> cases = {
      {W(TERVANE_WIDE("{\"type\":2,\"stage\":9,\"count\":5}")),
       "delivered as progress|stage 9 not in 0..2|count not read"},
      {W(TERVANE_WIDE("{\"type\":2,\"count\":\"5\"}")),
       "delivered as progress|stage missing (required)|count not read"},
      {W(TERVANE_WIDE("{\"type\":2,\"stage\":1,\"count\":\"5\"}")),
       "delivered as progress|count is not an integer; ignored"},
      {W(TERVANE_WIDE("{\"type\":3,\"severity\":\"2\"}")),
       "delivered as log|severity is not an integer"},
      {W(TERVANE_WIDE("{\"type\":3,\"severity\":1,\"body\":7}")),
       "delivered as log|body is not a string; read as \"\""},
      {W(TERVANE_WIDE("{\"type\":2,\"stage\":4294967297}")),
       "delivered as progress|stage 4294967297 read as 1"},
      {W(TERVANE_WIDE("{\"type\":2,\"stage\":4294967299}")),
       "delivered as progress|stage 4294967299 read as 3, not in 0..2"},
      {W(TERVANE_WIDE("{\"type\":4294967298,\"stage\":1}")),
       "delivered as progress|type 4294967298 read as 2"},
      {W(TERVANE_WIDE("{\"type\":4,\"a\\\"\\u0001\":1}")),
       "delivered as cancel|member \"a\\\"\\u0001\" ignored"},
      {W(TERVANE_WIDE("{\"type\":4,\"a b\":1}")),
       "delivered as cancel|member \"a b\" ignored"},
      {W(TERVANE_WIDE("{\"type\":4,\"\\u001f\\t\\\\/\":1}")),
       "delivered as cancel|member \"\\u001f\\t\\\\/\" ignored"},
      {W(TERVANE_WIDE("{\"stage\":1}")), "no type member"},
      {W(TERVANE_WIDE("[]")), "not an object"},
      {W(TERVANE_WIDE("{\"type\":true}")), "type is not an integer"},
      {W(TERVANE_WIDE("{\"type\":7}")), "unknown kind 7"},
      {W(TERVANE_WIDE("{\"type\":4294967303}")),
       "unknown kind 4294967303 read as 7"},
  };
  for (const Case& c : cases) {
    const Examination seen = Message::examineString(c.text.c_str());
    std::string texts = seen.text;
    for (const Problem& p : seen.problems) texts += "|" + p.text;
    EXPECT_EQ(texts, c.expected);
  }
}

// `read` and `stored` hold the integer only for `kOutOfRange` and
// `kNarrowed`; every other problem has 0 in both, whatever value the member
// holds.
TEST(ExaminationTest, ReadAndStoredAreZeroForTheOtherCodes) {
  // The members hold non-zero values, so a stray copy would show. In the first text total is
  // 4294967297, which would count as narrowed if it were read, but stage is a string, so total is
  // listed as unread and must have 0 in both fields.
  const WideString texts[] = {
      W(TERVANE_WIDE("{\"type\":2,\"stage\":\"7\",\"count\":9,"
                     "\"total\":4294967297}")),
      W(TERVANE_WIDE("{\"type\":2,\"stage\":9,\"count\":9}")),
      W(TERVANE_WIDE("{\"type\":3,\"body\":7,\"status\":5}")),
      W(TERVANE_WIDE("{\"type\":1,\"status\":\"3\",\"x\":4294967297}")),
      W(TERVANE_WIDE("{\"type\":3,\"severity\":1,\"body\":5}")),
      W(TERVANE_WIDE("{\"type\":0,\"yalFile\":12,\"stage\":2}")),
  };
  // Collects the codes met, so that the test cannot pass merely because the texts stopped
  // producing one of them.
  std::set<Problem::Code> seen_codes;
  for (const WideString& text : texts) {
    SCOPED_TRACE(Examine(text));
    for (const Problem& p : Message::examineString(text.c_str()).problems) {
      seen_codes.insert(p.code);
      if (p.code == Problem::kOutOfRange || p.code == Problem::kNarrowed) {
        continue;
      }
      SCOPED_TRACE(p.member);
      EXPECT_EQ(p.read, 0);
      EXPECT_EQ(p.stored, 0);
    }
  }
  // Every other code came up.
  for (const Problem::Code code :
       {Problem::kMissing, Problem::kWrongType, Problem::kNotRead,
        Problem::kUnknownMember}) {
    EXPECT_EQ(seen_codes.count(code), 1u) << CodeName(code);
  }
}

// However many unknown members a text holds, the result lists the first
// `kProblemLimit` of them in document order and counts the others; the
// problems of the members the kind reads are all listed.
TEST(ExaminationTest, ListsAtMostTheLimitOfEachCode) {
  constexpr std::size_t kLimit = Examination::kProblemLimit;
  struct Case {
    std::size_t unknown;   // members "m0", "m1", ... that no kind reads
    std::size_t stage_at;  // where a "stage" (unknown to cancel) stands
  };
  // A message has one unknown key more than `unknown`, since stage is added to them. So kLimit - 1
  // gives exactly kLimit keys, all listed, and kLimit gives one too many, with stage the key left
  // out. stage_at must not exceed `unknown`, or stage would never be written.
  const Case cases[] = {{0, 0},           {kLimit - 1, kLimit - 1},
                        {kLimit, kLimit}, {kLimit + 1, 3},
                        {1000, kLimit},   {1000, 999}};
  for (const Case& c : cases) {
    // Kind 4 stays valid here. Kind 3 lacks its severity, which shows that the problem of a
    // required member is listed without using up the limit for unknown members.
    for (const int kind : {4, 3}) {
      SCOPED_TRACE(std::to_string(c.unknown) + " unknown, kind " +
                   std::to_string(kind));
      std::string json = "{\"type\":" + std::to_string(kind);
      std::vector<std::string> order;  // the keys no kind of `kind` reads
      // Runs one pass beyond the last m key, so that stage can also stand at the very end; the
      // break below keeps that pass from adding another m key.
      for (std::size_t i = 0; i <= c.unknown; ++i) {
        if (i == c.stage_at) {
          json += ",\"stage\":1";
          order.push_back("stage");
        }
        if (i == c.unknown) break;
        json += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
        order.push_back("m" + std::to_string(i));
      }
      json += "}";
      const WideString text = ToUtf16(json);
      const Examination seen = Message::examineString(text.c_str());
      Dom document;
      ASSERT_TRUE(DomReaderJson::FromString(document, json.c_str(), nullptr));
      EXPECT_EQ(Render(Message::examineDom(document)), Render(seen));
      EXPECT_EQ(Message::examineDom(document).unlisted_problems,
                seen.unlisted_problems);

      EXPECT_EQ(seen.problem_limit, kLimit);
      // A log message misses its severity first: one problem more, listed.
      const std::size_t first = kind == 3 ? 1 : 0;
      const std::size_t listed = std::min(order.size(), kLimit);
      // Fatal on a mismatch, because the checks below index into problems and would run past the
      // end of a shorter list.
      ASSERT_EQ(seen.problems.size(), first + listed);
      EXPECT_EQ(seen.unlisted_problems, order.size() - listed);
      if (kind == 3) {
        EXPECT_EQ(seen.problems[0].code, Problem::kMissing);
      }
      for (std::size_t i = 0; i < listed; ++i) {
        EXPECT_EQ(seen.problems[first + i].code, Problem::kUnknownMember);
        EXPECT_EQ(seen.problems[first + i].member, order[i]);
      }
      EXPECT_EQ(seen.Valid(), kind == 4);
    }
  }
}

// `examineString` tells the first 2,048 distinct unknown keys apart, as a
// document does; past them, each member of another unknown key counts, a
// repeated one included.
TEST(ExaminationTest, TellsApartTheFirst2048UnknownKeys) {
  constexpr std::size_t kLimit = Examination::kProblemLimit;
  constexpr std::size_t kTold = 2048;
  for (const std::size_t distinct : {kTold - 1, kTold, kTold + 1, kTold + 5}) {
    SCOPED_TRACE(std::to_string(distinct) + " distinct unknown keys");
    // Each key twice: all of them, then all of them again.
    std::string json = "{\"type\":4";
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < distinct; ++i) {
        json += ",\"m" + std::to_string(i) + "\":0";
      }
    }
    json += "}";
    const Examination seen = Message::examineString(ToUtf16(json).c_str());
    // For 2053 distinct keys, past is 5. The first round counts all 2053; in the second the 2048
    // remembered keys are recognised and the other 5 count again, giving 2058 less the listed
    // ones. Up to 2048 keys, past is 0 and repeats add nothing.
    const std::size_t past = distinct > kTold ? distinct - kTold : 0;
    EXPECT_EQ(seen.problems.size(), kLimit);
    EXPECT_EQ(seen.unlisted_problems, distinct + past - kLimit);
    Dom document;
    ASSERT_TRUE(DomReaderJson::FromString(document, json.c_str(), nullptr));
    // The document holds each repeated key once, so the second round adds nothing to its count.
    // Above 2048 distinct keys the text form and the document form therefore give different
    // totals.
    EXPECT_EQ(Message::examineDom(document).unlisted_problems,
              distinct - kLimit);
  }
}

TEST(ExaminationTest, NotJsonCarriesTheReadersReasonAndTheOffset) {
  const Examination seen =
      Message::examineString(W(TERVANE_WIDE("{\"type\":1,}")).c_str());
  EXPECT_EQ(seen.verdict, Examination::kNotJson);
  // The reader's own wording is not fixed by this test, which asks that there is some and that the
  // readable text ends with it after the offset.
  EXPECT_FALSE(seen.reader_message.empty());
  EXPECT_EQ(seen.offset, 10u);
  EXPECT_EQ(seen.text, "not JSON at unit 10: " + seen.reader_message);
}

TEST(ExaminationTest, NoTextIsRefusedAsFromStringRefusesIt) {
  Message::Visitor visitor;
  // Fatal, since the comparison rests on the dispatch refusing a null pointer by returning false.
  // The examination must then report it as it does an empty text: failed at unit 0, with a reason.
  ASSERT_FALSE(Message::fromString(nullptr, visitor));
  const Examination seen = Message::examineString(nullptr);
  EXPECT_EQ(Render(seen), "not JSON at 0");
  EXPECT_FALSE(seen.reader_message.empty());
  EXPECT_EQ(seen.text, "not JSON at unit 0: " + seen.reader_message);
}

TEST(ExaminationTest, ViewsNeedNoTerminator) {
  const WideString text = W(TERVANE_WIDE("{\"type\":4}{\"type\":"));
  // The first 10 units alone are a whole cancel request.
  EXPECT_EQ(Render(Message::examineString(WideStringView(text.data(), 10))),
            "cancel");
  // One unit fewer cuts off the closing brace, so the text ends too early at 9. Reading even one
  // unit past the view would find that brace.
  EXPECT_EQ(Render(Message::examineString(WideStringView(text.data(), 9))),
            "not JSON at 9");
  // A NUL unit inside the view ends the text there.
  const WideString cut = W(TERVANE_WIDE("{\"type\":2}\0{"));
  EXPECT_EQ(Render(Message::examineString(WideStringView(cut))),
            "progress | stage:missing!");
  EXPECT_EQ(Render(Message::examineString(WideStringView())), "not JSON at 0");
}

TEST(ExaminationTest, WhatTheLibraryWritesExaminesClean) {
  std::vector<Dom> documents(6);
  ImportMessage(W(TERVANE_WIDE("y")), W(TERVANE_WIDE("")),
                W(TERVANE_WIDE("\u00e9")))
      .to(documents[0]);
  FinishMessage(FinishMessage::kCancelled).to(documents[1]);
  ProgressMessage(ProgressMessage::kSavingProject, -5, 7).to(documents[2]);
  MessageMessage(MessageMessage::kFatal, W(TERVANE_WIDE("x"))).to(documents[3]);
  CancelMessage().to(documents[4]);
  FinishMessage().to(documents[5]);
  for (const Dom& document : documents) {
    SCOPED_TRACE(testutil::Json(document));
    const Examination seen = Message::examineDom(document);
    EXPECT_TRUE(seen.Valid());
    // Stronger than the line before, because a valid message may still carry problems such as a
    // narrowed count or an unknown member.
    EXPECT_TRUE(seen.problems.empty());
  }
  // Out-of-range values written as given are examined as read.
  Dom odd;
  // The stage is written without a range check, so the examination meets -7 in the document. The
  // zero count and total are present but unread, because the stage fails first.
  ProgressMessage(static_cast<ProgressMessage::ProgressStage>(-7), 0, 0)
      .to(odd);
  EXPECT_EQ(Render(Message::examineDom(odd)),
            "progress | stage:range!(-7,-7) count:unread total:unread");
}

TEST(ExaminationTest, ExaminesADocumentWithoutChangingIt) {
  // The assignments further down show that operator[] turns a default Dom into an object. A lookup
  // of "type" made that way would leave null_node changed, so it is checked again after the
  // examination.
  Dom null_node;
  EXPECT_EQ(Message::examineDom(null_node).verdict, Examination::kNotObject);
  EXPECT_TRUE(null_node.isNull());
  Dom document;
  document["type"] = Dom(2);
  document["stage"] = Dom("1");
  const Dom before = document;
  EXPECT_EQ(Render(Message::examineDom(document)), "progress | stage:type!");
  EXPECT_EQ(document, before);
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn
