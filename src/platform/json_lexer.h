// The JSON reader of the library, written once for UTF-8 text (`char`
// units) and for UTF-16 text (`Tervane::WideChar` units). Every reading path
// uses it: `DomReaderJson` feeds a `TreeBuilder` with it, and the text
// transport of messages fills a message's members with it.
//
// `JsonLexer<Unit>::Read` walks the text once, left to right, and reports
// what it reads to a handler, in document order:
//
//   void BeginObject();  void BeginArray();  void End();
//   void Key(View key);        // a member's name, decoded (valid until the
//                              // next event)
//   Text* StringSink(bool& room_for_rest);
//                              // where the next string value is decoded,
//                              // empty; null to check it only. Setting
//                              // `room_for_rest` (false when called) has
//                              // it decoded into room for the rest of the
//                              // text, with no pass to find its end; a
//                              // handler does so only for a few strings
//                              // of a text, each costing an allocation
//                              // of the room (which is not filled)
//   void String(bool holds_nul);
//                              // that string value is read; `holds_nul`
//                              // when what was decoded holds a NUL unit
//                              // (a \u0000 escape: a raw one is refused)
//   void Integer(long long);  void Double(double);
//   void Bool(bool);  void Null();
//
// where `Text` is `std::basic_string<Unit>` and `View` its view. The text must be exactly one
// JSON value (RFC 8259), optionally surrounded by whitespace, nested at most
// 1024 levels deep (a value inside 1024 containers is one level too deep).
// UTF-8 text must be well-formed (utf8_rules.h); in UTF-16 text an unpaired
// surrogate inside a string reads as U+FFFD. A string holds no unit below
// U+0020 unescaped; its escapes are \" \\ \/ \b \f \n \r \t and \uXXXX, a
// surrogate only as a pair of \u escapes, high then low. Numbers:
//
// - without fraction or exponent, in [-2^63, 2^63): an integer ("-0" is 0);
//   in [2^63, 2^64): the nearest double; beyond: refused;
// - with a fraction or an exponent: the nearest double (std::from_chars,
//   correctly rounded; "-0.0" is -0.0, subnormals as they are); a magnitude
//   too small for a double gives a zero of the number's sign, one too large
//   for it is refused.
//
// On the first fault `Read` stops and returns false; `refusal()` then tells
// what was expected and where: the number of units before the first one
// that cannot follow what precedes it, the first unit of a number out of
// range, of a string escape that is not one, of an ill-formed UTF-8
// sequence or of a value nested too deeply, or the text's length when the
// text ends too early. A handler's events up to that point have been
// delivered; the handler discards what it built.
//
// The open containers are kept as one bit each in the lexer, so reading
// needs the same small stack at any depth. The lexer allocates only the
// room of the keys it decodes; strings decode straight into the handler's
// sink, a string without escapes in one copy at its exact size, one with
// escapes into room for its raw length, found first and never filled
// (string_room.h; a short one on the stack, then in one copy at its exact
// size).

#ifndef QUARN_SRC_PLATFORM_JSON_LEXER_H_
#define QUARN_SRC_PLATFORM_JSON_LEXER_H_

#include <cfloat>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "src/platform/json_escapes.h"
#include "src/platform/json_scan.h"
#if QUARN_HAVE_X86_TARGETS
#include "src/platform/json_unescape_x86.h"
#endif
#include "src/platform/string_room.h"
#include "src/platform/utf8_rules.h"

namespace quarn {
namespace internal {

// The deepest level a value may sit at; the outermost value is level 1.
constexpr std::size_t kJsonMaxDepth = 1024;

// Why and where a text was refused.
struct JsonRefusal {
  const char* expected = "";  // what would have been read, e.g. "':'"
  std::size_t offset = 0;     // units before the point of failure
};

// "expected <what> at <unit_name> <offset>", e.g. "expected ':' at byte 8".
std::string JsonRefusalText(const JsonRefusal& refusal, const char* unit_name);

#if QUARN_HAVE_SSE2
// One bit for each of the 16 units at `p` that equals `c`.
inline unsigned UnitsEqual16(const char* p, char c) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(c))));
}
template <typename Unit>
inline unsigned UnitsEqual16(const Unit* p, char c) noexcept {
  static_assert(sizeof(Unit) == 2, "UTF-16 units");
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
  const __m128i low = _mm_cmpeq_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), wanted);
  const __m128i high = _mm_cmpeq_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), wanted);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

