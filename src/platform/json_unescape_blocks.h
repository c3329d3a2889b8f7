// The block kernels of the reader's string decoding (json_unescape_x86.h
// says what they take and leave), written once for blocks of 16 units
// (SSSE3) and of 32 units (AVX2).
//
// A block's units are narrowed to bytes with signed saturation: an ASCII
// unit stays itself, any other becomes 0x7F or 0x80, neither of which is a
// quote, a backslash, a control or an escape letter; the unit after each is
// narrowed the same way. From the bytes come the masks of the block: its
// backslashes, the units that may stop it (quotes, controls, surrogates),
// and the units followed by a letter of a short escape. The escapes start
// at the backslashes an even number of units into their runs, which carry
// arithmetic on the mask finds at once (a block starts outside any escape,
// so nothing carries into it). Each escape's backslash becomes the unit its
// letter stands for, the letter is dropped, and a byte shuffle from a table,
// one per 8 units, closes the gaps.
//
// The letter of a short escape is told and mapped by three 16-byte tables:
// its high nibble picks a tweak, the tweak and its low nibble a slot, which
// holds the letter itself (so that any other byte is told apart) and what
// to change the backslash by to make it the escape's unit.
//
// Included only by the kernel units (json_unescape_ssse3.cc with SSSE3,
// json_unescape_avx2.cc with AVX2; the 32-unit blocks only with AVX2).
// Everything here is in an unnamed namespace and forced inline, so each
// unit has its own copy, compiled for its instructions; the vector types
// are those of the converter's kernels (src/platform/simd_vectors.h).

#ifndef QUARN_SRC_PLATFORM_JSON_UNESCAPE_BLOCKS_H_
#define QUARN_SRC_PLATFORM_JSON_UNESCAPE_BLOCKS_H_

#include <immintrin.h>

#include <cstdint>

#include "src/platform/json_escapes.h"
#include "src/platform/json_unescape_x86.h"
#include "src/platform/simd_vectors.h"
#include "src/platform/utf_convert_x86.h"

