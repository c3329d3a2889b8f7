// Fuzzes the block kernels of UTF-16 string decoding against the lexer's
// plain path.
//
// Input: bytes as UTF-16LE units. Checked property: read as they are and
// as the inside of a string (`["` before them, `"]` after), with room for
// the rest of the text and with measured room, the units give every kernel
// the CPU runs the same verdict, the same strings and, when refused, the
// same reason and offset as the plain path.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "quarn/tervane/wide_string.h"
#include "src/platform/json_lexer.h"
#include "tests/platform/json_test_support.h"

namespace {

using quarn::fuzz::Units;
using quarn::internal::UnescapePath;

void CheckEveryPath(const Units& units) {
  for (const bool rest : {false, true}) {
    const auto plain = quarn::testutil::ReadOn(
        UnescapePath::kPlain, units.data(), units.size(), rest);
    for (const UnescapePath path : quarn::testutil::Kernels()) {
      TERVANE_FUZZ_CHECK(quarn::testutil::ReadOn(path, units.data(),
                                                 units.size(), rest) == plain);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Units units;
  units.reserve(size / 2 + 4);
  for (const char c : {'[', '"'}) units.push_back(c);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(
        static_cast<quarn::Tervane::WideChar>(data[i] | data[i + 1] << 8));
  }
  for (const char c : {'"', ']'}) units.push_back(c);
  CheckEveryPath(units);
  CheckEveryPath(Units(units.begin() + 2, units.end() - 2));
  return 0;
}
