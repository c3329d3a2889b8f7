// The JSON reader: simdjson's DOM parser checks the text (RFC 8259 grammar,
// UTF-8, depth at most 1024) and produces its own tape, which is then copied
// into a `Dom`. A parser is made for each call, so no state is shared.
//
// Numbers, as simdjson classifies them: a number without fraction or exponent
// in [-2^63, 2^63) is an integer node ("-0" is the integer 0); one in
// [2^63, 2^64) becomes the nearest double; an integer outside both ranges,
// and any number whose magnitude overflows a double (1e400), is rejected.
// "-0.0" is the double -0.0; underflowing numbers (1e-400) become 0.0.
//
// Most texts are first read by a direct reader that builds the `Dom` as it
// goes, with no tape and no parser buffers (which take 12 bytes or more per
// byte of text). It knows only a strict part of the grammar: objects,
// arrays, strings, integers of up to 18 digits, numbers with a fraction or
// an exponent whose nearest double is a normal number (or zero, from zero
// digits), true, false and null, within the depth limit. Whatever falls
// outside that part (a longer integer, "-0" and every other negative zero,
// a fraction or exponent that overflows, underflows, gives a subnormal
// double, has more than 19 significant digits or an exponent of more than
// 4 digits, a \u escape of a lone surrogate, and every error) makes it give
// up, and simdjson reads the text from the start instead. Since everything
// the direct reader accepts is valid JSON that simdjson reads into the same
// tree (both take the nearest double to a decimal number), the results, and
// the error texts, are simdjson's.
//
// Both paths feed one `TreeBuilder`, which sizes every container by what it
// holds and keeps the open containers on the heap: neither path recurses,
// so reading needs the same small stack at any depth.
//
// simdjson reports a failed allocation as an error code; it is thrown here
// as std::bad_alloc, as every other allocation failure is, so that a text is
// never called invalid for want of memory.

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "quarn/dom.h"
#include "src/platform/dom_internal.h"
#include "src/platform/json_scan.h"

namespace quarn {

namespace {

using internal::TreeBuilder;

// The depth limit both paths share (simdjson's default): a value inside
// this many containers is one level too deep.
constexpr std::size_t kMaxDepth = 1024;

// Feeds the tree simdjson parsed, from `root` down, to `builder`. The open
// arrays and objects wait on a stack on the heap.
void Build(simdjson::dom::element root, TreeBuilder& builder) {
  using simdjson::dom::element_type;
  struct Level {
    bool object;
    simdjson::dom::array::iterator item, items_end;
    simdjson::dom::object::iterator member, members_end;
  };
  std::vector<Level> open;
  // Hands `element` to the builder: a scalar whole, a container opened.
  auto start = [&open, &builder](simdjson::dom::element element) {
    switch (element.type()) {
      case element_type::ARRAY: {
        const simdjson::dom::array array = element.get_array().value_unsafe();
        open.push_back(Level{false, array.begin(), array.end(), {}, {}});
        builder.BeginArray();
        break;
      }
      case element_type::OBJECT: {
        const simdjson::dom::object object =
            element.get_object().value_unsafe();
        open.push_back(Level{true, {}, {}, object.begin(), object.end()});
        builder.BeginObject();
        break;
      }
      case element_type::INT64:
        builder.Value(
            Dom(static_cast<long long>(element.get_int64().value_unsafe())));
        break;
      case element_type::UINT64:
        // Only values above INT64_MAX are classified as unsigned.
        builder.Value(
            Dom(static_cast<double>(element.get_uint64().value_unsafe())));
        break;
      case element_type::DOUBLE:
        builder.Value(Dom(element.get_double().value_unsafe()));
        break;
      case element_type::STRING:
        builder.Value(Dom(std::string(element.get_string().value_unsafe())));
        break;
      case element_type::BOOL:
        builder.Value(Dom(element.get_bool().value_unsafe()));
        break;
      case element_type::NULL_VALUE:
        builder.Value(Dom());
        break;
    }
  };
  start(root);
  while (!open.empty()) {
    Level& level = open.back();
    if (!level.object) {
      if (level.item == level.items_end) {
        open.pop_back();
        builder.End();
        continue;
      }
      const simdjson::dom::element item = *level.item;
      ++level.item;
      start(item);  // may grow `open`: `level` is not used after it
    } else {
      if (level.member == level.members_end) {
        open.pop_back();
        builder.End();
        continue;
      }
      const simdjson::dom::key_value_pair member = *level.member;
      ++level.member;
      builder.Key(member.key);
      start(member.value);
    }
  }
}

using internal::FindSpecial;
using internal::IsAscii;

constexpr bool IsSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Appends `c`, a code point, to `out` as UTF-8.
void AppendUtf8(std::uint32_t c, std::string& out) {
  char bytes[4];
  std::size_t n;
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  out.append(bytes, n);
}

// Reads the part of the grammar described at the top of this file straight
// into a `TreeBuilder`, in one loop over the text. Returns false to give up,
// leaving the builder in an unspecified state, which the caller discards.
class DirectReader {
 public:
  DirectReader(const char* text, std::size_t length) noexcept
      : p_(text), end_(text + length) {}

  [[nodiscard]] bool Read(TreeBuilder& builder) {
    SkipSpace();
    for (;;) {
      // A value starts here.
      if (builder.depth() >= kMaxDepth || p_ == end_) return false;
      switch (*p_) {
        case '{':
          ++p_;
          builder.BeginObject();
          SkipSpace();
          if (p_ != end_ && *p_ == '}') {
            ++p_;
            builder.End();
            break;
          }
          if (!ReadKey(builder)) return false;
          continue;
        case '[':
          ++p_;
          builder.BeginArray();
          SkipSpace();
          if (p_ != end_ && *p_ == ']') {
            ++p_;
            builder.End();
            break;
          }
          continue;
        case '"': {
          std::string text;
          if (!ReadString(text)) return false;
          builder.Value(Dom(std::move(text)));
          break;
        }
        case 't':
          if (!ReadLiteral("true", 4)) return false;
          builder.Value(Dom(true));
          break;
        case 'f':
          if (!ReadLiteral("false", 5)) return false;
          builder.Value(Dom(false));
          break;
        case 'n':
          if (!ReadLiteral("null", 4)) return false;
          builder.Value(Dom());
          break;
        default:
          if (!ReadNumber(builder)) return false;
          break;
      }
      // A value ended: close containers until one goes on with a comma.
      for (;;) {
        SkipSpace();
        if (builder.depth() == 0) return p_ == end_;
        if (p_ == end_) return false;
        const char c = *p_++;
        const bool object = builder.InObject();
        if (c == (object ? '}' : ']')) {
          builder.End();
          continue;
        }
        if (c != ',') return false;
        SkipSpace();
        if (object && !ReadKey(builder)) return false;
        break;
      }
    }
  }

 private:
  void SkipSpace() noexcept {
    while (p_ != end_ && IsSpace(*p_)) ++p_;
  }

  // True when the text ends here or goes on with what may follow a value.
  bool AtValueEnd() const noexcept {
    return p_ == end_ || IsSpace(*p_) || *p_ == ',' || *p_ == ']' || *p_ == '}';
  }

  // A member's key, its colon and the space before its value.
  [[nodiscard]] bool ReadKey(TreeBuilder& builder) {
    if (p_ == end_ || *p_ != '"' || !ReadString(key_)) return false;
    SkipSpace();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    SkipSpace();
    builder.Key(key_);
    return true;
  }

  [[nodiscard]] bool ReadLiteral(const char* word, std::size_t size) noexcept {
    if (static_cast<std::size_t>(end_ - p_) < size ||
        std::memcmp(p_, word, size) != 0) {
      return false;
    }
    p_ += size;
    return AtValueEnd();
  }