// One bit for each of the 16 units at `p` that a decoded string cannot copy
// as it is: for UTF-8 the special bytes and every byte at or above 0x80
// (which must be checked), for UTF-16 the special units (json_scan.h).
inline unsigned DecodeStops16(const char* p) noexcept {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return SpecialMask(bytes) | static_cast<unsigned>(_mm_movemask_epi8(bytes));
}
template <typename Unit>
inline unsigned DecodeStops16(const Unit* p) noexcept {
  const __m128i low =
      SpecialUnits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  const __m128i high =
      SpecialUnits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

inline void Copy16(const char* from, char* to) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}
template <typename Unit>
inline void Copy16(const Unit* from, Unit* to) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8)));
}
#endif

// Which block kernel decodes a UTF-16 string's blocks (json_unescape_x86.h):
// the best the CPU runs, none, or one named, which the CPU must run.
enum class UnescapePath { kBest, kPlain, kSsse3, kAvx2 };

#if QUARN_HAVE_X86_TARGETS
// Runs the kernel of `path`, which is not kPlain.
inline UtfProgress UnescapeBlocksOn(UnescapePath path, const Utf16Unit* source,
                                    std::uint64_t units,
                                    Utf16Unit* destination) noexcept {
  if (path == UnescapePath::kAvx2 ||
      (path == UnescapePath::kBest && CpuHasAvx2())) {
    return UnescapeBlocksAvx2(source, units, destination);
  }
  if (path == UnescapePath::kSsse3 || CpuHasSsse3()) {
    return UnescapeBlocksSsse3(source, units, destination);
  }
  return {0, 0};
}
#endif

