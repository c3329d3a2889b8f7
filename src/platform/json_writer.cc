// The JSON writer. It renders the whole tree into one std::string and only
// then hands it on, so the stream sees a single write and a failure leaves
// nothing half-written behind in the caller's string.
//
// Layout, for a node at nesting level L (the root is level 1): an object or
// array that is not empty writes its opener, then for each member or element
// the newline string, L copies of the indent string and the value, with a
// comma directly after every value but the last, then the newline string,
// L - 1 indents and the closer. Members are `"key": value`.
//
// A node at a level above 1024 is refused, matching the reader, which
// rejects any value nested deeper than that, so everything the writer
// produces reads back.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <system_error>

#include <simdjson.h>

#if defined(__SSE2__) || defined(_M_X64) || \
    (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QUARN_JSON_WRITER_SSE2 1
#include <emmintrin.h>
#else
#define QUARN_JSON_WRITER_SSE2 0
#endif

#include "quarn/dom.h"
#include "src/platform/dom_internal.h"

namespace quarn {

namespace {

constexpr std::size_t kMaxLevel = 1024;

// For each byte: 0 when it is written as it is, otherwise the letter of its
// short escape, or 'u' for a \u00XX escape.
struct EscapeTable {
  char code[256];
  constexpr EscapeTable() : code() {
    for (int c = 0; c < 0x20; ++c) code[c] = 'u';
    code[static_cast<unsigned char>('\b')] = 'b';
    code[static_cast<unsigned char>('\f')] = 'f';
    code[static_cast<unsigned char>('\n')] = 'n';
    code[static_cast<unsigned char>('\r')] = 'r';
    code[static_cast<unsigned char>('\t')] = 't';
    code[static_cast<unsigned char>('"')] = '"';
    code[static_cast<unsigned char>('\\')] = '\\';
  }
};

constexpr EscapeTable kEscapes;

#if QUARN_JSON_WRITER_SSE2
// The position of the lowest set bit of a mask that is not zero.
inline int LowestBit(unsigned mask) noexcept {
#if defined(_MSC_VER) && !defined(__clang__)
  unsigned long index;
  _BitScanForward(&index, mask);
  return static_cast<int>(index);
#else
  return __builtin_ctz(mask);
#endif
}
#endif

// Returns true when the `size` bytes at `text` are all ASCII, which is valid
// UTF-8 as it stands. Most strings are, and testing for it is much cheaper
// than a call to the full UTF-8 check, above all for short strings.
bool IsAscii(const char* text, std::size_t size) noexcept {
  std::size_t i = 0;
#if QUARN_JSON_WRITER_SSE2
  for (; size - i >= 16; i += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (_mm_movemask_epi8(bytes) != 0) return false;
  }
#endif
  unsigned char high = 0;
  for (; i < size; ++i) high |= static_cast<unsigned char>(text[i]);
  return high < 0x80;
}

// Returns the first byte in [p, end) that is written escaped, or `end`.
// Text is mostly long runs of bytes written as they are, so runs are skipped
// 16 bytes at a time where SSE2 is there.
const char* FindEscaped(const char* p, const char* end) noexcept {
#if QUARN_JSON_WRITER_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i escaped =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                                  _mm_cmpeq_epi8(bytes, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(escaped));
    if (mask != 0) return p + LowestBit(mask);
    p += 16;
  }
#endif
  while (p != end && kEscapes.code[static_cast<unsigned char>(*p)] == 0) ++p;
  return p;
}

class Writer {
 public:
  Writer(std::string& out, const DomWriterJson::Settings& settings)
      : out_(out), settings_(settings) {}

  [[nodiscard]] bool Write(const Dom& node, std::size_t level) {
    if (level > kMaxLevel) return false;
    switch (node.kind()) {
      case Dom::Kind::kNull:
        out_ += "null";
        return true;
      case Dom::Kind::kBool:
        out_ += node.asBool(false) ? "true" : "false";
        return true;
      case Dom::Kind::kInt:
        WriteInt(node.asInt(0));
        return true;
      case Dom::Kind::kDouble:
        return WriteDouble(node.asDouble(0.0));
      case Dom::Kind::kString:
        return WriteString(*node.stringValue());
      case Dom::Kind::kArray:
        return WriteArray(node, level);
      case Dom::Kind::kObject:
        return WriteObject(node, level);
    }
    return false;
  }

 private:
  void Break(std::size_t indents) {
    out_ += settings_.newline;
    for (std::size_t i = 0; i < indents; ++i) out_ += settings_.indent;
  }

  [[nodiscard]] bool WriteArray(const Dom& node, std::size_t level) {
    const std::size_t count = node.size();
    if (count == 0) {
      out_ += "[]";
      return true;
    }
    out_ += '[';
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) out_ += ',';
      Break(level);
      if (!Write(node[i], level + 1)) return false;
    }
    Break(level - 1);
    out_ += ']';
    return true;
  }

  [[nodiscard]] bool WriteObject(const Dom& node, std::size_t level) {
    const std::size_t count = node.size();
    if (count == 0) {
      out_ += "{}";
      return true;
    }
    out_ += '{';
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) out_ += ',';
      Break(level);
      if (!WriteString(node.keyAt(i))) return false;
      out_ += ": ";
      if (!Write(node[i], level + 1)) return false;
    }
    Break(level - 1);
    out_ += '}';
    return true;
  }

  void WriteInt(long long value) {
    char digits[24];
    const std::to_chars_result result =
        std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
  }

  [[nodiscard]] bool WriteDouble(double value) {
    if (!std::isfinite(value)) return false;
    char digits[32];
    const std::to_chars_result result =
        std::to_chars(digits, digits + sizeof digits, value);
    if (result.ec != std::errc()) return false;
    out_.append(digits, result.ptr);
    // A whole number must still read back as a double, not an integer.
    const std::size_t length = static_cast<std::size_t>(result.ptr - digits);
    if (std::memchr(digits, '.', length) == nullptr &&
        std::memchr(digits, 'e', length) == nullptr &&
        std::memchr(digits, 'E', length) == nullptr) {
      out_ += ".0";
    }
    return true;
  }

  [[nodiscard]] bool WriteString(const std::string& text) {
    if (!IsAscii(text.data(), text.size()) &&
        !simdjson::validate_utf8(text.data(), text.size())) {
      return false;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    const char* run = text.data();  // start of the bytes not yet copied
    const char* const end = run + text.size();
    for (;;) {
      const char* const p = FindEscaped(run, end);
      out_.append(run, p);
      if (p == end) break;
      const unsigned char byte = static_cast<unsigned char>(*p);
      const char code = kEscapes.code[byte];
      run = p + 1;
      if (code == 'u') {
        const char escape[] = {
            '\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
        out_.append(escape, sizeof escape);
      } else {
        const char escape[] = {'\\', code};
        out_.append(escape, sizeof escape);
      }
    }
    out_ += '"';
    return true;
  }

  std::string& out_;
  const DomWriterJson::Settings& settings_;
};

// Cuts `text` back to its first `size` bytes unless committed, also when an
// exception passes.
class Rollback {
 public:
  Rollback(std::string& text) : text_(text), size_(text.size()) {}
  Rollback(const Rollback&) = delete;
  Rollback& operator=(const Rollback&) = delete;
  ~Rollback() {
    if (!committed_) text_.resize(size_);
  }
  void Commit() { committed_ = true; }

 private:
  std::string& text_;
  std::size_t size_;
  bool committed_ = false;
};

}  // namespace

bool DomWriterJson::ToStream(std::ostream& out, const Dom& document,
                             const Settings& settings) {
  std::string text;
  if (!Writer(text, settings).Write(document, 1)) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return !out.fail();
}

bool DomWriterJson::ToString(std::string& out, const Dom& document,
                             const Settings& settings) {
  Rollback rollback(out);
  if (!Writer(out, settings).Write(document, 1)) return false;
  rollback.Commit();
  return true;
}

}  // namespace quarn
