// The text of the library's own five kinds, written without a tree.
//
// `toString` of a message of another class (a subclass of the user's, whose
// `to` may write other members) goes through a `Dom` and the JSON writer.
// For a message whose dynamic type is one of the five kinds, the same text
// goes straight into the caller's string, in UTF-16, in one pass over each
// text member, into room for its units and some escapes (grown when a text
// needs more). The tests in tests/message/direct_text_test.cc and the
// fuzz target fuzz/direct_text_fuzzer.cc hold it to the tree path's text
// (reached through tree_text_for_test.h). Reading has one way for every
// text: text_reader.h.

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

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_SRC_TEXT_DIRECT_TEXT_H_