template <typename Unit>
class JsonLexer {
 public:
  using Text = std::basic_string<Unit>;
  using View = std::basic_string_view<Unit>;
  static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2,
                "UTF-8 or UTF-16 units");

  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): `open_` below
  JsonLexer(const Unit* text, std::size_t length) noexcept
      : begin_(text), p_(text), end_(text + length) {}
  JsonLexer(const JsonLexer&) = delete;
  JsonLexer& operator=(const JsonLexer&) = delete;

  // Reads the whole text into `handler`; see the top of the file.
  template <typename Handler>
  [[nodiscard]] bool Read(Handler& handler);

  const JsonRefusal& refusal() const noexcept { return refusal_; }

  // Has UTF-16 strings decoded on `path`, for the tests that hold each
  // block kernel to the plain path.
  void TEST_DecodeOn(UnescapePath path) noexcept { unescape_ = path; }

 private:
  static constexpr bool kUtf8 = sizeof(Unit) == 1;
  // How far a string that may take room for the rest of the text is
  // measured first.
  static constexpr std::ptrdiff_t kMeasuredUnits = 512;
  // A string with escapes whose room is at most this is decoded on the
  // stack and appended to its sink at its exact size.
  static constexpr std::size_t kStackUnits = 2048;
  // The units a string must have left for a call of a block kernel, and
  // those after a call that took no block before the next one: the first
  // pause, doubled after each such call up to the longest (text with a \u
  // escape in nearly every block would otherwise pay a call per block).
  static constexpr std::ptrdiff_t kKernelUnits = 64;
  static constexpr std::ptrdiff_t kKernelPause = 64;
  static constexpr std::ptrdiff_t kKernelLongestPause = 1024;

  static std::uint32_t U(Unit unit) noexcept {
    return static_cast<std::uint32_t>(
        static_cast<std::make_unsigned_t<Unit>>(unit));
  }
  static bool IsDigit(std::uint32_t c) noexcept { return c - '0' < 10; }
  static bool IsSpace(std::uint32_t c) noexcept {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
  }

  // The units that end a run of a string's units that stand as they are.
  static bool IsSpecialKeyUnit(std::uint32_t c) noexcept {
    if constexpr (kUtf8) {
      return IsSpecial(static_cast<unsigned char>(c));
    } else {
      return IsSpecialUnit(c);
    }
  }

  bool RefuseAt(const Unit* at, const char* expected) noexcept {
    refusal_.expected = expected;
    refusal_.offset = static_cast<std::size_t>(at - begin_);
    return false;
  }

  void SkipSpace() noexcept {
    // Whatever may follow whitespace is above ' ', so one test ends the
    // calls that find none, most of them.
    const Unit* p = p_;
    while (p != end_ && U(*p) <= ' ' && IsSpace(U(*p))) ++p;
    p_ = p;
  }

  bool InObject() const noexcept {
    return (open_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64) & 1) != 0;
  }
  void Open(bool object) noexcept {
    const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    std::uint64_t& word = open_[depth_ / 64];
    // The first container of a word starts it.
    const std::uint64_t kept = depth_ % 64 == 0 ? 0 : word & ~bit;
    word = object ? kept | bit : kept;
    ++depth_;
  }

  template <typename Handler>
  [[nodiscard]] bool ReadKey(Handler& handler);
  template <typename Handler>
  [[nodiscard]] bool ReadNumber(Handler& handler);
  [[nodiscard]] bool ReadFraction(const Unit* start, bool negative,
                                  std::uint64_t mantissa,
                                  std::ptrdiff_t integer_digits, double& value);
  [[nodiscard]] bool ReadLiteral(const char* word, std::size_t size) noexcept;
  [[nodiscard]] bool ReadString(Text* sink, bool room_for_rest = false);
  // The rest of a string from `q` on, checked only.
  [[nodiscard]] bool SkipString(const Unit* run, const Unit* q);
  // The rest of a string from its first special unit `p` on, decoded at
  // `out`, which has room for all of it and 16 units more.
  // Without `kWrite` it only checks, and `out` is not used.
  template <bool kWrite>
  [[nodiscard]] bool DecodeRest(const Unit* p, Unit*& out);
  // Decodes the unit (or escape, pair, UTF-8 sequence) at `p`, which
  // DecodeRest stops at, moving `p` (and `out`, with `kWrite`) past it.
  enum { kRefused, kGoOn, kClosed };
  template <bool kWrite>
  int DecodeSpecial(const Unit*& p, Unit*& out);
  // The escape at `q`, its unit (or units) written at `*out` unless null.
  [[nodiscard]] bool ReadEscape(const Unit*& q, Unit** out);
  // A quote at or after the one that closes the string `q` is in, looked
  // for before `end`; `end` when there is none.
  static const Unit* ClosingQuote(const Unit* q, const Unit* end) noexcept;
  static const Unit* FindRunEnd(const Unit* p, const Unit* end) noexcept {
    if constexpr (kUtf8) {
      return FindSpecial(p, end);
    } else {
      return FindSpecialUnit(p, end);
    }
  }

  const Unit* const begin_;
  const Unit* p_;
  const Unit* const end_;
  std::size_t depth_ = 0;  // open containers
  // Bit d tells whether the container at depth d + 1 is an object; each
  // word is written (by `Open`) before it is read.
  std::uint64_t open_[kJsonMaxDepth / 64];
  Text key_;                  // reused for every key
  bool decoded_nul_ = false;  // a \u0000 escape was decoded
  UnescapePath unescape_ = UnescapePath::kBest;
  JsonRefusal refusal_;
};

