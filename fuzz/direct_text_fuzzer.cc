// Fuzzes the message path of the text transport (the lexer on the UTF-16
// units, straight into the members' values, src/text/text_reader.h; the
// writing without a tree, src/text/direct_text.h) against the Dom path:
// the text in UTF-8, `DomReaderJson`, `fromDom` and the tree's writer.
//
// Input: UTF-16 units, two bytes each, little-endian; the part before the
// first NUL unit is the text. Checked properties:
// - reading: `fromString` delivers what the Dom path delivers (the same
//   verdict, the same visitor call with the same kind code and fields), and
//   so does the careful `fromString`, whose examination is the one
//   `examineString` gives;
// - writing: every message the tree path delivers, and messages whose texts
//   are the input's units (NUL units, unpaired surrogates and all), are
//   written by both paths as the same units.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/text/direct_text.h"
#include "src/text/tree_text_for_test.h"

namespace {

using quarn::Tervane::FinishMessage;
using quarn::Tervane::ImportMessage;
using quarn::Tervane::Message;
using quarn::Tervane::MessageMessage;
using quarn::Tervane::ProgressMessage;
using quarn::Tervane::WideString;
using quarn::Tervane::WideStringView;
namespace internal = quarn::Tervane::internal;

void ExpectSameText(const Message& message) {
  WideString tree(1, 'x');
  internal::AppendTreeText(message, tree);
  WideString direct(1, 'x');
  TERVANE_FUZZ_CHECK(internal::AppendOwnText(message, direct));
  TERVANE_FUZZ_CHECK(direct == tree);
}

// Records the delivered message's kind and fields, and checks that both
// paths write it alike.
class Recorder : public quarn::fuzz::MessageRecorder {
 private:
  void Delivered(const Message& m) override { ExpectSameText(m); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const quarn::fuzz::Units units = quarn::fuzz::UnitsFromBytes(data, size);
  const WideString all(units.begin(), units.end());
  const WideStringView whole(all);
  const WideStringView text =
      whole.substr(0, whole.find(quarn::Tervane::WideChar{0}));

  Recorder tree;
  const bool tree_delivered = internal::ReadTreeText(text, tree);
  TERVANE_FUZZ_CHECK(tree.calls == (tree_delivered ? 1 : 0));
  Recorder direct;
  TERVANE_FUZZ_CHECK(Message::fromString(text, direct) == tree_delivered);
  TERVANE_FUZZ_CHECK(direct.calls == tree.calls);
  TERVANE_FUZZ_CHECK(direct.fields == tree.fields);
  Recorder careful;
  Message::Examination seen;
  TERVANE_FUZZ_CHECK(Message::fromString(text, careful, &seen) ==
                     tree_delivered);
  TERVANE_FUZZ_CHECK(careful.fields == tree.fields);
  const Message::Examination examined = Message::examineString(text);
  TERVANE_FUZZ_CHECK(seen.verdict == examined.verdict);
  TERVANE_FUZZ_CHECK(seen.text == examined.text);
  TERVANE_FUZZ_CHECK(seen.problems.size() == examined.problems.size());
  TERVANE_FUZZ_CHECK(seen.Delivered() == tree_delivered);

  // The input's units as texts, numbers from its first units.
  const std::size_t third = all.size() / 3;
  ExpectSameText(ImportMessage(all.substr(0, third), all.substr(third, third),
                               all.substr(2 * third)));
  ExpectSameText(MessageMessage(
      static_cast<MessageMessage::MsgSeverity>(all.empty() ? 0 : all[0]), all));
  const auto number = [&all](std::size_t i) {
    return i + 1 < all.size()
               ? static_cast<int>(static_cast<std::uint32_t>(all[i]) << 16 |
                                  static_cast<std::uint32_t>(all[i + 1]))
               : -1;
  };
  ExpectSameText(
      ProgressMessage(static_cast<ProgressMessage::ProgressStage>(number(0)),
                      number(2), number(4)));
  ExpectSameText(
      FinishMessage(static_cast<FinishMessage::StatusCode>(number(6))));
  return 0;
}
