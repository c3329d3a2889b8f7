// The wide text type of message fields.
//
// Message texts are UTF-16. `WideChar` is the platform's `wchar_t` where that
// is 16 bits wide (Windows) and `char16_t` everywhere else, so that counts and
// sizes are always in UTF-16 code units.
//
// `TERVANE_WIDE("text")` is a literal of `WideChar` (`u"text"` or `L"text"`),
// so code that spells its texts with it compiles on every platform:
//
//   quarn::Tervane::WideString body = TERVANE_WIDE("caf\u00e9");

#ifndef QUARN_TERVANE_WIDE_STRING_H_
#define QUARN_TERVANE_WIDE_STRING_H_

#include <cwchar>
#include <string>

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

static_assert(sizeof(WideChar) == 2, "WideChar holds one UTF-16 code unit");

}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_TERVANE_WIDE_STRING_H_