template <typename Unit>
template <typename Handler>
bool JsonLexer<Unit>::Read(Handler& handler) {
  SkipSpace();
  for (;;) {
    // A value starts here.
    if (p_ == end_) return RefuseAt(p_, "a value");
    if (depth_ >= kJsonMaxDepth) {
      return RefuseAt(p_, "a value nested at most 1024 levels deep");
    }
    switch (U(*p_)) {
      case '{':
      case '[': {
        // An object or an array opens.
        const bool object = *p_ == '{';
        const std::uint32_t closer = object ? 0x7Du : 0x5Du;  // '}' or ']'
        ++p_;
        Open(object);
        if (object) {
          handler.BeginObject();
        } else {
          handler.BeginArray();
        }
        SkipSpace();
        if (p_ != end_ && U(*p_) == closer) {
          ++p_;
          --depth_;
          handler.End();
          break;
        }
        if (object && !ReadKey(handler)) return false;
        continue;
      }
      case '"': {
        bool room_for_rest = false;
        Text* const sink = handler.StringSink(room_for_rest);
        decoded_nul_ = false;
        if (!ReadString(sink, room_for_rest)) return false;
        handler.String(decoded_nul_);
        break;
      }
      case 't':
        if (!ReadLiteral("true", 4)) return false;
        handler.Bool(true);
        break;
      case 'f':
        if (!ReadLiteral("false", 5)) return false;
        handler.Bool(false);
        break;
      case 'n':
        if (!ReadLiteral("null", 4)) return false;
        handler.Null();
        break;
      default:
        if (!ReadNumber(handler)) return false;
        break;
    }
    // A value ended: close containers until one goes on with a comma.
    for (;;) {
      SkipSpace();
      if (depth_ == 0) {
        return p_ == end_ || RefuseAt(p_, "the end of the text");
      }
      const bool object = InObject();
      if (p_ != end_) {
        const std::uint32_t c = U(*p_);
        if (c == ',') {
          ++p_;
          SkipSpace();
          if (object && !ReadKey(handler)) return false;
          break;
        }
        if (c == (object ? '}' : ']')) {
          ++p_;
          --depth_;
          handler.End();
          continue;
        }
      }
      return RefuseAt(p_, object ? "',' or '}'" : "',' or ']'");
    }
  }
}

template <typename Unit>
template <typename Handler>
bool JsonLexer<Unit>::ReadKey(Handler& handler) {
  if (p_ == end_ || *p_ != '"') return RefuseAt(p_, "a member name");
  // A key without escapes (nearly every one) is handed over where it lies.
  // Keys are short: one load of 16 bytes (16 UTF-8 bytes, 8 UTF-16 units)
  // finds the end of most of them, the kinds' keys of up to 7 units among
  // them.
  const Unit* const start = p_ + 1;
  const Unit* q = start;
#if QUARN_HAVE_SSE2
  constexpr std::ptrdiff_t kBlock = 16 / sizeof(Unit);
  if (end_ - q >= kBlock) {
    unsigned stops;
    if constexpr (kUtf8) {
      stops = DecodeStops16(q);
    } else {
      // Two mask bits per unit.
      stops =
          SpecialUnitMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
    }
    q = stops != 0 ? q + LowestBit(stops) / sizeof(Unit)
                   : FindRunEnd(q + kBlock, end_);
  } else {
    while (q != end_ && !IsSpecialKeyUnit(U(*q))) ++q;
  }
#else
  q = FindRunEnd(q, end_);
#endif
  View key;
  if (q != end_ && *q == '"') {
    if constexpr (kUtf8) {
      if (!IsAscii(start, static_cast<std::size_t>(q - start))) {
        const char* bad = FindIllFormedUtf8(start, q);
        if (bad != q) return RefuseAt(bad, "well-formed UTF-8");
      }
    }
    key = View(start, static_cast<std::size_t>(q - start));
    p_ = q + 1;
  } else {
    key_.clear();
    if (!ReadString(&key_)) return false;
    key = key_;
  }
  SkipSpace();
  if (p_ == end_ || *p_ != ':') return RefuseAt(p_, "':'");
  ++p_;
  SkipSpace();
  handler.Key(key);
  return true;
}

template <typename Unit>
bool JsonLexer<Unit>::ReadLiteral(const char* word, std::size_t size) noexcept {
  for (std::size_t i = 0; i < size; ++i, ++p_) {
    if (p_ == end_ || U(*p_) != static_cast<unsigned char>(word[i])) {
      return RefuseAt(p_, size == 4 && word[0] == 't'   ? "the literal true"
                          : size == 4 && word[0] == 'n' ? "the literal null"
                                                        : "the literal false");
    }
  }
  return true;
}

