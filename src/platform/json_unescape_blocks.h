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
// unit has its own copy, compiled for its instructions.

#ifndef QUARN_SRC_PLATFORM_JSON_UNESCAPE_BLOCKS_H_
#define QUARN_SRC_PLATFORM_JSON_UNESCAPE_BLOCKS_H_

#include <immintrin.h>

#include <cstdint>

#include "src/platform/json_escapes.h"
#include "src/platform/json_unescape_x86.h"
#include "src/platform/utf_convert_x86.h"

#define QUARN_UNESCAPE_OP inline __attribute__((always_inline))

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
QUARN_UNESCAPE_OP std::uint64_t EscapeStarts(
    std::uint64_t backslashes) noexcept {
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
QUARN_UNESCAPE_OP bool PlanBlock(std::uint64_t backslashes,
                                 std::uint64_t may_stop,
                                 std::uint64_t before_letter, Exact exact,
                                 UnescapeRun& run,
                                 std::uint64_t& keep) noexcept {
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

QUARN_UNESCAPE_OP unsigned Mask128(__m128i bytes) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}

// Writes the kept units of the 8 of `lanes` (bits of `key`) at `at`, and
// returns how many they are.
QUARN_UNESCAPE_OP unsigned StoreKept(__m128i lanes, unsigned key,
                                     Utf16Unit* at) noexcept {
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(at),
      _mm_shuffle_epi8(lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                  kDecodeTable.shuffle[key]))));
  return kDecodeTable.count[key];
}

// The operations both widths have alike, on vectors of `B` bits whose
// intrinsics are named _mm<W>_...: loads, byte compares (Min of unsigned
// bytes), bitwise operations, the byte shuffle within each 128-bit half,
// the shift of each 16-bit lane, and the narrowing of two vectors of units
// with signed saturation (Narrow) and of their high bytes (HighBytes).
#define QUARN_UNESCAPE_VECTOR_OPS(W, B)                           \
  using V = __m##B##i;                                            \
  static QUARN_UNESCAPE_OP V Load(const Utf16Unit* p) noexcept {  \
    return _mm##W##_loadu_si##B(reinterpret_cast<const V*>(p));   \
  }                                                               \
  static QUARN_UNESCAPE_OP V Set(int byte) noexcept {             \
    return _mm##W##_set1_epi8(static_cast<char>(byte));           \
  }                                                               \
  static QUARN_UNESCAPE_OP V Equal(V a, V b) noexcept {           \
    return _mm##W##_cmpeq_epi8(a, b);                             \
  }                                                               \
  static QUARN_UNESCAPE_OP V Min(V a, V b) noexcept {             \
    return _mm##W##_min_epu8(a, b);                               \
  }                                                               \
  static QUARN_UNESCAPE_OP V And(V a, V b) noexcept {             \
    return _mm##W##_and_si##B(a, b);                              \
  }                                                               \
  static QUARN_UNESCAPE_OP V Or(V a, V b) noexcept {              \
    return _mm##W##_or_si##B(a, b);                               \
  }                                                               \
  static QUARN_UNESCAPE_OP V Xor(V a, V b) noexcept {             \
    return _mm##W##_xor_si##B(a, b);                              \
  }                                                               \
  static QUARN_UNESCAPE_OP V Shuffle(V table, V index) noexcept { \
    return _mm##W##_shuffle_epi8(table, index);                   \
  }                                                               \
  static QUARN_UNESCAPE_OP V Right4(V a) noexcept {               \
    return _mm##W##_srli_epi16(a, 4);                             \
  }                                                               \
  static QUARN_UNESCAPE_OP V Narrow(V a, V b) noexcept {          \
    return _mm##W##_packs_epi16(a, b);                            \
  }                                                               \
  static QUARN_UNESCAPE_OP V HighBytes(V a, V b) noexcept {       \
    return _mm##W##_packus_epi16(_mm##W##_srli_epi16(a, 8),       \
                                 _mm##W##_srli_epi16(b, 8));      \
  }

// The operations on 16-byte vectors that the blocks of 16 units use.
struct Ops128 {
  QUARN_UNESCAPE_VECTOR_OPS(, 128)
  static QUARN_UNESCAPE_OP V Table(const unsigned char* row) noexcept {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
  }
  // A block is two vectors of units, narrowed into one of bytes.
  static constexpr unsigned kUnits = 16;
  static QUARN_UNESCAPE_OP std::uint64_t Mask(V bytes) noexcept {
    return Mask128(bytes);
  }
  // Writes the units of `a` and `b`, each backslash changed by `change`,
  // whose bits are set in `keep` at `destination` + `out`, and adds how
  // many they are to `out`.
  static QUARN_UNESCAPE_OP void StoreKept(V a, V b, V change,
                                          std::uint64_t keep,
                                          Utf16Unit* destination,
                                          std::uint64_t& out) noexcept {
    const V zero = _mm_setzero_si128();
    const auto key = static_cast<unsigned>(keep);
    out +=
        internal::StoreKept(_mm_xor_si128(a, _mm_unpacklo_epi8(change, zero)),
                            key & 0xFF, destination + out);
    out +=
        internal::StoreKept(_mm_xor_si128(b, _mm_unpackhi_epi8(change, zero)),
                            key >> 8, destination + out);
  }
};

