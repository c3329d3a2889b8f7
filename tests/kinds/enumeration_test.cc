// Tests of the enumerations' ranges and names, and of `==` and `!=` on the
// five kinds.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/tervane/message.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using testutil::W;

// Usable in constant expressions.
static_assert(IsDefined(ProgressMessage::kSavingProject), "");
// 5 is one past `kCancel`, the last code. A wrong answer here stops the build, before a test can
// run.
static_assert(!IsDefined(static_cast<Message::MsgCode>(5)), "");
// Looks at one character because `==` on two `const char*` would compare addresses, not texts. The
// initial is enough to tell "cancelled" from "succeeded" and "failed".
static_assert(NameOf(FinishMessage::kCancelled)[0] == 'c', "");

// Every value from -2 to one past the last enumerator, and the extremes:
// whether it is defined, its name, and whether the name parses back to it.
template <typename Enum>
void ExpectNames(const std::vector<std::string>& names) {
  // Reaches 5 so that even the longest list, the five message codes, is tried one past its end. A
  // list added with more than five names needs more values here.
  const std::int64_t values[] = {INT32_MIN, -2, -1, 0, 1,
                                 2,         3,  4,  5, INT32_MAX};
  for (const std::int64_t value : values) {
    SCOPED_TRACE(value);
    const auto e = static_cast<Enum>(value);
    // `names` is indexed by enumerator value, so the defined values are exactly 0 to size - 1:
    // with three names, 2 is defined and 3 is not. The size is cast to a signed type so that -1
    // compares as less than it.
    const bool defined =
        value >= 0 && value < static_cast<std::int64_t>(names.size());
    EXPECT_EQ(IsDefined(e), defined);
    // Fatal, because the next check builds a `std::string` from the pointer, which is undefined
    // for null. An undefined value must therefore yield an empty name, not a null one.
    ASSERT_NE(NameOf(e), nullptr);
    EXPECT_EQ(std::string(NameOf(e)),
              defined ? names[static_cast<std::size_t>(value)] : "");
    if (defined) {
      // Starts from a value that no enumerator has, so a `ParseName` that returned true without
      // writing would fail the comparison below.
      Enum parsed = static_cast<Enum>(-9);
      EXPECT_TRUE(ParseName(NameOf(e), parsed));
      EXPECT_EQ(parsed, e);
    }
  }
}

// Each list must be in the numeric order of its enumerators, since `ExpectNames` takes the
// position as the value. The braces end each trace before the next enumeration begins.
TEST(EnumerationTest, EachEnumeratorHasItsNameAndNoOtherValueHasOne) {
  {
    SCOPED_TRACE("MsgCode");
    ExpectNames<Message::MsgCode>(
        {"import", "finish", "progress", "log", "cancel"});
  }
  {
    SCOPED_TRACE("ProgressStage");
    ExpectNames<ProgressMessage::ProgressStage>(
        {"loading", "importing", "saving"});
  }
  {
    SCOPED_TRACE("MsgSeverity");
    ExpectNames<MessageMessage::MsgSeverity>(
        {"info", "warning", "error", "fatal"});
  }
  {
    SCOPED_TRACE("StatusCode");
    ExpectNames<FinishMessage::StatusCode>(
        {"succeeded", "failed", "cancelled"});
  }
}

TEST(EnumerationTest, ParseNameTakesOnlyExactNames) {
  // Near misses of the stage names: other case, a space on either side, a digit, a prefix and an
  // extension. "import" is a real name, but of a message code, so it must not match a stage.
  const char* const refused[] = {"",        "Importing", "importing ",
                                 " saving", "import",    "1",
                                 "load",    "loadingx"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    // Starts at 2 rather than 0, so a failed parse that reset the output to zero would be noticed.
    auto stage = ProgressMessage::kSavingProject;
    EXPECT_FALSE(ParseName(name, stage));
    EXPECT_EQ(stage, ProgressMessage::kSavingProject);  // left alone
  }
  // A name with a NUL inside is not the name before the NUL.
  auto status = FinishMessage::kFailed;
  // The explicit length 8 counts the NUL and the `x`; built from the pointer alone, the view would
  // end after "failed" and match.
  EXPECT_FALSE(ParseName(std::string_view("failed\0x", 8), status));
  Message::MsgCode code = Message::kImport;
  EXPECT_TRUE(ParseName("log", code));
  EXPECT_EQ(code, Message::kMessage);
  auto severity = MessageMessage::kInfo;
  // "progress" names a message code; the output's type decides which set of names is searched.
  EXPECT_FALSE(ParseName("progress", severity));
}

