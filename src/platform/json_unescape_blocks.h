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

QUARN_UNESCAPE_OP __m128i Load128(const Utf16Unit* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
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

// The operations on 16-byte vectors that ClassifyBytes and ExactBytes use.
struct Ops128 {
  using V = __m128i;
  static QUARN_UNESCAPE_OP V Set(int byte) noexcept {
    return _mm_set1_epi8(static_cast<char>(byte));
  }
  static QUARN_UNESCAPE_OP V Table(const unsigned char* row) noexcept {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
  }
  static QUARN_UNESCAPE_OP V Equal(V a, V b) noexcept {
    return _mm_cmpeq_epi8(a, b);
  }
  static QUARN_UNESCAPE_OP V Min(V a, V b) noexcept {
    return _mm_min_epu8(a, b);
  }
  static QUARN_UNESCAPE_OP V And(V a, V b) noexcept {
    return _mm_and_si128(a, b);
  }
  static QUARN_UNESCAPE_OP V Or(V a, V b) noexcept {
    return _mm_or_si128(a, b);
  }
  static QUARN_UNESCAPE_OP V Xor(V a, V b) noexcept {
    return _mm_xor_si128(a, b);
  }
  static QUARN_UNESCAPE_OP V Shuffle(V table, V index) noexcept {
    return _mm_shuffle_epi8(table, index);
  }
  static QUARN_UNESCAPE_OP V Right4(V a) noexcept {
    return _mm_srli_epi16(a, 4);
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

// The block of 16 units at `source` + `run.in`; false when it is left.
QUARN_UNESCAPE_OP bool Unescape16(const Utf16Unit* source,
                                  Utf16Unit* destination,
                                  UnescapeRun& run) noexcept {
  const Utf16Unit* const p = source + run.in;
  const __m128i a = Load128(p);
  const __m128i b = Load128(p + 8);
  const __m128i units = _mm_packs_epi16(a, b);
  const __m128i next = _mm_packs_epi16(Load128(p + 1), Load128(p + 9));
  const __m128i high =
      _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
  __m128i backslash, may_stop, before_letter, change;
  ClassifyBytes<Ops128>(units, next, high, backslash, may_stop, before_letter,
                        change);
  std::uint64_t keep;
  if (!PlanBlock<16>(
          Mask128(backslash), Mask128(may_stop), Mask128(before_letter),
          [&](std::uint64_t& quotes_controls, std::uint64_t& high_surrogates,
              std::uint64_t& low_surrogates) {
            __m128i qc, hs, ls;
            ExactBytes<Ops128>(units, high, qc, hs, ls);
            quotes_controls = Mask128(qc);
            high_surrogates = Mask128(hs);
            low_surrogates = Mask128(ls);
          },
          run, keep)) {
    return false;
  }
  const __m128i zero = _mm_setzero_si128();
  const auto key = static_cast<unsigned>(keep);
  std::uint64_t out = run.out;
  out += StoreKept(_mm_xor_si128(a, _mm_unpacklo_epi8(change, zero)),
                   key & 0xFF, destination + out);
  out += StoreKept(_mm_xor_si128(b, _mm_unpackhi_epi8(change, zero)), key >> 8,
                   destination + out);
  run.out = out;
  run.in += 16;
  return true;
}

#if defined(__AVX2__)
// The same on 32-byte vectors.
struct Ops256 {
  using V = __m256i;
  static QUARN_UNESCAPE_OP V Set(int byte) noexcept {
    return _mm256_set1_epi8(static_cast<char>(byte));
  }
  static QUARN_UNESCAPE_OP V Table(const unsigned char* row) noexcept {
    return _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(row)));
  }
  static QUARN_UNESCAPE_OP V Equal(V a, V b) noexcept {
    return _mm256_cmpeq_epi8(a, b);
  }
  static QUARN_UNESCAPE_OP V Min(V a, V b) noexcept {
    return _mm256_min_epu8(a, b);
  }
  static QUARN_UNESCAPE_OP V And(V a, V b) noexcept {
    return _mm256_and_si256(a, b);
  }
  static QUARN_UNESCAPE_OP V Or(V a, V b) noexcept {
    return _mm256_or_si256(a, b);
  }
  static QUARN_UNESCAPE_OP V Xor(V a, V b) noexcept {
    return _mm256_xor_si256(a, b);
  }
  static QUARN_UNESCAPE_OP V Shuffle(V table, V index) noexcept {
    return _mm256_shuffle_epi8(table, index);
  }
  static QUARN_UNESCAPE_OP V Right4(V a) noexcept {
    return _mm256_srli_epi16(a, 4);
  }
};

QUARN_UNESCAPE_OP __m256i Load256(const Utf16Unit* p) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// The mask of 32 bytes packed from two vectors of 16 units (the 8-byte
// quarters of units 0-7, 16-23, 8-15, 24-31), in the units' order.
QUARN_UNESCAPE_OP std::uint64_t Mask256(__m256i packed) noexcept {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_permute4x64_epi64(packed, 0xD8)));
}

