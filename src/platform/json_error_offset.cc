// The scan that places a JSON reader failure. It checks, in the order the
// reader does, that the text holds no NUL byte, that it is well-formed
// UTF-8, and then the grammar in one pass with an explicit stack of open
// containers, so no text can make it recurse.

#include "src/platform/json_error_offset.h"

#include <bitset>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace quarn {
namespace internal {
namespace {

// The deepest level a value may sit at; the outermost value is level 1.
constexpr std::size_t kMaxDepth = 1024;

bool IsDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

int HexValue(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns the number of bytes before the first ill-formed UTF-8 sequence,
// or `length` when there is none (the Unicode Standard's table of
// well-formed byte sequences).
std::size_t ValidUtf8Prefix(const unsigned char* text,
                            std::size_t length) noexcept {
  std::size_t i = 0;
  while (i < length) {
    const unsigned char lead = text[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t trail;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the range of the first trailing byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (length - i <= trail) return i;
    for (std::size_t k = 1; k <= trail; ++k) {
      const unsigned char byte = text[i + k];
      if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) {
        return i;
      }
    }
    i += trail + 1;
  }
  return length;
}

class Scanner {
 public:
  Scanner(const unsigned char* text, std::size_t length) noexcept
      : begin_(text), p_(text), end_(text + length) {}

  // Returns true and sets `*offset` when the grammar fails somewhere.
  bool FindError(std::size_t* offset) noexcept {
    enum class Expect { kValue, kKey, kAfterValue };
    Expect expect = Expect::kValue;
    std::size_t depth = 0;  // open containers
    // Bit `d` tells whether the container at depth d + 1 is an object.
    std::bitset<kMaxDepth> is_object;
    for (;;) {
      SkipWhitespace();
      switch (expect) {
        case Expect::kValue: {
          if (p_ == end_ || depth + 1 > kMaxDepth) return Fail(offset);
          const unsigned char c = *p_;
          if (c == '{' || c == '[') {
            const bool object = c == '{';
            is_object[depth] = object;
            ++depth;
            ++p_;
            SkipWhitespace();
            if (p_ != end_ && *p_ == Closer(object)) {
              ++p_;
              --depth;
              expect = Expect::kAfterValue;
            } else {
              expect = object ? Expect::kKey : Expect::kValue;
            }
            continue;
          }
          if (!ScanScalar()) return Fail(offset);
          expect = Expect::kAfterValue;
          continue;
        }
        case Expect::kKey:
          if (p_ == end_ || *p_ != '"' || !ScanString()) return Fail(offset);
          SkipWhitespace();
          if (p_ == end_ || *p_ != ':') return Fail(offset);
          ++p_;
          expect = Expect::kValue;
          continue;
        case Expect::kAfterValue: {
          if (depth == 0) {
            if (p_ != end_) return Fail(offset);
            return false;
          }
          if (p_ == end_) return Fail(offset);
          const bool object = is_object[depth - 1];
          if (*p_ == ',') {
            ++p_;
            expect = object ? Expect::kKey : Expect::kValue;
          } else if (*p_ == Closer(object)) {
            ++p_;
            --depth;
          } else {
            return Fail(offset);
          }
          continue;
        }
      }
    }
  }

 private:
  static unsigned char Closer(bool object) noexcept {
    return static_cast<unsigned char>(object ? '}' : ']');
  }

  bool Fail(std::size_t* offset) const noexcept {
    *offset = static_cast<std::size_t>(p_ - begin_);
    return true;
  }

  void SkipWhitespace() noexcept {
    while (p_ != end_ &&
           (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
      ++p_;
    }
  }

  // Scans a string, literal or number at `p_`. On failure `p_` is left
  // where the failure is.
  bool ScanScalar() noexcept {
    switch (*p_) {
      case '"':
        return ScanString();
      case 't':
        return ScanLiteral("true", 4);
      case 'f':
        return ScanLiteral("false", 5);
      case 'n':
        return ScanLiteral("null", 4);
      default:
        return ScanNumber();
    }
  }

  bool ScanLiteral(const char* word, std::size_t size) noexcept {
    for (std::size_t i = 0; i < size; ++i, ++p_) {
      if (p_ == end_ || *p_ != static_cast<unsigned char>(word[i])) {
        return false;
      }
    }
    return true;
  }

  // Reads the four hex digits after "\u" at `at`, or returns -1.
  long ReadEscapedUnit(const unsigned char* at) const noexcept {
    if (end_ - at < 6 || at[0] != '\\' || at[1] != 'u') return -1;
    long unit = 0;
    for (int i = 2; i < 6; ++i) {
      const int digit = HexValue(at[i]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  // Scans a string from its opening quote; the text is known to be
  // well-formed UTF-8. On a bad escape `p_` is left at its backslash.
  bool ScanString() noexcept {
    ++p_;
    for (;;) {
      if (p_ == end_ || *p_ < 0x20) return false;
      const unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c != '\\') {
        ++p_;
        continue;
      }
      if (end_ - p_ < 2) return false;
      switch (p_[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          p_ += 2;
          continue;
        case 'u':
          break;
        default:
          return false;
      }
      const long unit = ReadEscapedUnit(p_);
      if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high surrogate stands only in front of an escaped low one.
        const long low = ReadEscapedUnit(p_ + 6);
        if (low < 0xDC00 || low > 0xDFFF) return false;
        p_ += 12;
      } else {
        p_ += 6;
      }
    }
  }

  // Scans a number. A malformed one leaves `p_` at the first byte that
  // does not fit; one out of range leaves it at the number's first byte.
  bool ScanNumber() noexcept {
    const unsigned char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !IsDigit(*p_)) return false;
    const unsigned char* digits = p_;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && IsDigit(*p_)) ++p_;
    }
    const unsigned char* digits_end = p_;
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !IsDigit(*p_)) return false;
      while (p_ != end_ && IsDigit(*p_)) ++p_;
      integer = false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !IsDigit(*p_)) return false;
      while (p_ != end_ && IsDigit(*p_)) ++p_;
      integer = false;
    }
    const bool in_range = integer ? IntegerInRange(digits, digits_end, negative)
                                  : DoubleInRange(start, p_);
    if (!in_range) p_ = start;
    return in_range;
  }