template <typename Unit>
template <typename Handler>
bool JsonLexer<Unit>::ReadNumber(Handler& handler) {
  const Unit* const start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_ || !IsDigit(U(*p_))) {
    return RefuseAt(p_, negative ? "a digit" : "a value");
  }
  const Unit* const digits = p_;
  std::uint64_t value = 0;  // exact up to 19 digits, then unused
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ != end_ && IsDigit(U(*p_))) {
      value = value * 10 + (U(*p_) - '0');
      ++p_;
    }
  }
  const std::ptrdiff_t count = p_ - digits;
  if (p_ != end_ && (*p_ == '.' || (U(*p_) | 0x20) == 'e')) {
    double result;
    if (!ReadFraction(start, negative, value, count, result)) return false;
    handler.Double(result);
    return true;
  }
  if (count >= 20) {
    // 20 digits fit below 2^64 up to 18446744073709551615; more never do.
    constexpr std::uint64_t kMax = ~std::uint64_t{0};
    std::uint64_t head = 0;
    for (const Unit* d = digits; d != digits + 19; ++d) {
      head = head * 10 + (U(*d) - '0');
    }
    const std::uint32_t last = U(digits[19]) - '0';
    if (count > 20 || head > (kMax - last) / 10) {
      return RefuseAt(start, "an integer from -2^63 to 2^64-1");
    }
    value = head * 10 + last;
  }
  constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
  if (negative) {
    if (value > kSignBit) {
      return RefuseAt(start, "an integer from -2^63 to 2^64-1");
    }
    // -2^63 included: the negation wraps to the value itself.
    const std::uint64_t negated = ~value + 1;
    handler.Integer(static_cast<long long>(negated));
  } else if (value < kSignBit) {
    handler.Integer(static_cast<long long>(value));
  } else {
    handler.Double(static_cast<double>(value));
  }
  return true;
}

template <typename Unit>
bool JsonLexer<Unit>::ReadFraction(const Unit* start, bool negative,
                                   std::uint64_t mantissa,
                                   std::ptrdiff_t integer_digits,
                                   double& value) {
  // The significant digits start at the first nonzero one (an integer part
  // of zero is "0" alone); `mantissa` holds them exactly while there are at
  // most 19.
  const bool zero_integer = integer_digits == 1 && p_[-1] == '0';
  std::ptrdiff_t significant = zero_integer ? 0 : integer_digits;
  std::int64_t exponent = 0;  // of ten, to scale `mantissa` by
  // The power of ten of the leading nonzero digit, for a result out of
  // range. The written exponent saturates at 10^18, beyond the digits any
  // text can hold, so that adding it keeps the sign of the true power.
  std::int64_t leading =
      zero_integer ? 0 : static_cast<std::int64_t>(integer_digits) - 1;
  if (*p_ == '.') {
    ++p_;
    const Unit* const fraction = p_;
    while (p_ != end_ && IsDigit(U(*p_))) {
      const std::uint32_t digit = U(*p_) - '0';
      if (significant != 0 || digit != 0) {
        if (significant == 0) {
          leading = -static_cast<std::int64_t>(p_ - fraction) - 1;
        }
        ++significant;
        mantissa = mantissa * 10 + digit;
      }
      ++p_;
    }
    if (p_ == fraction) return RefuseAt(p_, "a digit");
    exponent = -static_cast<std::int64_t>(p_ - fraction);
  }
  if (p_ != end_ && (U(*p_) | 0x20) == 'e') {
    ++p_;
    const bool below = p_ != end_ && *p_ == '-';
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    const Unit* const power = p_;
    constexpr std::int64_t kSaturated = 100000000000000000;  // 10^17
    std::int64_t written = 0;
    while (p_ != end_ && IsDigit(U(*p_))) {
      if (written < kSaturated) written = written * 10 + (U(*p_) - '0');
      ++p_;
    }
    if (p_ == power) return RefuseAt(p_, "a digit");
    exponent += below ? -written : written;
    leading += below ? -written : written;
  }
  if (significant == 0) {
    // Zero digits: a zero of the number's sign, whatever the exponent.
    value = negative ? -0.0 : 0.0;
    return true;
  }
#if FLT_EVAL_METHOD == 0
  // Where the digits and the power of ten are both exact doubles, one
  // multiplication or division gives the nearest double to their product.
  // Measured on 1 MB arrays: without this, short doubles ("0.5") read in
  // 1.33 times the time; doubles of 17 digits, which never take it, read
  // about 5 % faster.
  constexpr std::uint64_t kExactMantissa = std::uint64_t{1} << 53;
  static constexpr double kPowers[] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (significant <= 19 && mantissa <= kExactMantissa && exponent >= -22 &&
      exponent <= 22) {
    double result = static_cast<double>(mantissa);
    result =
        exponent < 0 ? result / kPowers[-exponent] : result * kPowers[exponent];
    value = negative ? -result : result;
    return true;
  }
#endif
  std::from_chars_result read;
  if constexpr (kUtf8) {
    read = std::from_chars(start, p_, value);
    if (read.ec == std::errc() && read.ptr != p_)
      read.ec = std::errc::invalid_argument;
  } else {
    // The number's units are ASCII: narrowed, on the stack when short.
    const std::size_t size = static_cast<std::size_t>(p_ - start);
    char small[64];
    std::string large;
    char* narrow = small;
    if (size > sizeof small) {
      large.resize(size);
      narrow = &large[0];
    }
    for (std::size_t i = 0; i < size; ++i) {
      narrow[i] = static_cast<char>(start[i]);
    }
    read = std::from_chars(narrow, narrow + size, value);
    if (read.ec == std::errc() && read.ptr != narrow + size) {
      read.ec = std::errc::invalid_argument;
    }
  }
  if (read.ec == std::errc()) return true;
  if (read.ec == std::errc::result_out_of_range && leading < 0) {
    value = negative ? -0.0 : 0.0;  // too small for a double
    return true;
  }
  return RefuseAt(start, "a number within the range of a double");
}

