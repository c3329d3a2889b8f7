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

// Escapes, in JSON text written by the library's writer, what it leaves raw
// but a reader splitting lines or a terminal may act on: DEL, the C1 controls
// (U+0085 among them) and U+2028 and U+2029 become \u escapes. The writer
// escapes every byte below 0x20 itself, so the result holds no line break
// and no control character. These only occur inside strings, where the
// escapes mean the same characters.
void EscapeForOneLine(std::string& json);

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

// Decodes `bytes`. A byte order mark decides (and is dropped); otherwise an
// input holding NUL bytes is UTF-16, little-endian when most of them sit at
// odd offsets (as the high bytes of ASCII units do), and any other input is
// UTF-8.
DecodedInput DecodeBytes(const std::string& bytes);

// Splits `units` into the texts it holds back to back. Whitespace and NUL
// units between texts are skipped. A text starting with `{` or `[` ends where
// its brackets balance, brackets inside strings (and escaped quotes) not
// counting; one that never balances runs to the end. Anything else runs up to
// the next `{` or `[`, and is returned, trailing whitespace trimmed, so the
// caller can report it.
std::vector<WideString> SplitTexts(const WideString& units);

// Reads the whole of `path` ("-" for standard input) into `bytes`. On failure
// returns false and sets `error` to a one-line reason.
bool ReadInput(const std::string& path, std::string* bytes, std::string* error);

// Reads `path` ("-" for standard input) a chunk at a time, passing each to
// `take`, until the end or until `take` returns false. A chunk is what one
// read of the file descriptor gives, so from a pipe each comes as soon as
// its bytes are written. Returns false on a read failure, with `error` set
// to a one-line reason.
bool ReadChunks(const std::string& path,
                const std::function<bool(std::string_view)>& take,
                std::string* error);

}  // namespace tervane_cli

#endif  // QUARN_TOOLS_WIRE_TEXT_H_