// The block of 32 units at `source` + `run.in`; false when it is left.
QUARN_UNESCAPE_OP bool Unescape32(const Utf16Unit* source,
                                  Utf16Unit* destination,
                                  UnescapeRun& run) noexcept {
  const Utf16Unit* const p = source + run.in;
  const __m256i a = Load256(p);
  const __m256i b = Load256(p + 16);
  // Bytes in the lanes' order: units 0-7, 16-23 | 8-15, 24-31.
  const __m256i units = _mm256_packs_epi16(a, b);
  const __m256i next = _mm256_packs_epi16(Load256(p + 1), Load256(p + 17));
  const __m256i high =
      _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
  __m256i backslash, may_stop, before_letter, change;
  ClassifyBytes<Ops256>(units, next, high, backslash, may_stop, before_letter,
                        change);
  std::uint64_t keep;
  if (!PlanBlock<32>(
          Mask256(backslash), Mask256(may_stop), Mask256(before_letter),
          [&](std::uint64_t& quotes_controls, std::uint64_t& high_surrogates,
              std::uint64_t& low_surrogates) {
            __m256i qc, hs, ls;
            ExactBytes<Ops256>(units, high, qc, hs, ls);
            quotes_controls = Mask256(qc);
            high_surrogates = Mask256(hs);
            low_surrogates = Mask256(ls);
          },
          run, keep)) {
    return false;
  }
  const __m256i zero = _mm256_setzero_si256();
  // Unpacking within the lanes gives units 0-7 | 8-15 and 16-23 | 24-31.
  const __m256i first = _mm256_xor_si256(a, _mm256_unpacklo_epi8(change, zero));
  const __m256i second =
      _mm256_xor_si256(b, _mm256_unpackhi_epi8(change, zero));
  const auto key = static_cast<std::uint32_t>(keep);
  std::uint64_t out = run.out;
  out +=
      StoreKept(_mm256_castsi256_si128(first), key & 0xFF, destination + out);
  out += StoreKept(_mm256_extracti128_si256(first, 1), (key >> 8) & 0xFF,
                   destination + out);
  out += StoreKept(_mm256_castsi256_si128(second), (key >> 16) & 0xFF,
                   destination + out);
  out += StoreKept(_mm256_extracti128_si256(second, 1), key >> 24,
                   destination + out);
  run.out = out;
  run.in += 32;
  return true;
}
#endif  // __AVX2__

// Blocks of 32 units while 64 are left (with `kWide`), then of 16 while 32
// are.
template <bool kWide>
UtfProgress UnescapeBlocks(const Utf16Unit* source, std::uint64_t units,
                           Utf16Unit* destination) noexcept {
  UnescapeRun run;
#if defined(__AVX2__)
  if constexpr (kWide) {
    while (units - run.in >= 64 && Unescape32(source, destination, run)) {
    }
  }
#endif
  while (units - run.in >= 32 && Unescape16(source, destination, run)) {
  }
  return run.Done();
}

}  // namespace
}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_JSON_UNESCAPE_BLOCKS_H_