// The byte masks of `units` (narrowed units), `next` (the units after
// them) and `high` (the high bytes of the units).
template <typename O, typename V = typename O::V>
QUARN_UNESCAPE_OP void ClassifyBytes(V units, V next, V high, V& backslash,
                                     V& may_stop, V& before_letter,
                                     V& change) noexcept {
  const V fifteen = O::Set(0x0F);
  backslash = O::Equal(units, O::Set('\\'));
  const V quote = O::Equal(units, O::Set('"'));
  const V control = O::Equal(O::Min(units, O::Set(0x1F)), units);
  const V surrogate = O::Equal(O::And(high, O::Set(0xF8)), O::Set(0xD8));
  may_stop = O::Or(O::Or(quote, control), surrogate);
  const V tweak = O::Shuffle(O::Table(kEscapeLetters.tweak),
                             O::And(O::Right4(next), fifteen));
  const V slot = O::And(O::Xor(tweak, next), fifteen);
  before_letter =
      O::Equal(O::Shuffle(O::Table(kEscapeLetters.letter), slot), next);
  change = O::And(O::Shuffle(O::Table(kEscapeLetters.change), slot), backslash);
}

// The quotes and controls among narrowed units, and the high and low
// surrogates by their high bytes.
template <typename O, typename V = typename O::V>
QUARN_UNESCAPE_OP void ExactBytes(V units, V high, V& quotes_controls,
                                  V& high_surrogates,
                                  V& low_surrogates) noexcept {
  quotes_controls = O::Or(O::Equal(units, O::Set('"')),
                          O::Equal(O::Min(units, O::Set(0x1F)), units));
  const V top = O::And(high, O::Set(0xFC));
  high_surrogates = O::Equal(top, O::Set(0xD8));
  low_surrogates = O::Equal(top, O::Set(0xDC));
}

// The block of `O::kUnits` units at `source` + `run.in`, on the vectors
// of `O`; false when it is left.
template <typename O>
QUARN_UNESCAPE_OP bool UnescapeBlock(const Utf16Unit* source,
                                     Utf16Unit* destination,
                                     UnescapeRun& run) noexcept {
  using V = typename O::V;
  constexpr unsigned kHalf = O::kUnits / 2;
  const Utf16Unit* const p = source + run.in;
  const V a = O::Load(p);
  const V b = O::Load(p + kHalf);
  const V units = O::Narrow(a, b);
  const V next = O::Narrow(O::Load(p + 1), O::Load(p + kHalf + 1));
  const V high = O::HighBytes(a, b);
  V backslash, may_stop, before_letter, change;
  ClassifyBytes<O>(units, next, high, backslash, may_stop, before_letter,
                   change);
  std::uint64_t keep;
  if (!PlanBlock<O::kUnits>(
          O::Mask(backslash), O::Mask(may_stop), O::Mask(before_letter),
          [&](std::uint64_t& quotes_controls, std::uint64_t& high_surrogates,
              std::uint64_t& low_surrogates) {
            V qc, hs, ls;
            ExactBytes<O>(units, high, qc, hs, ls);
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
// The same on 32-byte vectors, whose lanes hold 8 units of each vector of
// a block: narrowed, its bytes are those of units 0-7, 16-23 | 8-15,
// 24-31.
struct Ops256 {
  QUARN_UNESCAPE_VECTOR_OPS(256, 256)
  static QUARN_UNESCAPE_OP V Table(const unsigned char* row) noexcept {
    return _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(row)));
  }
  static constexpr unsigned kUnits = 32;
  // The mask of narrowed bytes, in the units' order.
  static QUARN_UNESCAPE_OP std::uint64_t Mask(V bytes) noexcept {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_permute4x64_epi64(bytes, 0xD8)));
  }
  static QUARN_UNESCAPE_OP void StoreKept(V a, V b, V change,
                                          std::uint64_t keep,
                                          Utf16Unit* destination,
                                          std::uint64_t& out) noexcept {
    const V zero = _mm256_setzero_si256();
    // Unpacking within the lanes gives units 0-7 | 8-15 and 16-23 | 24-31.
    const V first = _mm256_xor_si256(a, _mm256_unpacklo_epi8(change, zero));
    const V second = _mm256_xor_si256(b, _mm256_unpackhi_epi8(change, zero));
    const auto key = static_cast<std::uint32_t>(keep);
    out += internal::StoreKept(_mm256_castsi256_si128(first), key & 0xFF,
                               destination + out);
    out += internal::StoreKept(_mm256_extracti128_si256(first, 1),
                               (key >> 8) & 0xFF, destination + out);
    out += internal::StoreKept(_mm256_castsi256_si128(second),
                               (key >> 16) & 0xFF, destination + out);
    out += internal::StoreKept(_mm256_extracti128_si256(second, 1), key >> 24,
                               destination + out);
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
