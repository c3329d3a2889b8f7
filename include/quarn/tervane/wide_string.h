// The wide text type of message fields.
//
// Message texts are UTF-16. `WideChar` is the platform's `wchar_t` where that
// is 16 bits wide (Windows) and `char16_t` everywhere else, so that counts and
// sizes are always in UTF-16 code units.

#ifndef QUARN_TERVANE_WIDE_STRING_H_
#define QUARN_TERVANE_WIDE_STRING_H_

#include <string>
#include <type_traits>

namespace quarn {
namespace Tervane {

using WideChar = std::conditional_t<sizeof(wchar_t) == 2, wchar_t, char16_t>;
using WideString = std::basic_string<WideChar>;

static_assert(sizeof(WideChar) == 2, "WideChar holds one UTF-16 code unit");

}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_TERVANE_WIDE_STRING_H_