namespace quarn {
namespace internal {
namespace {

// The tables of the short escapes' letters (see the top of the file), made
// from the reader's table of escapes.
struct EscapeLetterTables {
  alignas(16) unsigned char tweak[16];   // by the letter's high nibble
  alignas(16) unsigned char letter[16];  // by slot: the letter, or a byte
                                         // whose slot is another
  alignas(16) unsigned char change[16];  // by slot: '\\' ^ the unit
  int letters;
};

constexpr int SlotOf(int tweak, int byte) { return (tweak ^ byte) & 0xF; }

constexpr EscapeLetterTables MakeEscapeLetterTables() {
  EscapeLetterTables t{};
  bool taken[16] = {};
  // The letters of each high nibble take the first tweak that sends them to
  // slots still free.
  for (int high = 0; high < 8; ++high) {
    for (int tweak = 0; tweak < 16; ++tweak) {
      bool fits = true;
      bool mine[16] = {};
      for (int low = 0; low < 16; ++low) {
        if (kJsonEscapes.unit[high * 16 + low] == 0) continue;
        const int slot = SlotOf(tweak, low);
        if (taken[slot] || mine[slot]) fits = false;
        mine[slot] = true;
      }
      if (!fits) continue;
      t.tweak[high] = static_cast<unsigned char>(tweak);
      for (int low = 0; low < 16; ++low) {
        const int letter = high * 16 + low;
        const char unit = kJsonEscapes.unit[letter];
        if (unit == 0) continue;
        const int slot = SlotOf(tweak, low);
        taken[slot] = true;
        t.letter[slot] = static_cast<unsigned char>(letter);
        t.change[slot] = static_cast<unsigned char>('\\' ^ unit);
        ++t.letters;
      }
      break;
    }
  }
  // A free slot holds a byte below 16, whose tweak is 0: the byte after it,
  // whose slot is the next one.
  for (int slot = 0; slot < 16; ++slot) {
    if (!taken[slot])
      t.letter[slot] = static_cast<unsigned char>((slot + 1) & 0xF);
  }
  return t;
}

inline constexpr EscapeLetterTables kEscapeLetters = MakeEscapeLetterTables();
static_assert(kEscapeLetters.letters == 8,
              "every letter of a short escape has a slot");
static_assert(kEscapeLetters.tweak[0] == 0, "the free slots' bytes");

// The escapes that start among the backslashes `backslashes` of a block
// that starts outside any escape: those an even number of units into their
// run. Adding the first bit of each run that starts at an even unit clears
// the run (and sets the bit after it, never a backslash), so the sum is
// clear in the backslashes of those runs and set in the others; an escape
// starts at an even unit of the first and at an odd unit of the others.
QUARN_VECTOR_OP std::uint64_t EscapeStarts(std::uint64_t backslashes) noexcept {
  constexpr std::uint64_t kEven = 0x5555555555555555u;
  const std::uint64_t run_starts = backslashes & ~(backslashes << 1);
  const std::uint64_t sum = backslashes + (run_starts & kEven);
  // Where the sum is clear, the even bits; where it is set, the odd ones.
  return backslashes & (sum ^ kEven);
}

// Where a run of blocks stands: the units read and written, and what the
// last block taken leaves to the next one. Each block is taken whole, so
// that where the next one starts depends on nothing the text decides.
struct UnescapeRun {
  std::uint64_t in = 0;
  std::uint64_t out = 0;
  // 1 when the next block's first unit is the letter of an escape that the
  // last block ended with, decoded there.
  std::uint64_t letter_first = 0;
  // 1 when the last block ended with a high surrogate, written as it is:
  // the next block must start with its low one.
  std::uint64_t high_last = 0;
  // What was read and written, up to a place the caller's loop takes on
  // from: after an escape, before a surrogate pair.
  UtfProgress Done() const noexcept {
    return {in + letter_first - high_last, out - high_last};
  }
};

// Plans the block of `kUnits` units at `run.in` from its masks (see the top
// of the file): returns false if it is left, and otherwise sets `keep`, a
// bit for each of its units that stays (as itself or as an escape's unit),
// and what it leaves to the next block. `exact` gives the masks of its
// quotes and controls, of its high surrogates and of its low ones, which a
// block that may stop needs.
template <unsigned kUnits, typename Exact>
QUARN_VECTOR_OP bool PlanBlock(std::uint64_t backslashes,
                               std::uint64_t may_stop,
                               std::uint64_t before_letter, Exact exact,
                               UnescapeRun& run, std::uint64_t& keep) noexcept {
  constexpr std::uint64_t kAll = (std::uint64_t{1} << kUnits) - 1;
  // A first unit that is a letter shortens the run of backslashes after it
  // by one, which moves every escape of that run by one unit: the bits of
  // the run change, and those of the escapes after it do not. Only this
  // choice waits for the block before.
  const std::uint64_t first_run = backslashes & ~(backslashes + 1);
  const std::uint64_t starts =
      EscapeStarts(backslashes) ^
      (first_run & (std::uint64_t{0} - run.letter_first));
  const std::uint64_t escaped = (starts << 1 | run.letter_first) & kAll;
  const std::uint64_t bad_letters = starts & ~before_letter;
  std::uint64_t high_last = 0;
  if (((may_stop & ~escaped) | bad_letters | run.high_last) != 0) {
    // Quotes the escapes hold and surrogate pairs stop no block.
    std::uint64_t quotes_controls;
    std::uint64_t high;
    std::uint64_t low;
    exact(quotes_controls, high, low);
    if (((quotes_controls & ~escaped) | bad_letters) != 0 ||
        low != ((high << 1 | run.high_last) & kAll)) {
      return false;
    }
    high_last = high >> (kUnits - 1);
  }
  keep = ~escaped & kAll;
  run.letter_first = starts >> (kUnits - 1);
  run.high_last = high_last;
  return true;
}

// Writes the kept units of the 8 of `lanes` (bits of `key`) at `at`, and
// returns how many they are.
QUARN_VECTOR_OP unsigned StoreKept(__m128i lanes, unsigned key,
                                   Utf16Unit* at) noexcept {
  Store128(at, _mm_shuffle_epi8(lanes, LoadRow(kDecodeTable.shuffle[key])));
  return kDecodeTable.count[key];
}

// What a block of each width has of its own, beside the operations of its
// vector type `V` (simd_vectors.h): its units (two vectors of units,
// narrowed into one of bytes), a table row in each 128-bit half, the
// mask of narrowed bytes in the units' order, and the store of its kept
// units.

// Blocks of 16 units.
struct Ops128 {
  using V = Vector128;
  static constexpr unsigned kUnits = 16;
  static QUARN_VECTOR_OP V Table(const unsigned char* row) noexcept {
    return {LoadRow(row)};
  }
  static QUARN_VECTOR_OP std::uint64_t Mask(V bytes) noexcept {
    return internal::Mask(bytes);
  }
  // Writes the units of `a` and `b`, each backslash changed by `change`,
  // whose bits are set in `keep` at `destination` + `out`, and adds how
  // many they are to `out`.
  static QUARN_VECTOR_OP void StoreKept(V a, V b, V change, std::uint64_t keep,
                                        Utf16Unit* destination,
                                        std::uint64_t& out) noexcept {
    const V zero = V::Zero();
    const auto key = static_cast<unsigned>(keep);
    out += internal::StoreKept((a ^ UnpackLow8(change, zero)).raw, key & 0xFF,
                               destination + out);
    out += internal::StoreKept((b ^ UnpackHigh8(change, zero)).raw, key >> 8,
                               destination + out);
  }
};

// The byte masks of `units` (narrowed units), `next` (the units after
// them) and `high` (the high bytes of the units).
template <typename O, typename V = typename O::V>
QUARN_VECTOR_OP void ClassifyBytes(V units, V next, V high, V& backslash,
                                   V& may_stop, V& before_letter,
                                   V& change) noexcept {
  const V fifteen = V::Set8(0x0F);
  backslash = Equal8(units, V::Set8('\\'));
  const V quote = Equal8(units, V::Set8('"'));
  const V control = Equal8(Min8(units, V::Set8(0x1F)), units);
  const V surrogate = Equal8(high & V::Set8(0xF8), V::Set8(0xD8));
  may_stop = quote | control | surrogate;
  const V tweak =
      Shuffle(O::Table(kEscapeLetters.tweak), ShiftRight16<4>(next) & fifteen);
  const V slot = (tweak ^ next) & fifteen;
  before_letter = Equal8(Shuffle(O::Table(kEscapeLetters.letter), slot), next);
  change = Shuffle(O::Table(kEscapeLetters.change), slot) & backslash;
}

// The quotes and controls among narrowed units, and the high and low
// surrogates by their high bytes.
template <typename V>
QUARN_VECTOR_OP void ExactBytes(V units, V high, V& quotes_controls,
                                V& high_surrogates,
                                V& low_surrogates) noexcept {
  quotes_controls =
      Equal8(units, V::Set8('"')) | Equal8(Min8(units, V::Set8(0x1F)), units);
  const V top = high & V::Set8(0xFC);
  high_surrogates = Equal8(top, V::Set8(0xD8));
  low_surrogates = Equal8(top, V::Set8(0xDC));
}

// The block of `O::kUnits` units at `source` + `run.in`, on the vectors
// of `O`; false when it is left.
template <typename O>
QUARN_VECTOR_OP bool UnescapeBlock(const Utf16Unit* source,
                                   Utf16Unit* destination,
                                   UnescapeRun& run) noexcept {
  using V = typename O::V;
  constexpr unsigned kHalf = O::kUnits / 2;
  const Utf16Unit* const p = source + run.in;
  const V a = V::Load(p);
  const V b = V::Load(p + kHalf);
  const V units = PackSigned16(a, b);
  const V next = PackSigned16(V::Load(p + 1), V::Load(p + kHalf + 1));
  const V high = PackUnsigned16(ShiftRight16<8>(a), ShiftRight16<8>(b));
  V backslash, may_stop, before_letter, change;
  ClassifyBytes<O>(units, next, high, backslash, may_stop, before_letter,
                   change);
  std::uint64_t keep;
  if (!PlanBlock<O::kUnits>(
          O::Mask(backslash), O::Mask(may_stop), O::Mask(before_letter),
          [&](std::uint64_t& quotes_controls, std::uint64_t& high_surrogates,
              std::uint64_t& low_surrogates) {
            V qc, hs, ls;
            ExactBytes(units, high, qc, hs, ls);
            quotes_controls = O::Mask(qc);
            high_surrogates = O::Mask(hs);
            low_surrogates = O::Mask(ls);
          },
          run, keep)) {
    return false;
  }
  O::StoreKept(a, b, change, keep, destination, run.out);
  run.in += O::kUnits;
  return true;
}

#if defined(__AVX2__)
// Blocks of 32 units, whose vectors' 128-bit halves hold 8 units of each
// vector of the block: narrowed, its bytes are those of units 0-7, 16-23 |
// 8-15, 24-31.
struct Ops256 {
  using V = Vector256;
  static constexpr unsigned kUnits = 32;
  static QUARN_VECTOR_OP V Table(const unsigned char* row) noexcept {
    return {_mm256_broadcastsi128_si256(LoadRow(row))};
  }
  static QUARN_VECTOR_OP std::uint64_t Mask(V bytes) noexcept {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_permute4x64_epi64(bytes.raw, 0xD8)));
  }
  static QUARN_VECTOR_OP void StoreKept(V a, V b, V change, std::uint64_t keep,
                                        Utf16Unit* destination,
                                        std::uint64_t& out) noexcept {
    const V zero = V::Zero();
    // Unpacking within the halves gives units 0-7 | 8-15 and 16-23 | 24-31.
    const V first = a ^ UnpackLow8(change, zero);
    const V second = b ^ UnpackHigh8(change, zero);
    const auto key = static_cast<std::uint32_t>(keep);
    out += internal::StoreKept(Half<0>(first), key & 0xFF, destination + out);
    out += internal::StoreKept(Half<1>(first), (key >> 8) & 0xFF,
                               destination + out);
    out += internal::StoreKept(Half<0>(second), (key >> 16) & 0xFF,
                               destination + out);
    out += internal::StoreKept(Half<1>(second), key >> 24, destination + out);
  }
};
#endif  // __AVX2__

// Blocks of 32 units while 64 are left (with `kWide`), then of 16 while 32
// are.
template <bool kWide>
UtfProgress UnescapeBlocks(const Utf16Unit* source, std::uint64_t units,
                           Utf16Unit* destination) noexcept {
  UnescapeRun run;
#if defined(__AVX2__)
  if constexpr (kWide) {
    while (units - run.in >= 64 &&
           UnescapeBlock<Ops256>(source, destination, run)) {
    }
  }
#endif
  while (units - run.in >= 32 &&
         UnescapeBlock<Ops128>(source, destination, run)) {
  }
  return run.Done();
}

}  // namespace
}  // namespace internal
}  // namespace quarn

// Defines the kernel of json_unescape_x86.h named with `Suffix`, with
// 32-unit blocks first when `kWide`, in namespace quarn::internal.
#define QUARN_DEFINE_UNESCAPE_KERNEL(Suffix, kWide)                     \
  UtfProgress UnescapeBlocks##Suffix(const Utf16Unit* source,           \
                                     std::uint64_t units,               \
                                     Utf16Unit* destination) noexcept { \
    return UnescapeBlocks<kWide>(source, units, destination);           \
  }

#endif  // QUARN_SRC_PLATFORM_JSON_UNESCAPE_BLOCKS_H_