// `from` tests its enumeration member with `IsDefined`: every value it
// accepts is defined, every other refused.
TEST(EnumerationTest, FromAcceptsExactlyTheDefinedValues) {
  // Values on which the enumerations differ: 3 is a severity but neither a stage nor a status, and
  // 4 is none of them. 4294967298 is 2^32 + 2, which is read as 2 and so accepted by all three.
  for (const long long value : {-1LL, 0LL, 1LL, 2LL, 3LL, 4LL, 4294967298LL}) {
    SCOPED_TRACE(value);
    // Keeps the low 32 bits as `from` does: 4294967298 becomes 2, and -1 becomes 4294967295 and
    // then -1 again. The step through the unsigned type makes the reduction modulo 2^32 well
    // defined.
    const auto low =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    // One document serves three kinds, since each `from` reads its own members and does not ask
    // for a `type`.
    Dom document;
    document["stage"] = Dom(value);
    document["severity"] = Dom(value);
    document["status"] = Dom(value);
    EXPECT_EQ(ProgressMessage().from(document),
              IsDefined(static_cast<ProgressMessage::ProgressStage>(low)));
    EXPECT_EQ(MessageMessage().from(document),
              IsDefined(static_cast<MessageMessage::MsgSeverity>(low)));
    EXPECT_EQ(FinishMessage().from(document),
              IsDefined(static_cast<FinishMessage::StatusCode>(low)));
  }
}

// Expects each message of `distinct` to equal a copy of itself and no other.
template <typename Kind>
void ExpectEqualOnlyToItself(const std::vector<Kind>& distinct) {
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    // Covers both orders of each pair, so an `==` that holds in one direction but not in the other
    // is caught.
    for (std::size_t j = 0; j < distinct.size(); ++j) {
      SCOPED_TRACE(testutil::Render(distinct[i]) + " vs " +
                   testutil::Render(distinct[j]));
      // Comparing with a copy keeps the diagonal from passing merely because both sides are the
      // same object.
      const Kind copy = distinct[j];
      EXPECT_EQ(distinct[i] == copy, i == j);
      EXPECT_EQ(distinct[i] != copy, i != j);
    }
  }
}

// A copy of `message` whose kind code another kind's code replaced, as only
// an assignment through the base class can do.
template <typename Kind>
Kind WithCode(const Kind& message, Message::MsgCode code) {
  Kind changed = message;
  // The cast selects the assignment of `Message`, which replaces the base part and leaves the
  // fields of `Kind` as they were.
  static_cast<Message&>(changed) = Message(code);
  return changed;
}

TEST(EqualityTest, KindsAreEqualWithTheSameCodeAndFields) {
  const ImportMessage import(W(TERVANE_WIDE("y")), W(TERVANE_WIDE("p")),
                             W(TERVANE_WIDE("t")));
  // Each entry departs from `import` in its own way: two names swapped, a trailing NUL, or another
  // code. "t" and "t\0" have lengths 1 and 2, so a comparison that stopped at the NUL would
  // wrongly find them equal.
  ExpectEqualOnlyToItself<ImportMessage>(
      {ImportMessage(), import,
       ImportMessage(W(TERVANE_WIDE("p")), W(TERVANE_WIDE("y")),
                     W(TERVANE_WIDE("t"))),
       ImportMessage(W(TERVANE_WIDE("y")), W(TERVANE_WIDE("p")),
                     W(TERVANE_WIDE("t\0"))),
       WithCode(import, Message::kFinish)});
  const ProgressMessage progress(ProgressMessage::kImportingFeatures, 4, 10);
  // The entries after `progress` change one thing each, so a field or the code left out of `==`
  // makes one pair compare equal.
  ExpectEqualOnlyToItself<ProgressMessage>(
      {ProgressMessage(), progress,
       ProgressMessage(ProgressMessage::kSavingProject, 4, 10),
       ProgressMessage(ProgressMessage::kImportingFeatures, 5, 10),
       ProgressMessage(ProgressMessage::kImportingFeatures, 4, -1),
       WithCode(progress, Message::kMessage)});
  const MessageMessage log(MessageMessage::kError, W(TERVANE_WIDE("\u00e9")));
  ExpectEqualOnlyToItself<MessageMessage>(
      {MessageMessage(), log,
       MessageMessage(MessageMessage::kFatal, W(TERVANE_WIDE("\u00e9"))),
       MessageMessage(MessageMessage::kError, W(TERVANE_WIDE("e"))),
       WithCode(log, Message::kCancel)});
  ExpectEqualOnlyToItself<FinishMessage>(
      {FinishMessage(), FinishMessage(FinishMessage::kSucceeded),
       FinishMessage(static_cast<FinishMessage::StatusCode>(-1)),
       WithCode(FinishMessage(), Message::kImport)});
  // There are no fields here, so the code alone can make two of these messages differ.
  ExpectEqualOnlyToItself<CancelMessage>(
      {CancelMessage(), WithCode(CancelMessage(), Message::kProgress)});
}

TEST(EqualityTest, AMessageReadBackEqualsTheOneSent) {
  struct Keep : Message::Visitor {
    void VisitMessage(MessageMessage& m) override { kept = m; }
    MessageMessage kept;
  } keep;
  const MessageMessage sent(MessageMessage::kWarning,
                            W(TERVANE_WIDE("caf\u00e9 \U0001F600")));
  WideString text;
  sent.toString(text);
  ASSERT_TRUE(Message::fromString(text.c_str(), keep));
  EXPECT_EQ(keep.kept, sent);
  // Guards the check above: had the visitor not run, `kept` would still be a default message.
  EXPECT_NE(keep.kept, MessageMessage());
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn
