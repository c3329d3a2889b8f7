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
// arrays, strings, integers of up to 18 digits, true, false and null,
// nested at most kDirectDepth deep. Whatever falls outside that part (a
// number with a fraction or an exponent, a longer integer, "-0", a \u escape
// of a surrogate or of NUL, deeper nesting, and every error) makes it give
// up, and simdjson reads the text from the start instead. Since everything
// the direct reader accepts is valid JSON that simdjson reads into the same
// tree, the results, and the error texts, are simdjson's.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <simdjson.h>

#include "quarn/dom.h"
#include "src/platform/dom_internal.h"
#include "src/platform/json_scan.h"

namespace quarn {

namespace {

// Copies `element` into the null node `out`. The recursion is bounded by the
// parser's depth limit.
void Build(simdjson::dom::element element, Dom& out) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::ARRAY: {
      const simdjson::dom::array array = element.get_array().value_unsafe();
      // size() saturates for huge arrays; it is only a capacity hint.
      auto& target = internal::DomAccess::MakeArray(out, array.size());
      for (simdjson::dom::element child : array) {
        target.items.emplace_back();
        Build(child, target.items.back());
      }
      break;
    }
    case element_type::OBJECT: {
      const simdjson::dom::object object = element.get_object().value_unsafe();
      auto& target = internal::DomAccess::MakeObject(out, object.size());
      for (simdjson::dom::key_value_pair member : object) {
        Dom value;
        Build(member.value, value);
        // A repeated key replaces the earlier value in its first position.
        target.Set(std::string(member.key), std::move(value));
      }
      break;
    }
    case element_type::INT64:
      out = Dom(static_cast<long long>(element.get_int64().value_unsafe()));
      break;
    case element_type::UINT64:
      // Only values above INT64_MAX are classified as unsigned.
      out = Dom(static_cast<double>(element.get_uint64().value_unsafe()));
      break;
    case element_type::DOUBLE:
      out = Dom(element.get_double().value_unsafe());
      break;
    case element_type::STRING: {
      const std::string_view text = element.get_string().value_unsafe();
      out = Dom(std::string(text));
      break;
    }
    case element_type::BOOL:
      out = Dom(element.get_bool().value_unsafe());
      break;
    case element_type::NULL_VALUE:
      break;
  }
}

using internal::FindSpecial;
using internal::IsAscii;
#if QUARN_HAVE_SSE2
using internal::LowestBit;
using internal::SpecialMask;
#endif

constexpr bool IsSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Reads the part of the grammar described at the top of this file straight
// into a `Dom`. Each Read function returns false to give up, leaving its
// output in an unspecified state, which the caller then discards.
class DirectReader {
 public:
  static constexpr int kDirectDepth = 64;

  DirectReader(const char* text, std::size_t length) noexcept
      : p_(text), end_(text + length) {}

  [[nodiscard]] bool ReadDocument(Dom& out) {
    SkipSpace();
    if (!ReadValue(out, 0)) return false;
    SkipSpace();
    return p_ == end_;
  }

 private:
  void SkipSpace() noexcept {
    while (p_ != end_ && IsSpace(*p_)) ++p_;
  }

  // True when the text ends here or goes on with what may follow a value.
  bool AtValueEnd() const noexcept {
    return p_ == end_ || IsSpace(*p_) || *p_ == ',' || *p_ == ']' || *p_ == '}';
  }

  [[nodiscard]] bool ReadValue(Dom& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return ReadObject(out, depth + 1);
      case '[':
        return ReadArray(out, depth + 1);
      case '"': {
        std::string text;
        if (!ReadString(text)) return false;
        out = Dom(std::move(text));
        return true;
      }
      case 't':
        if (!ReadLiteral("true", 4)) return false;
        out = Dom(true);
        return true;
      case 'f':
        if (!ReadLiteral("false", 5)) return false;
        out = Dom(false);
        return true;
      case 'n':
        return ReadLiteral("null", 4);
      default:
        return ReadInteger(out);
    }
  }

  [[nodiscard]] bool ReadLiteral(const char* word, std::size_t size) noexcept {
    if (static_cast<std::size_t>(end_ - p_) < size ||
        std::memcmp(p_, word, size) != 0) {
      return false;
    }
    p_ += size;
    return AtValueEnd();
  }

  // An integer of 1 to 18 digits, which always fits in 64 bits; "-0" and
  // leading zeros are left to simdjson.
  [[nodiscard]] bool ReadInteger(Dom& out) noexcept {
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* const digits = p_;
    std::int64_t value = 0;
    while (p_ != end_ && IsDigit(*p_)) {
      if (p_ - digits == 18) return false;
      value = value * 10 + (*p_ - '0');
      ++p_;
    }
    const std::ptrdiff_t count = p_ - digits;
    if (count == 0 || (*digits == '0' && (count > 1 || negative))) {
      return false;
    }
    if (!AtValueEnd()) return false;
    out = Dom(static_cast<long long>(negative ? -value : value));
    return true;
  }

  [[nodiscard]] bool ReadObject(Dom& out, int depth) {
    if (depth > kDirectDepth) return false;
    ++p_;
    // Room for a message's members; more grow the vector as usual.
    auto& object = internal::DomAccess::MakeObject(out, 4);
    SkipSpace();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!ReadString(key)) return false;
      SkipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      SkipSpace();
      Dom value;
      if (!ReadValue(value, depth)) return false;
      // A repeated key replaces the earlier value in its first position.
      object.Set(std::move(key), std::move(value));
      SkipSpace();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      SkipSpace();
    }
  }

  [[nodiscard]] bool ReadArray(Dom& out, int depth) {
    if (depth > kDirectDepth) return false;
    ++p_;
    auto& array = internal::DomAccess::MakeArray(out, 0);
    SkipSpace();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      array.items.emplace_back();
      if (!ReadValue(array.items.back(), depth)) return false;
      SkipSpace();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      SkipSpace();
    }
  }

  // Reads the string at `p_` (its opening quote) into the empty `out`. The
  // text's UTF-8 was checked as a whole before, so runs are copied as they
  // are. The string is measured first, so that it is allocated once and
  // holds no more room than its escaped length.
  [[nodiscard]] bool ReadString(std::string& out) {
    const char* const begin = p_ + 1;
    bool escaped = false;
    const char* q = begin;
    for (;;) {
      q = FindSpecial(q, end_);
      if (q == end_ || static_cast<unsigned char>(*q) < 0x20) return false;
      if (*q == '"') break;
      // A backslash and the byte after it; the digits of a \u escape are
      // plain bytes.
      escaped = true;
      if (end_ - q < 2) return false;
      q += 2;
    }
    p_ = q + 1;
    if (!escaped) {
      out = std::string(begin, q);
      return true;
    }
    // Decoded in place into room for the escaped length, which the decoded
    // text never exceeds; runs of plain bytes move 16 at a time.
    out.resize(static_cast<std::size_t>(q - begin));
    char* const start = &out[0];
    char* dst = start;
    const char* src = begin;
    while (src != q) {
#if QUARN_HAVE_SSE2
      if (q - src >= 16) {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), bytes);
        const unsigned mask = SpecialMask(bytes);
        if (mask == 0) {
          src += 16;
          dst += 16;
          continue;
        }
        const int run = LowestBit(mask);
        src += run;
        dst += run;
      } else {
        while (src != q && *src != '\\') *dst++ = *src++;
        if (src == q) break;
      }
#else
      while (src != q && *src != '\\') *dst++ = *src++;
      if (src == q) break;
#endif
      // `src` is at a backslash: the scan above found no other special byte
      // before the closing quote.
      const char code = src[1];
      src += 2;
      switch (code) {
        case '"':
          *dst++ = '"';
          break;
        case '\\':
          *dst++ = '\\';
          break;
        case '/':
          *dst++ = '/';
          break;
        case 'b':
          *dst++ = '\b';
          break;
        case 'f':
          *dst++ = '\f';
          break;
        case 'n':
          *dst++ = '\n';
          break;
        case 'r':
          *dst++ = '\r';
          break;
        case 't':
          *dst++ = '\t';
          break;
        case 'u': {
          std::uint32_t c = 0;
          if (q - src < 4) return false;
          for (int i = 0; i < 4; ++i) {
            const char h = src[i];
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
          src += 4;
          // Surrogates and NUL are left to simdjson.
          if (c == 0 || (c & 0xF800) == 0xD800) return false;
          if (c < 0x80) {
            *dst++ = static_cast<char>(c);
          } else if (c < 0x800) {
            *dst++ = static_cast<char>(0xC0 | (c >> 6));
            *dst++ = static_cast<char>(0x80 | (c & 0x3F));
          } else {
            *dst++ = static_cast<char>(0xE0 | (c >> 12));
            *dst++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *dst++ = static_cast<char>(0x80 | (c & 0x3F));
          }
          break;
        }
        default:
          return false;
      }
    }
    out.resize(static_cast<std::size_t>(dst - start));
    return true;
  }

  const char* p_;
  const char* const end_;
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
  // The direct reader, on texts simdjson would take: valid UTF-8, within its
  // capacity.
  if (length <= simdjson::SIMDJSON_MAXSIZE_BYTES &&
      (IsAscii(text, length) || simdjson::validate_utf8(text, length))) {
    Dom result;
    if (DirectReader(text, length).ReadDocument(result)) {
      document = std::move(result);
      return true;
    }
  }
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  // The text carries no padding, so let the parser copy it into a padded
  // buffer of its own.
  const simdjson::error_code code =
      parser.parse(text, length, /*realloc_if_needed=*/true).get(root);
  if (code != simdjson::SUCCESS) {
    return Fail(error, simdjson::error_message(code));
  }
  Dom result;
  Build(root, result);
  document = std::move(result);
  return true;
}

}  // namespace quarn