template <typename Unit>
const Unit* JsonLexer<Unit>::ClosingQuote(const Unit* q,
                                          const Unit* end) noexcept {
  // The first quote with no backslash just before it: no backslash escapes
  // it, so the string ends there or before (a quote after an escaped
  // backslash, which does close it, is passed over: the room is then only
  // larger).
  bool after_backslash = false;
#if QUARN_HAVE_SSE2
  while (end - q >= 16) {
    const unsigned quotes = UnitsEqual16(q, '"');
    const unsigned backslashes = UnitsEqual16(q, '\\');
    const unsigned closing =
        quotes & ~(backslashes << 1 | (after_backslash ? 1u : 0u));
    if (closing != 0) return q + LowestBit(closing);
    after_backslash = (backslashes & 0x8000u) != 0;
    q += 16;
  }
#endif
  for (; q != end; ++q) {
    if (*q == '"' && !after_backslash) return q;
    after_backslash = *q == '\\';
  }
  return q;
}

template <typename Unit>
bool JsonLexer<Unit>::ReadString(Text* sink, bool room_for_rest) {
  const Unit* const first = p_ + 1;
  const Unit* q = FindRunEnd(first, end_);
  if (q != end_ && *q == '"') {
    // No escape: one copy at the exact size, once checked.
    if constexpr (kUtf8) {
      if (!IsAscii(first, static_cast<std::size_t>(q - first))) {
        const char* bad = FindIllFormedUtf8(first, q);
        if (bad != q) return RefuseAt(bad, "well-formed UTF-8");
      }
    }
    if (sink != nullptr) sink->append(first, q);
    p_ = q + 1;
    return true;
  }
  if (sink == nullptr) return SkipString(first, q);
  if constexpr (kUtf8) {
    if (!IsAscii(first, static_cast<std::size_t>(q - first))) {
      const char* bad = FindIllFormedUtf8(first, q);
      if (bad != q) return RefuseAt(bad, "well-formed UTF-8");
    }
  }
  // Decoded into room for the raw units, which the text never exceeds, and
  // 16 more for the units stored whole past the end of a run.
  // With `room_for_rest`, a short string is still measured (its closing
  // quote found among the next units), and only a longer one takes the rest.
  // A string in a text short enough for the stack is not measured at all.
  std::size_t room = static_cast<std::size_t>(end_ - first);
  if (room > kStackUnits) {
    const Unit* const window =
        room_for_rest && end_ - q > kMeasuredUnits ? q + kMeasuredUnits : end_;
    const Unit* const close = ClosingQuote(q, window);
    room = static_cast<std::size_t>((close == window ? end_ : close) - first);
  }
  if (room <= kStackUnits) {
    // On the stack, then one copy at the exact size: no room filled before
    // it is written, and none left over to give back. (Long strings, a
    // block at a time from the stack, measured no faster, and slower where
    // their pages are new.)
    Unit units[kStackUnits + 16];
    std::memcpy(units, first,
                static_cast<std::size_t>(q - first) * sizeof(Unit));
    Unit* out = units + (q - first);
    if (!DecodeRest<true>(q, out)) return false;
    sink->append(units, static_cast<std::size_t>(out - units));
    return true;
  }
  // The room is not filled first: the decoding writes each unit it keeps.
  bool read = false;
  AppendWritten(*sink, room + 16, [&](Unit* start, std::size_t) noexcept {
    std::memcpy(start, first,
                static_cast<std::size_t>(q - first) * sizeof(Unit));
    Unit* out = start + (q - first);
    read = DecodeRest<true>(q, out);
    return static_cast<std::size_t>(out - start);
  });
  if (!read) return false;
  if (sink->capacity() > 64 && sink->size() <= sink->capacity() / 2) {
    // Escapes took more than half the room: the text keeps only its own.
    Text exact(sink->data(), sink->size());
    sink->swap(exact);
  }
  return true;
}

