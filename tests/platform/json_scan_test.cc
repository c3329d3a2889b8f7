// Tests of the one search for a NUL unit (src/platform/json_scan.h), in a
// NUL-terminated text and in a view: at every alignment and length, with
// units that a signed or byte-wise compare would take for NUL, and at the
// end of a page that is followed by one that may not be read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "quarn/tervane/wide_string.h"
#include "src/platform/json_scan.h"

namespace quarn {
namespace internal {
namespace {

using Tervane::WideChar;

// Units that are not NUL but share a byte, or the sign bit, with it.
constexpr std::uint32_t kNotNul[] = {'a',    0x0100, 0x8000,
                                     0xFF00, 0x00FF, 0xFFFF};

TEST(JsonScanTest, FindsTheFirstNulAtEveryAlignmentAndLength) {
  // 16-byte aligned storage, so that every offset in units below 8 is a
  // different place in an aligned block.
  std::vector<WideChar> buffer(256);
  for (const std::uint32_t filler : kNotNul) {
    SCOPED_TRACE(filler);
    for (std::size_t offset = 0; offset < 16; ++offset) {
      for (std::size_t length = 0; length < 80; ++length) {
        for (WideChar& unit : buffer) unit = static_cast<WideChar>(filler);
        WideChar* const text = buffer.data() + offset;
        text[length] = 0;
        text[length + 1 + length % 3] = 0;  // a later NUL changes nothing
        ASSERT_EQ(UnitsBeforeNul(text), length) << offset;
        ASSERT_EQ(UnitsBeforeNul(text, length + 40), length) << offset;
        ASSERT_EQ(UnitsBeforeNul(text, length + 1), length) << offset;
        ASSERT_EQ(UnitsBeforeNul(text, length), length) << offset;
        if (length > 0) {
          ASSERT_EQ(UnitsBeforeNul(text, length - 1), length - 1) << offset;
        }
      }
    }
  }
}

// Two pages, the second of which may not be read: a search that looks past
// the end of what it may read faults.
class GuardedPage {
 public:
  GuardedPage() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    size_ = info.dwPageSize;
    void* block = VirtualAlloc(nullptr, 2 * size_, MEM_RESERVE | MEM_COMMIT,
                               PAGE_READWRITE);
    DWORD old;
    ok_ = block != nullptr && VirtualProtect(static_cast<char*>(block) + size_,
                                             size_, PAGE_NOACCESS, &old) != 0;
#else
    size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* block = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) block = nullptr;
    ok_ = block != nullptr &&
          mprotect(static_cast<char*>(block) + size_, size_, PROT_NONE) == 0;
#endif
    base_ = static_cast<char*>(block);
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;
  ~GuardedPage() {
    if (base_ == nullptr) return;
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, 2 * size_);
#endif
  }

  bool ok() const { return ok_; }
  // The end of the page that may be read, as units.
  WideChar* end() const { return reinterpret_cast<WideChar*>(base_ + size_); }

 private:
  std::size_t size_ = 0;
  char* base_ = nullptr;
  bool ok_ = false;
};

TEST(JsonScanTest, ReadsNothingPastThePageThatHoldsTheText) {
  GuardedPage page;
  ASSERT_TRUE(page.ok());
  for (const std::uint32_t filler : kNotNul) {
    SCOPED_TRACE(filler);
    for (std::size_t length = 0; length < 100; ++length) {
      // A terminated text whose NUL is the page's last unit.
      WideChar* const text = page.end() - (length + 1);
      for (std::size_t i = 0; i < length; ++i) {
        text[i] = static_cast<WideChar>(filler);
      }
      text[length] = 0;
      ASSERT_EQ(UnitsBeforeNul(text), length);
      // A view that ends with the page and holds no NUL.
      WideChar* const view = page.end() - length;
      for (std::size_t i = 0; i < length; ++i) {
        view[i] = static_cast<WideChar>(filler);
      }
      ASSERT_EQ(UnitsBeforeNul(view, length), length);
    }
  }
}

}  // namespace
}  // namespace internal
}  // namespace quarn