  // A number. One without fraction or exponent becomes an integer node when
  // it has 1 to 18 digits, which always fit in 64 bits; "-0" and longer
  // integers are left to simdjson. One with a fraction or an exponent
  // becomes a double node, the nearest double (as simdjson's is), when that
  // is a normal number, or zero read from zero digits; the rest (a result
  // that overflows, underflows or is subnormal, a negative zero, more than
  // 19 significant digits, an exponent of more than 4 digits) is left to
  // simdjson, as is anything outside the grammar.
  [[nodiscard]] bool ReadNumber(TreeBuilder& builder) {
    const char* const start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* const digits = p_;
    std::uint64_t value = 0;  // wraps past 19 digits, then unused
    while (p_ != end_ && IsDigit(*p_)) {
      value = value * 10 + static_cast<std::uint64_t>(*p_ - '0');
      ++p_;
    }
    const std::ptrdiff_t count = p_ - digits;
    if (count == 0 || (*digits == '0' && count > 1)) return false;
    if (p_ != end_ && (*p_ == '.' || (*p_ | 0x20) == 'e')) {
      return ReadDouble(start, count, value, builder);
    }
    if (count > 18 || (*digits == '0' && negative) || !AtValueEnd()) {
      return false;
    }
    const auto magnitude = static_cast<long long>(value);
    builder.Value(Dom(negative ? -magnitude : magnitude));
    return true;
  }

  // The fraction and exponent of the number at `start`, whose integer part
  // of `integer_digits` digits, of value `mantissa`, ends at `p_`; see
  // ReadNumber.
  [[nodiscard]] bool ReadDouble(const char* start,
                                std::ptrdiff_t integer_digits,
                                std::uint64_t mantissa, TreeBuilder& builder) {
    const bool negative = *start == '-';
    // The significant digits start at the first nonzero one (an integer part
    // of zero is "0" alone); `mantissa` holds them all, and does not wrap
    // while there are at most 19. Past that it may wrap, even to 0, and is
    // not used.
    const bool zero_integer = integer_digits == 1 && p_[-1] == '0';
    std::ptrdiff_t significant = zero_integer ? 0 : integer_digits;
    std::ptrdiff_t exponent = 0;  // of ten, to scale `mantissa` by
    if (*p_ == '.') {
      ++p_;
      const char* const fraction = p_;
      while (p_ != end_ && IsDigit(*p_)) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p_ - '0');
        if (significant != 0 || *p_ != '0') ++significant;
        ++p_;
      }
      if (p_ == fraction) return false;
      exponent = -(p_ - fraction);
    }
    if (p_ != end_ && (*p_ | 0x20) == 'e') {
      ++p_;
      const bool below = p_ != end_ && *p_ == '-';
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const char* const power = p_;
      std::ptrdiff_t written = 0;
      while (p_ != end_ && IsDigit(*p_)) {
        written = written * 10 + (*p_ - '0');
        ++p_;
        if (p_ - power > 4) return false;
      }
      if (p_ == power) return false;
      exponent += below ? -written : written;
    }
    if (significant > 19 || !AtValueEnd()) return false;
    if (significant == 0) {
      // Zero digits: exactly zero, whatever the exponent.
      if (negative) return false;
      builder.Value(Dom(0.0));
      return true;
    }
#if FLT_EVAL_METHOD == 0
    // Where the digits and the power of ten are both exact doubles, one
    // multiplication or division gives the nearest double to their product.
    constexpr std::uint64_t kExactMantissa = std::uint64_t{1} << 53;
    static constexpr double kPowers[] = {
        1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (mantissa <= kExactMantissa && exponent >= -22 && exponent <= 22) {
      double result = static_cast<double>(mantissa);
      result = exponent < 0 ? result / kPowers[-exponent]
                            : result * kPowers[exponent];
      builder.Value(Dom(negative ? -result : result));
      return true;
    }
#endif
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    double result;
    const std::from_chars_result read = std::from_chars(start, p_, result);
    if (read.ec != std::errc() || read.ptr != p_ || !std::isnormal(result)) {
      return false;
    }
    builder.Value(Dom(result));
    return true;
#else
    // No correctly rounded conversion that ignores the locale: simdjson
    // reads the rest.
    static_cast<void>(builder);
    return false;
#endif
  }

  // Reads four hex digits at `q` into `c`.
  [[nodiscard]] bool ReadHex(const char* q, std::uint32_t& c) const noexcept {
    if (end_ - q < 4) return false;
    c = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = q[i];
      std::uint32_t digit;
      if (IsDigit(h)) {
        digit = static_cast<std::uint32_t>(h - '0');
      } else if ((h | 0x20) >= 'a' && (h | 0x20) <= 'f') {
        digit = static_cast<std::uint32_t>((h | 0x20) - 'a' + 10);
      } else {
        return false;
      }
      c = c << 4 | digit;
    }
    return true;
  }

