// The wide text of message fields, and its conversion to and from UTF-8.
//
// Message texts are UTF-16. `WideChar` is the platform's `wchar_t` where that
// is 16 bits wide (Windows) and `char16_t` everywhere else, so that counts and
// sizes are always in UTF-16 code units.
//
// `TERVANE_WIDE("text")` is a literal of `WideChar` (`u"text"` or `L"text"`),
// so code that spells its texts with it compiles on every platform:
//
//   quarn::Tervane::WideString body = TERVANE_WIDE("caf\u00e9");
//
// `ToUtf8` and `ToUtf16` convert a text the way messages convert their text
// members, for callers whose channel, files or logs carry UTF-8:
//
//   std::string line = quarn::Tervane::ToUtf8(message.Body());
//   quarn::Tervane::WideString name = quarn::Tervane::ToUtf16(argv[1]);
//
// The conversions take a length, not a terminator: a NUL unit or byte is
// carried like any other. They never refuse input: each unpaired surrogate
// of UTF-16, and each maximal ill-formed subpart of UTF-8 (a malformed,
// truncated or overlong sequence, an encoded surrogate, a code point above
// U+10FFFF, a byte that starts no sequence), becomes one U+FFFD, as the
// Unicode Standard recommends, and conversion goes on after it. Their
// results are therefore always well-formed, and well-formed text converts
// back to exactly what it was. Sizes are 64-bit: any text that fits in memory
// converts.
//
// `IsWellFormedUtf8` and `IsWellFormedUtf16` tell whether a text converts
// with no replacement, for callers who refuse such text rather than send
// it.
//
// The functions keep no state and may run on any number of threads at once,
// on distinct output strings.

#ifndef QUARN_TERVANE_WIDE_STRING_H_
#define QUARN_TERVANE_WIDE_STRING_H_

#include <cwchar>
#include <string>
#include <string_view>

#include "quarn/tervane/export.h"

namespace quarn {
namespace Tervane {

#if WCHAR_MAX <= 0xFFFF
using WideChar = wchar_t;
#define TERVANE_WIDE_LITERAL_(text) L##text
#else
using WideChar = char16_t;
#define TERVANE_WIDE_LITERAL_(text) u##text
#endif
// A string or character literal of `WideChar`: `TERVANE_WIDE("abc")`,
// `TERVANE_WIDE('x')`. The argument is one literal (adjacent literals after it
// join it as usual).
#define TERVANE_WIDE(text) TERVANE_WIDE_LITERAL_(text)
using WideString = std::basic_string<WideChar>;
// A UTF-16 text that the caller owns: a pointer and a length in units.
using WideStringView = std::basic_string_view<WideChar>;

static_assert(sizeof(WideChar) == 2, "WideChar holds one UTF-16 code unit");

// Appends the UTF-8 form of the UTF-16 text `text` to `out`; what `out` held
// before is kept in front of it.
//
// Cost: linear in the length of `text`. When `out` has room for three bytes
// per unit beyond its text, the conversion runs in place and allocates
// nothing; otherwise it converts into a scratch buffer of three bytes per
// unit and appends the result, so `out` grows only by the bytes it gains.
//
// `text` may lie in `out` itself (units in its bytes): the result is the
// same as for a separate text.
//
// Throws `std::bad_alloc` when memory runs out, and `std::length_error` for a
// text whose result could not fit in a string; `out` is then unchanged.
TERVANE_EXPORT void AppendUtf8(WideStringView text, std::string& out);

// Appends the UTF-16 form of the UTF-8 text `utf8` to `out`; what `out` held
// before is kept in front of it.
//
// Cost: linear in the length of `utf8`. The conversion runs in place in
// `out`, which is grown (if it lacks the room) to hold one unit per byte of
// `utf8`, the worst case and the exact size of an ASCII text's result.
//
// `utf8` may lie in `out` itself (bytes of its units): the result is the
// same as for a separate text.
//
// Throws `std::bad_alloc` when memory runs out, and `std::length_error` for a
// text whose result could not fit in a string; `out` is then unchanged.
TERVANE_EXPORT void AppendUtf16(std::string_view utf8, WideString& out);

// Returns the UTF-8 form of the UTF-16 text `text`, in a string that holds no
// more room than its text. Throws as `AppendUtf8` does.
TERVANE_EXPORT std::string ToUtf8(WideStringView text);

// Returns the UTF-16 form of the UTF-8 text `utf8`, in a string that holds no
// more room than its text. It is sized by counting the bytes that start
// units, and converted in place; only for ill-formed text, where that count
// is not the length, is the text converted twice. Throws as `AppendUtf16`
// does.
TERVANE_EXPORT WideString ToUtf16(std::string_view utf8);

// Returns true when `utf8` is well-formed UTF-8: when `ToUtf16` replaces
// nothing in it. Ill-formed is any byte that starts no sequence (80..BF
// standing alone, C0, C1, F5..FF), a sequence cut short or broken by a byte
// that does not continue it, an overlong form, an encoded surrogate
// (ED A0..BF ..) and a code point above U+10FFFF (F4 90..BF ..). NUL bytes
// are well-formed. A sender checks its texts with it before sending them,
// to refuse a name that the other side would receive with U+FFFD in it:
//
//   if (!quarn::Tervane::IsWellFormedUtf8(argv[1])) return Refuse(argv[1]);
TERVANE_EXPORT bool IsWellFormedUtf8(std::string_view utf8) noexcept;

// Returns true when `text` is well-formed UTF-16: when `ToUtf8` replaces
// nothing in it. Ill-formed is an unpaired surrogate: a high surrogate
// (D800..DBFF) not followed by a low one, or a low surrogate (DC00..DFFF)
// not preceded by a high one. NUL units are well-formed.
TERVANE_EXPORT bool IsWellFormedUtf16(WideStringView text) noexcept;

}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_TERVANE_WIDE_STRING_H_
