// The text of the library's own five kinds without a tree.
//
// `toString` and `fromString` go through a `Dom` and the JSON writer and
// reader: a tree on each side, two conversions of the whole text. For the
// messages the library itself defines, and for the texts it writes, both
// sides have a shorter way that gives exactly the same outcome:
//
// - writing: the text of each kind goes straight into the caller's string,
//   in UTF-16, at its exact size, measured first;
// - reading: a flat object of the kinds' members, read straight from the
//   UTF-16 text into the fields.
//
// Each applies only where it is sure to match the tree path unit for unit
// and field for field: the writer to a message whose dynamic type is one of
// the five kinds (a subclass of the user's may write other members in its
// `to`), the reader to texts of a strict subset of JSON. Everything outside
// that subset (nesting, literals, fractions and exponents, integers of 19
// digits or more, "-0", a key repeated or holding an escape, a control unit
// in a string, a \u escape of NUL or of a surrogate, and any error at all)
// goes to the tree path, which keeps deciding every verdict and every error.
// The tests in tests/message/direct_text_test.cc and the fuzz target
// fuzz/direct_text_fuzzer.cc compare the two paths (the tree path alone is
// reached through tree_text_for_test.h).

#ifndef QUARN_SRC_TEXT_DIRECT_TEXT_H_
#define QUARN_SRC_TEXT_DIRECT_TEXT_H_

#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"

namespace quarn {
namespace Tervane {
namespace internal {

// Appends the text of `message` to `out` and returns true when the dynamic
// type of `message` is one of the library's five kinds; returns false,
// leaving `out` alone, for any other type. The text is the one the tree path
// writes. Throws std::bad_alloc (or std::length_error) with `out` unchanged.
bool AppendOwnText(const Message& message, WideString& out);

// Reads `text` (which holds no NUL unit) when it lies inside the subset
// above, builds the message it names and hands it to `receiver`, as
// `Message::fromDom` of the tree path would, then sets `delivered` to what
// that returns and returns true. Returns false, having called nothing, for a
// text outside the subset. Exceptions of the visitor pass through.
bool ReadOwnText(WideStringView text, Message::Visitor& receiver,
                 bool& delivered);

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_SRC_TEXT_DIRECT_TEXT_H_