template <typename Unit>
bool JsonLexer<Unit>::SkipString(const Unit* run, const Unit* q) {
  if constexpr (kUtf8) {
    if (!IsAscii(run, static_cast<std::size_t>(q - run))) {
      const char* bad = FindIllFormedUtf8(run, q);
      if (bad != q) return RefuseAt(bad, "well-formed UTF-8");
    }
  }
  Unit* unused = nullptr;
  return DecodeRest<false>(q, unused);
}

template <typename Unit>
template <bool kWrite>
inline int JsonLexer<Unit>::DecodeSpecial(const Unit*& p, Unit*& out) {
  const std::uint32_t c = U(*p);
  if (c == '\\') {
    // The short escapes here, the rest in ReadEscape.
    const std::uint32_t letter = end_ - p >= 2 ? U(p[1]) : 0x80;
    if (letter < 0x80 && kJsonEscapes.unit[letter] != 0) {
      if (kWrite) *out++ = static_cast<Unit>(kJsonEscapes.unit[letter]);
      p += 2;
      return kGoOn;
    }
    return ReadEscape(p, kWrite ? &out : nullptr) ? kGoOn : kRefused;
  }
  if (c == '"') {
    p_ = p + 1;
    return kClosed;
  }
  if (c < 0x20) {
    (void)RefuseAt(p, "a control character escaped");
    return kRefused;
  }
  if constexpr (kUtf8) {
    if (c < 0x80) {
      if (kWrite) *out++ = *p;
      ++p;
      return kGoOn;
    }
    // Checked and copied up to the next special byte.
    const char* const stop = FindSpecial(p, end_);
    const char* const bad = FindIllFormedUtf8(p, stop);
    if (bad != stop) {
      (void)RefuseAt(bad, "well-formed UTF-8");
      return kRefused;
    }
    if (kWrite) {
      std::memcpy(out, p, static_cast<std::size_t>(stop - p));
      out += stop - p;
    }
    p = stop;
  } else if ((c & 0xF800) != 0xD800) {
    if (kWrite) *out++ = *p;
    ++p;
  } else if (c < 0xDC00 && end_ - p >= 2 && (U(p[1]) & 0xFC00) == 0xDC00) {
    // A surrogate pair stands as it is, an unpaired surrogate for U+FFFD.
    if (kWrite) {
      out[0] = p[0];
      out[1] = p[1];
      out += 2;
    }
    p += 2;
  } else {
    if (kWrite) *out++ = static_cast<Unit>(0xFFFD);
    ++p;
  }
  return kGoOn;
}