  // Integers from -2^63 to 2^64 - 1 are read (those from 2^63 on as
  // doubles); JSON integers have no leading zeros, so the digit count
  // orders them.
  static bool IntegerInRange(const unsigned char* digits,
                             const unsigned char* end, bool negative) noexcept {
    const char* limit =
        negative ? "9223372036854775808" : "18446744073709551615";
    const std::size_t count = static_cast<std::size_t>(end - digits);
    const std::size_t limit_count = std::strlen(limit);
    if (count != limit_count) return count < limit_count;
    return std::memcmp(digits, limit, count) <= 0;
  }

  // A number with a fraction or an exponent is read unless its magnitude
  // is too large for a double; one too small becomes zero.
  static bool DoubleInRange(const unsigned char* start,
                            const unsigned char* end) noexcept {
    double value = 0;
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(end);
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec != std::errc::result_out_of_range) return true;
    return DecimalExponent(first, last) < 0;
  }

  // The power of ten of the leading nonzero digit of the number in
  // [first, last), its exponent included, kept within +-10^6 (the number is
  // known not to be zero, or it would not be out of range).
  static long DecimalExponent(const char* first, const char* last) noexcept {
    const char* p = first;
    if (*p == '-') ++p;
    long power = 0;
    bool found = false;
    for (; p != last && IsDigit(static_cast<unsigned char>(*p)); ++p) {
      if (!found && *p != '0') {
        found = true;
        power = 0;
      } else if (found) {
        ++power;
      }
    }
    if (p != last && *p == '.') {
      long position = 0;
      for (++p; p != last && IsDigit(static_cast<unsigned char>(*p)); ++p) {
        ++position;
        if (!found && *p != '0') {
          found = true;
          power = -position;
        }
      }
    }
    long exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
      ++p;
      const bool minus = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      for (; p != last; ++p) {
        if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
      }
      if (minus) exponent = -exponent;
    }
    return power + exponent;
  }

  const unsigned char* const begin_;
  const unsigned char* p_;
  const unsigned char* const end_;
};

}  // namespace

bool FindJsonError(const char* text, std::size_t length,
                   std::size_t* offset) noexcept {
  if (text == nullptr) {
    *offset = 0;
    return true;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if (const void* nul = std::memchr(text, 0, length)) {
    *offset = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    return true;
  }
  const std::size_t valid = ValidUtf8Prefix(bytes, length);
  if (valid != length) {
    *offset = valid;
    return true;
  }
  return Scanner(bytes, length).FindError(offset);
}

}  // namespace internal
}  // namespace quarn
