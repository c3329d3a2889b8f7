// Message texts as the tool reads and writes them: raw bytes in UTF-8 or
// UTF-16, split into the JSON texts they hold, or frames read a chunk at a
// time.
//
// Conversions between UTF-8 and UTF-16 are the library's own (`ToUtf8`,
// `ToUtf16`).

#ifndef QUARN_TOOLS_WIRE_TEXT_H_
#define QUARN_TOOLS_WIRE_TEXT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/tervane/wide_string.h"

namespace tervane_cli {

using quarn::Tervane::WideString;

// Escapes what a reader splitting lines or a terminal may act on as \u
// escapes (lowercase hex): the C0 controls, DEL, the C1 controls (U+0085
// among them), U+2028 and U+2029, and the bidirectional marks, embeddings,
// overrides and isolates (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066
// to U+2069), so the result is one line that shows as it reads. Used on every
// line the tool writes for people, on either stream. In JSON text from the
// library's writer, which escapes the C0 controls itself, these only occur
// inside strings, where the escapes mean the same characters.
void EscapeForOneLine(std::string& text);

// Returns `utf8` as a JSON string literal, quotes included, as the library's
// writer writes it, escaped for one line.
std::string Quote(const std::string& utf8);

enum class Encoding { kUtf8, kUtf16Le, kUtf16Be };

const char* EncodingName(Encoding encoding);

// The units of an input and how they were found.
struct DecodedInput {
  Encoding encoding = Encoding::kUtf8;
  WideString units;
  bool odd_byte = false;  // a UTF-16 input ended inside a unit (dropped)
};

// Decodes `bytes`. A byte order mark decides (and is dropped). Without one,
// the first unit does, as the first unit of any JSON text is `{`, `[`,
// white space or another ASCII character: a first byte below 0x80 followed
// by a NUL means UTF-16LE, a NUL followed by one UTF-16BE, and anything else
// UTF-8. What follows never changes the choice, so a UTF-16 text of units
// whose low byte is zero reads as it was written. `kByteOrderRule` says the
// same for people.
DecodedInput DecodeBytes(const std::string& bytes);
extern const char kByteOrderRule[];

// Splits `units` into the texts it holds back to back. Whitespace and NUL
// units between texts are skipped. A text starting with `{` or `[` ends where
// its brackets balance, brackets inside strings (and escaped quotes) not
// counting; one that never balances runs to the end. Anything else runs up to
// the next `{` or `[`, and is returned, trailing whitespace trimmed, so the
// caller can report it.
std::vector<WideString> SplitTexts(const WideString& units);

// Reads the whole of `path` ("-" for standard input) into `bytes`, through
// `ReadChunks`. On failure returns false and sets `error` to a one-line
// reason.
bool ReadInput(const std::string& path, std::string* bytes, std::string* error);

// Reads `path` ("-" for standard input) a chunk at a time, passing each to
// `take`, until the end or until `take` returns false. A chunk is what one
// read of the file descriptor gives, so from a pipe each comes as soon as
// its bytes are written. A descriptor left non-blocking is waited on; only
// a read that returns nothing is the end. Returns false on a failure (an
// empty path, a folder, a file that does not open, a read error such as a
// closed descriptor), with `error` set to a one-line reason.
bool ReadChunks(const std::string& path,
                const std::function<bool(std::string_view)>& take,
                std::string* error);

}  // namespace tervane_cli

#endif  // QUARN_TOOLS_WIRE_TEXT_H_