template <typename Unit>
template <bool kWrite>
bool JsonLexer<Unit>::DecodeRest(const Unit* p, Unit*& out_end) {
  // Kept in a local, so that it may stay in a register.
  Unit* out = out_end;
  struct WriteBack {
    Unit*& to;
    Unit*& from;
    ~WriteBack() { to = from; }
  } write_back{out_end, out};
#if QUARN_HAVE_SSE2
  // Blocks of 16 units: the stops of a block found at once and taken in
  // order, each run before one copied as 16 units stored whole (what a store
  // puts past its run, the next run or unit overwrites; the room has 16
  // units to spare). Escapes, which come in every order, are then told
  // apart by a table, and only the end of a block is a branch that the
  // text decides.
#if QUARN_HAVE_X86_TARGETS
  // Where the block kernel may take the next blocks of UTF-16 text
  // (json_unescape_x86.h): from the start of a block on, up to one it
  // leaves, which the loop below then takes.
  [[maybe_unused]] const Unit* kernel_from =
      unescape_ != UnescapePath::kPlain ? p : end_;
  [[maybe_unused]] std::ptrdiff_t kernel_pause = kKernelPause;
#endif
  while (end_ - p >= 32) {
#if QUARN_HAVE_X86_TARGETS
    if constexpr (!kUtf8 && kWrite) {
      if (p >= kernel_from && end_ - p >= kKernelUnits) {
        const UtfProgress done =
            UnescapeBlocksOn(unescape_, reinterpret_cast<const Utf16Unit*>(p),
                             static_cast<std::uint64_t>(end_ - p),
                             reinterpret_cast<Utf16Unit*>(out));
        p += done.read;
        out += done.written;
        if (done.read == 0) {
          kernel_from = p + kernel_pause;
          if (kernel_pause < kKernelLongestPause) kernel_pause *= 2;
        }
        if (end_ - p < 32) break;
      }
    }
#endif
    const Unit* const block = p;
    unsigned stops = DecodeStops16(block);
    while (stops != 0) {
      const Unit* const at = block + LowestBit(stops);
      if (kWrite) {
        Copy16(p, out);
        out += at - p;
      }
      p = at;
      const int result = DecodeSpecial<kWrite>(p, out);
      if (result != kGoOn) return result == kClosed;
      if (p - block >= 16) break;
      stops &= ~0u << (p - block);
    }
    if (p - block < 16) {
      if (kWrite) {
        Copy16(p, out);
        out += block + 16 - p;
      }
      p = block + 16;
    }
  }
#endif
  for (;;) {
    if (p == end_) return RefuseAt(p, "the closing quote");
    const std::uint32_t c = U(*p);
    const bool plain =
        kUtf8 ? !IsSpecial(static_cast<unsigned char>(c)) && c < 0x80
              : !IsSpecialUnit(c);
    if (plain) {
      if (kWrite) *out++ = *p;
      ++p;
      continue;
    }
    const int result = DecodeSpecial<kWrite>(p, out);
    if (result != kGoOn) return result == kClosed;
  }
}

template <typename Unit>
bool JsonLexer<Unit>::ReadEscape(const Unit*& q, Unit** out) {
  if (end_ - q < 2) return RefuseAt(q, "an escape");
  const std::uint32_t letter = U(q[1]);
  if (letter < 0x80 && kJsonEscapes.unit[letter] != 0) {
    if (out != nullptr)
      *(*out)++ = static_cast<Unit>(kJsonEscapes.unit[letter]);
    q += 2;
    return true;
  }
  if (letter != 'u') {
    return RefuseAt(q, "an escape: \\\" \\\\ \\/ \\b \\f \\n \\r \\t or \\u");
  }
  // Reads the four hex digits of the \u escape at `at`, or gives -1.
  const auto hex4 = [this](const Unit* at) noexcept -> long {
    if (end_ - at < 6 || at[0] != '\\' || at[1] != 'u') return -1;
    long code = 0;
    for (int i = 2; i < 6; ++i) {
      const int digit = HexDigitValue(U(at[i]));
      if (digit < 0) return -1;
      code = code << 4 | digit;
    }
    return code;
  };
  long code = hex4(q);
  if (code < 0) return RefuseAt(q, "four hex digits after \\u");
  std::size_t length = 6;
  if ((code & 0xF800) == 0xD800) {
    const long low = hex4(q + 6);
    if (code >= 0xDC00 || low < 0xDC00 || low > 0xDFFF) {
      return RefuseAt(q, "a surrogate pair of \\u escapes, high then low");
    }
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    length = 12;
  }
  q += length;
  if (out == nullptr) return true;
  if (code == 0) decoded_nul_ = true;
  const auto c = static_cast<std::uint32_t>(code);
  Unit*& o = *out;
  if constexpr (kUtf8) {
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (c >> 18));
      *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  } else if (c < 0x10000) {
    *o++ = static_cast<Unit>(c);
  } else {
    *o++ = static_cast<Unit>(0xD800 + ((c - 0x10000) >> 10));
    *o++ = static_cast<Unit>(0xDC00 + (c & 0x3FF));
  }
  return true;
}

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_JSON_LEXER_H_