  // Decodes the escape at `q` (its backslash), appends what it stands for
  // and moves `q` past it. A surrogate pair is one escape here; a lone
  // surrogate is left to simdjson.
  [[nodiscard]] bool DecodeEscape(const char*& q, std::string& out) {
    if (end_ - q < 2) return false;
    const char code = q[1];
    q += 2;
    char byte;
    switch (code) {
      case '"':
      case '\\':
      case '/':
        byte = code;
        break;
      case 'b':
        byte = '\b';
        break;
      case 'f':
        byte = '\f';
        break;
      case 'n':
        byte = '\n';
        break;
      case 'r':
        byte = '\r';
        break;
      case 't':
        byte = '\t';
        break;
      case 'u': {
        std::uint32_t c;
        if (!ReadHex(q, c)) return false;
        q += 4;
        if ((c & 0xF800) == 0xD800) {
          std::uint32_t low;
          if (c >= 0xDC00 || end_ - q < 2 || q[0] != '\\' || q[1] != 'u' ||
              !ReadHex(q + 2, low) || (low & 0xFC00) != 0xDC00) {
            return false;
          }
          q += 6;
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(c, out);
        return true;
      }
      default:
        return false;
    }
    out += byte;
    return true;
  }

  // Reads the string at `p_` (its opening quote) into `out`, replacing what
  // it held. The text's UTF-8 was checked as a whole before, so runs of
  // plain bytes are copied as they are; a string without escapes is one run,
  // copied once into exactly its room.
  [[nodiscard]] bool ReadString(std::string& out) {
    out.clear();
    const char* q = p_ + 1;
    for (;;) {
      const char* const run = q;
      q = FindSpecial(q, end_);
      out.append(run, q);
      if (q == end_ || static_cast<unsigned char>(*q) < 0x20) return false;
      if (*q == '"') break;
      if (!DecodeEscape(q, out)) return false;
    }
    p_ = q + 1;
    return true;
  }

  const char* p_;
  const char* const end_;
  std::string key_;  // reused for every key
};

bool Fail(std::string* error, const char* reason) {
  if (error != nullptr) *error = reason;
  return false;
}

}  // namespace

bool DomReaderJson::FromString(Dom& document, const char* text,
                               std::string* error) {
  if (text == nullptr) return Fail(error, "no text given");
  return FromString(document, text, std::strlen(text), error);
}

bool DomReaderJson::FromString(Dom& document, const char* text,
                               std::size_t length, std::string* error) {
  if (text == nullptr) return Fail(error, "no text given");
  // A raw NUL is never valid JSON; reject it outright rather than depend on
  // where in the text the parser would notice it.
  if (std::memchr(text, 0, length) != nullptr) {
    return Fail(error, "the text holds a NUL byte");
  }
  // The result replaces the document only at the end, whole, so a refusal
  // leaves it as it was (the text may even be a string inside it).
  auto deliver = [&document](Dom& result) {
    Dom old;
    internal::DomAccess::Relocate(document, old);
    internal::DomAccess::Relocate(result, document);
  };
  // The direct reader, on texts simdjson would take: valid UTF-8, within its
  // capacity.
  if (length <= simdjson::SIMDJSON_MAXSIZE_BYTES &&
      (IsAscii(text, length) || simdjson::validate_utf8(text, length))) {
    TreeBuilder builder;
    if (DirectReader(text, length).Read(builder)) {
      deliver(builder.root());
      return true;
    }
  }
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  // The text carries no padding, so let the parser copy it into a padded
  // buffer of its own.
  const simdjson::error_code code =
      parser.parse(text, length, /*realloc_if_needed=*/true).get(root);
  if (code == simdjson::MEMALLOC) throw std::bad_alloc();
  if (code != simdjson::SUCCESS) {
    return Fail(error, simdjson::error_message(code));
  }
  TreeBuilder builder;
  Build(root, builder);
  deliver(builder.root());
  return true;
}

}  // namespace quarn
