// The length setter of string_room.h. libstdc++'s strings (of its C++11
// ABI) keep theirs, `_M_set_length`, private; an explicit instantiation may
// name a private member, and the friend that the instantiated class defines
// hands the member out. Shrinking with it is what `resize` does itself.

#include "src/platform/string_room.h"

#include <cstddef>
#include <string>

#include "quarn/tervane/wide_string.h"

#if defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI
#define QUARN_HAVE_LENGTH_SETTER 1
#else
#define QUARN_HAVE_LENGTH_SETTER 0
#endif

namespace quarn {
namespace internal {

#if QUARN_HAVE_LENGTH_SETTER
namespace {

struct NarrowLength {
  using Member = void (std::string::*)(std::string::size_type);
  friend Member SetterOf(NarrowLength) noexcept;
};
struct WideLength {
  using Member = void (Tervane::WideString::*)(Tervane::WideString::size_type);
  friend Member SetterOf(WideLength) noexcept;
};

template <typename Tag, typename Tag::Member kSetter>
struct Reach {
  friend typename Tag::Member SetterOf(Tag) noexcept { return kSetter; }
};

template struct Reach<NarrowLength, &std::string::_M_set_length>;
template struct Reach<WideLength, &Tervane::WideString::_M_set_length>;

}  // namespace

void SetLengthUnwritten(std::string& text, std::size_t size) noexcept {
  (text.*SetterOf(NarrowLength{}))(size);
}

void SetLengthUnwritten(Tervane::WideString& text, std::size_t size) noexcept {
  (text.*SetterOf(WideLength{}))(size);
}
#else
// Within the capacity, resizing allocates nothing and cannot throw.
void SetLengthUnwritten(std::string& text, std::size_t size) noexcept {
  text.resize(size);
}

void SetLengthUnwritten(Tervane::WideString& text, std::size_t size) noexcept {
  text.resize(size);
}
#endif

}  // namespace internal
}  // namespace quarn
