// The text of the library's own five kinds without a tree (direct_text.h).
//
// What the tree path does, and what stands in for each step here:
//
//   tree path                                here
//   to() fills a Dom; each text member is    each field's units are read
//   the UTF-8 of the field up to its first   up to the first NUL; an
//   NUL (an unpaired surrogate as U+FFFD)    unpaired surrogate counts as
//                                            U+FFFD
//   the JSON writer lays the object out      the same layout, written in
//   ("\t", "\r\n") and escapes '"', '\',     UTF-16 with the same escapes
//   bytes below 0x20                         (found 16 units at a time)
//   the UTF-8 text converts to UTF-16        nothing to convert
//
//   the text converts to UTF-8 (an           the units are read as they are
//   unpaired surrogate as U+FFFD)            (an unpaired one as U+FFFD)
//   the JSON reader checks it and builds     the subset of direct_text.h is
//   the Dom; anything else is an error or    checked in one pass; anything
//   another tree                             else goes to the tree path
//   fromDom reads "type" and the kind's      the same rules, on the members
//   from() its members (int_field.h,         found, with the fields filled
//   wide_field.h)                            in place

#include "src/text/direct_text.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/kinds/kind_rules.h"
#include "src/platform/json_scan.h"
#include "src/platform/wide_field.h"

namespace quarn {
namespace Tervane {
namespace internal {

namespace {

using quarn::internal::FindSpecialUnit;
using quarn::internal::LowestBit;

constexpr std::uint32_t kReplacement = 0xFFFD;

// For each unit below 0x20: the letter of its short escape, or 0 for a
// \u00XX escape.
constexpr char ShortEscape(std::uint32_t unit) noexcept {
  switch (unit) {
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

// Tables indexed by a unit below 0x80, so that escapes, which come in every
// order, cost no mispredicted branch.
struct EscapeTables {
  // Writing: the letter after the backslash; 'u' for \u00XX; 0 for a unit
  // that stands as it is.
  char letter[128];
  // Reading: for the letter after a backslash, the unit it stands for, or
  // 0 for 'u' and for letters that make no escape.
  char unit[128];
  constexpr EscapeTables() : letter(), unit() {
    for (int c = 0; c < 0x20; ++c) {
      letter[c] = ShortEscape(static_cast<std::uint32_t>(c)) != 0
                      ? ShortEscape(static_cast<std::uint32_t>(c))
                      : 'u';
    }
    letter[static_cast<int>('"')] = '"';
    letter[static_cast<int>('\\')] = '\\';
    unit[static_cast<int>('"')] = '"';
    unit[static_cast<int>('\\')] = '\\';
    unit[static_cast<int>('/')] = '/';
    unit[static_cast<int>('b')] = '\b';
    unit[static_cast<int>('f')] = '\f';
    unit[static_cast<int>('n')] = '\n';
    unit[static_cast<int>('r')] = '\r';
    unit[static_cast<int>('t')] = '\t';
  }
};

constexpr EscapeTables kEscapes;

// --- Writing ------------------------------------------------------------------

// A text member to write: its units up to the first NUL, and the units its
// JSON string takes between the quotes.
struct Text {
  const WideChar* begin;
  const WideChar* end;
  std::size_t length;
};

// The units an escape adds to the one it stands for: 1 for `"`, `\` and
// the units with a short escape, 5 for the other units below 0x20 (\u00XX).
// A surrogate adds none: a pair stays two units, an unpaired one becomes
// the one unit U+FFFD.
constexpr std::size_t AddedUnits(std::uint32_t unit) noexcept {
  return unit == '"' || unit == '\\' ? 1
         : unit < 0x20               ? (ShortEscape(unit) != 0 ? 1 : 5)
                                     : 0;
}

#if QUARN_HAVE_SSE2
// The number of lanes a 16-bit lane mask (two bits per lane) selects,
// counted without a popcount instruction, which SSE2 lacks.
inline std::size_t Lanes(unsigned mask) noexcept {
  unsigned x = mask & 0x55555555u;
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return static_cast<std::size_t>((x * 0x01010101u) >> 24);
}
#endif

// Measures `field` as the tree path writes it: up to its first NUL unit,
// the units between the quotes.
Text MeasureText(const WideString& field) noexcept {
  const WideChar* p = field.data();
  const WideChar* const end = p + field.size();
  std::size_t added = 0;
#if QUARN_HAVE_SSE2
  const __m128i zero = _mm_setzero_si128();
  const auto masks = [&](const WideChar* at, unsigned& nul, unsigned& one,
                         unsigned& five) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i control =
        _mm_cmplt_epi16(_mm_xor_si128(u, _mm_set1_epi16(-0x8000)),
                        _mm_set1_epi16(-0x8000 + 0x20));
    const __m128i short_escape = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(u, _mm_set1_epi16('\b')),
                     _mm_cmpeq_epi16(u, _mm_set1_epi16('\f'))),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(u, _mm_set1_epi16('\n')),
                                  _mm_cmpeq_epi16(u, _mm_set1_epi16('\r'))),
                     _mm_cmpeq_epi16(u, _mm_set1_epi16('\t'))));
    const __m128i quoted =
        _mm_or_si128(_mm_cmpeq_epi16(u, _mm_set1_epi16('"')),
                     _mm_cmpeq_epi16(u, _mm_set1_epi16('\\')));
    nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(u, zero)));
    one = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(quoted, short_escape)));
    five = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_andnot_si128(short_escape, control)));
  };
  while (end - p >= 8) {
    unsigned nul, one, five;
    masks(p, nul, one, five);
    if (nul != 0) {
      // Only the units before the NUL count.
      const unsigned before = (1u << LowestBit(nul)) - 1;
      added += Lanes(one & before) + 5 * Lanes(five & before);
      const WideChar* const cut = p + LowestBit(nul) / 2;
      return Text{field.data(), cut,
                  static_cast<std::size_t>(cut - field.data()) + added};
    }
    added += Lanes(one) + 5 * Lanes(five);
    p += 8;
  }
#endif
  for (; p != end; ++p) {
    if (*p == 0) break;
    added += AddedUnits(*p);
  }
  return Text{field.data(), p,
              static_cast<std::size_t>(p - field.data()) + added};
}

// Writes the special unit at `p` (and the low half of a pair after it) at
// `q` as the tree path does; moves `p` past it and returns the new `q`.
WideChar* WriteSpecial(const WideChar*& p, const WideChar* end,
                       WideChar* q) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::uint32_t unit = *p++;
  if (unit < 0x80) {  // '"', '\\' or a unit below 0x20
    const char letter = kEscapes.letter[unit];
    q[0] = '\\';
    if (letter != 'u') {
      q[1] = static_cast<WideChar>(letter);
      return q + 2;
    }
    q[1] = 'u';
    q[2] = '0';
    q[3] = '0';
    q[4] = static_cast<WideChar>(kHex[unit >> 4]);
    q[5] = static_cast<WideChar>(kHex[unit & 0xF]);
    return q + 6;
  }
  if (unit < 0xDC00 && p != end && (*p & 0xFC00) == 0xDC00) {
    *q++ = static_cast<WideChar>(unit);
    *q++ = *p++;
  } else {
    *q++ = static_cast<WideChar>(kReplacement);  // an unpaired surrogate
  }
  return q;
}

// Writes `text` between quotes at `q` and returns the end.
WideChar* WriteText(const Text& text, WideChar* q) noexcept {
  *q++ = '"';
  const WideChar* p = text.begin;
#if QUARN_HAVE_SSE2
  // 16 units stored whole at each step: the 16 units or more left of the
  // text write at least as many, over whatever a step stored past its run.
  while (text.end - p >= 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const unsigned mask = quarn::internal::SpecialUnitMask(low) |
                          quarn::internal::SpecialUnitMask(high) << 16;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 8), high);
    if (mask == 0) {
      p += 16;
      q += 16;
      continue;
    }
    const int run = quarn::internal::LowestBit(mask) / 2;
    p += run;
    q += run;
    q = WriteSpecial(p, text.end, q);
  }
#endif
  for (;;) {
    const WideChar* const special = FindSpecialUnit(p, text.end);
    std::memcpy(q, p, static_cast<std::size_t>(special - p) * sizeof *q);
    q += special - p;
    if (special == text.end) break;
    p = special;
    q = WriteSpecial(p, text.end, q);
  }
  *q++ = '"';
  return q;
}

// An integer member's digits.
struct Digits {
  char text[24];
  std::size_t length;
};

// One member of the object: an integer or a text.
struct Member {
  const char* key;
  std::size_t key_length;
  bool is_text;
  Digits digits;
  Text text;
};

// Each fills a member in place: a copy of a whole Member, just written
// piecewise, would read it back before the stores have landed.
void SetInteger(Member& member, int slot, long long value) noexcept {
  member.key = KeyOf(slot);
  member.key_length = KeyLengthOf(slot);
  member.is_text = false;
  const std::to_chars_result result =
      std::to_chars(member.digits.text,
                    member.digits.text + sizeof member.digits.text, value);
  member.digits.length =
      static_cast<std::size_t>(result.ptr - member.digits.text);
}

void SetText(Member& member, int slot, const WideString& value) noexcept {
  member.key = KeyOf(slot);
  member.key_length = KeyLengthOf(slot);
  member.is_text = true;
  member.text = MeasureText(value);
}

// The layout of the tree path's writer for a flat object of `count` members
// at level 1, with the indent "\t" and the line break "\r\n":
//   {<br><tab>"key": value,<br><tab>"key": value<br>}
constexpr std::size_t kBreak = 2;   // "\r\n"
constexpr std::size_t kIndent = 1;  // "\t"

WideChar* WriteAscii(const char* text, std::size_t length,
                     WideChar* q) noexcept {
  for (std::size_t i = 0; i < length; ++i) {
    *q++ = static_cast<WideChar>(static_cast<unsigned char>(text[i]));
  }
  return q;
}

void AppendObject(const Member* members, std::size_t count, WideString& out) {
  // "{", then per member a comma but for the first, a break, an indent, the
  // quoted key, ": " and the value; then a break and "}".
  std::size_t length = 1 + kBreak + 1;
  for (std::size_t i = 0; i < count; ++i) {
    const Member& m = members[i];
    length += (i != 0 ? 1 : 0) + kBreak + kIndent + m.key_length + 4 +
              (m.is_text ? m.text.length + 2 : m.digits.length);
  }
  const std::size_t old_size = out.size();
  // Growing either succeeds or throws with `out` unchanged; nothing after it
  // can fail.
  out.resize(old_size + length);
  WideChar* q = &out[old_size];
  *q++ = '{';
  for (std::size_t i = 0; i < count; ++i) {
    const Member& m = members[i];
    if (i != 0) *q++ = ',';
    *q++ = '\r';
    *q++ = '\n';
    *q++ = '\t';
    *q++ = '"';
    q = WriteAscii(m.key, m.key_length, q);
    *q++ = '"';
    *q++ = ':';
    *q++ = ' ';
    q = m.is_text ? WriteText(m.text, q)
                  : WriteAscii(m.digits.text, m.digits.length, q);
  }
  *q++ = '\r';
  *q++ = '\n';
  *q++ = '}';
}

// --- Reading ------------------------------------------------------------------

// The key of a member no kind reads.
constexpr int kOtherKey = -1;

constexpr bool IsSpace(std::uint32_t unit) noexcept {
  return unit == ' ' || unit == '\t' || unit == '\n' || unit == '\r';
}

constexpr bool IsDigit(std::uint32_t unit) noexcept {
  return unit >= '0' && unit <= '9';
}

// Reads the subset of JSON of direct_text.h; every Read function returns
// false to leave the text to the tree path.
class Reader {
 public:
  Reader(WideStringView text) noexcept
      : p_(text.data()), end_(text.data() + text.size()) {}

  // Reads the whole text into `found`.
  bool ReadObject(Found& found) {
    SkipSpace();
    if (p_ == end_ || *p_ != '{') return false;
    ++p_;
    SkipSpace();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return AtEnd();
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      ++p_;
      int key;
      if (!ReadKey(key)) return false;
      SkipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      SkipSpace();
      // A repeated key is the tree's to resolve.
      if (key != kOtherKey && found.slots[key].form != MemberForm::kAbsent) {
        return false;
      }
      MemberValue other;
      if (!ReadValue(key != kOtherKey ? found.slots[key] : other,
                     key != kOtherKey && IsTextSlot(key))) {
        return false;
      }
      SkipSpace();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return AtEnd();
      }
      if (*p_ != ',') return false;
      ++p_;
      SkipSpace();
    }
  }

 private:
  void SkipSpace() noexcept {
    while (p_ != end_ && IsSpace(*p_)) ++p_;
  }

  bool AtEnd() noexcept {
    SkipSpace();
    return p_ == end_;
  }

  // Reads a key without escapes, after its opening quote, and tells which
  // of the kinds' members it names.
  bool ReadKey(int& key) noexcept {
    const WideChar* const begin = p_;
    const WideChar* const q = FindSpecialUnit(p_, end_);
    // A key may hold surrogates, which name no member of the kinds; an
    // escape or a control unit leaves it to the tree.
    const WideChar* close = q;
    while (close != end_ && *close != '"') {
      if (*close < 0x20 || *close == '\\') return false;
      close = FindSpecialUnit(close + 1, end_);
    }
    if (close == end_) return false;
    p_ = close + 1;
    key = q == close ? SlotOf(begin, static_cast<std::size_t>(close - begin))
                     : kOtherKey;
    return true;
  }

  bool ReadValue(MemberValue& value, bool decode) {
    if (p_ == end_) return false;
    if (*p_ == '"') {
      ++p_;
      value.form = MemberForm::kString;
      // A NUL unit, raw or escaped, leaves the text to the tree.
      value.nul_free = true;
      return decode ? DecodeString(value.text) : ReadString();
    }
    value.form = MemberForm::kInteger;
    return ReadInteger(value.integer);
  }

  // An integer of 1 to 18 digits, not "-0", without leading zeros, followed
  // by what may follow a member's value.
  bool ReadInteger(long long& out) noexcept {
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const WideChar* const digits = p_;
    long long value = 0;
    while (p_ != end_ && IsDigit(*p_)) {
      if (p_ - digits == 18) return false;
      value = value * 10 + static_cast<long long>(*p_ - '0');
      ++p_;
    }
    const std::ptrdiff_t count = p_ - digits;
    if (count == 0 || (*digits == '0' && (count > 1 || negative))) {
      return false;
    }
    if (p_ != end_ && !IsSpace(*p_) && *p_ != ',' && *p_ != '}') return false;
    out = negative ? -value : value;
    return true;
  }

  // Checks and skips a string after its opening quote. Escapes must be of
  // the short kinds or \u of a unit that is neither NUL nor a surrogate; a
  // control unit leaves the text to the tree.
  bool ReadString() noexcept {
    for (;;) {
      p_ = FindSpecialUnit(p_, end_);
      if (p_ == end_) return false;
      const std::uint32_t unit = *p_;
      if (unit == '"') {
        ++p_;
        return true;
      }
      if (unit < 0x20) return false;
      if (unit != '\\') {  // a surrogate: it stands for one unit
        ++p_;
        continue;
      }
      if (end_ - p_ < 2) return false;
      const std::uint32_t letter = p_[1];
      if (letter < 0x80 && kEscapes.unit[letter] != 0) {
        p_ += 2;
        continue;
      }
      std::uint32_t code;
      if (letter != 'u' || end_ - p_ < 6 || !Hex4(p_ + 2, code)) return false;
      if (code == 0 || (code & 0xF800) == 0xD800) return false;
      p_ += 6;
    }
  }

  // Reads a string after its opening quote as ReadString does, decoding it
  // into `out` as readWideField of the tree path gives it, in one pass: into
  // room for the rest of the text, which the string never exceeds, cut to
  // its length afterwards (and copied to its own size when much of the room
  // is left over, as for a text member before others).
  bool DecodeString(WideString& out) {
    const WideChar* p = p_;
    WideString text(static_cast<std::size_t>(end_ - p), WideChar{0});
    WideChar* const start = &text[0];
    WideChar* q = start;
    const WideChar* close = nullptr;
#if QUARN_HAVE_SSE2
    // Runs are copied as 16 units stored whole; what a store puts past its
    // run, the next run or unit overwrites. Inside a chunk, with 32 units
    // left, an escape's units all lie inside the text.
    const WideChar* chunk = p;
    while (close == nullptr && end_ - chunk >= 32) {
      std::uint64_t mask = SpecialMask16(chunk) & (~0u << (2 * (p - chunk)));
      while (mask != 0) {
        const int lane = LowestBit(static_cast<unsigned>(mask)) / 2;
        const WideChar* const at = chunk + lane;
        Copy16(p, q);
        q += at - p;
        const std::uint32_t unit = *at;
        if (unit == '\\') {
          const std::uint32_t letter = at[1];
          const char mapped = letter < 0x80 ? kEscapes.unit[letter] : 0;
          if (mapped != 0) {
            // A short escape: the mask loses the backslash and what it
            // escapes, whatever that is, so that the next special does not
            // wait for this one's units to be read.
            *q++ = static_cast<WideChar>(mapped);
            p = at + 2;
            mask &= ~(std::uint64_t{0xF} << (2 * lane));
            continue;
          }
        }
        if (!DecodeAt(at, q, p)) return false;
        if (p == nullptr) {
          close = at;
          break;
        }
        if (p - chunk >= 16) break;
        mask &= ~std::uint64_t{0} << (2 * (p - chunk));
      }
      if (close == nullptr && p - chunk < 16) {
        Copy16(p, q);
        q += chunk + 16 - p;
        p = chunk + 16;
      }
      chunk = p;
    }
#endif
    while (close == nullptr) {
      const WideChar* const at = FindSpecialUnit(p, end_);
      std::memcpy(q, p, static_cast<std::size_t>(at - p) * sizeof *q);
      q += at - p;
      if (at == end_ || end_ - at < 6) {
        // Near the end, with the bounds tested unit by unit.
        p = at;
        if (!DecodeNearEnd(p, q, close)) return false;
        continue;
      }
      if (!DecodeAt(at, q, p)) return false;
      if (p == nullptr) close = at;
    }
    p_ = close + 1;
    const std::size_t length = static_cast<std::size_t>(q - start);
    text.resize(length);
    if (text.size() - length > length / 8 + 64 ||
        text.capacity() - length > length / 8 + 64) {
      WideString exact(text.data(), length);
      text.swap(exact);
    }
    quarn::internal::TakeText(out, text);
    return true;
  }

  // Decodes the special unit at `at`, with at least 6 units of text from
  // `at` on, writing its unit at `q`: sets `next` past it, or to null at the
  // closing quote. Returns false for what the subset leaves to the tree.
  bool DecodeAt(const WideChar* at, WideChar*& q,
                const WideChar*& next) const noexcept {
    const std::uint32_t unit = *at;
    if (unit == '\\') {
      const std::uint32_t letter = at[1];
      const char mapped = letter < 0x80 ? kEscapes.unit[letter] : 0;
      if (mapped != 0) {
        *q++ = static_cast<WideChar>(mapped);
        next = at + 2;
        return true;
      }
      std::uint32_t code;
      if (letter != 'u' || !Hex4(at + 2, code) || code == 0 ||
          (code & 0xF800) == 0xD800) {
        return false;
      }
      *q++ = static_cast<WideChar>(code);
      next = at + 6;
      return true;
    }
    if (unit == '"') {
      next = nullptr;
      return true;
    }
    if (unit < 0x20) return false;
    // A surrogate: a pair stands as it is, an unpaired one for U+FFFD.
    if (unit < 0xDC00 && (at[1] & 0xFC00) == 0xDC00) {
      q[0] = static_cast<WideChar>(unit);
      q[1] = at[1];
      q += 2;
      next = at + 2;
      return true;
    }
    *q++ = static_cast<WideChar>(kReplacement);
    next = at + 1;
    return true;
  }

  // The same for a special unit at `p` near the end of the text (or for the
  // end itself), moving `p`; sets `close` at the closing quote.
  bool DecodeNearEnd(const WideChar*& p, WideChar*& q,
                     const WideChar*& close) const noexcept {
    if (p == end_) return false;
    const std::uint32_t unit = *p;
    if (unit == '\\') {
      if (end_ - p < 2) return false;
      const std::uint32_t letter = p[1];
      const char mapped = letter < 0x80 ? kEscapes.unit[letter] : 0;
      if (mapped == 0) return false;  // a \u escape needs 6 units
      *q++ = static_cast<WideChar>(mapped);
      p += 2;
      return true;
    }
    if (unit == '"') {
      close = p;
      return true;
    }
    if (unit < 0x20) return false;
    if (unit < 0xDC00 && end_ - p >= 2 && (p[1] & 0xFC00) == 0xDC00) {
      q[0] = static_cast<WideChar>(unit);
      q[1] = p[1];
      q += 2;
      p += 2;
      return true;
    }
    *q++ = static_cast<WideChar>(kReplacement);
    ++p;
    return true;
  }

#if QUARN_HAVE_SSE2
  static unsigned SpecialMask16(const WideChar* at) noexcept {
    return quarn::internal::SpecialUnitMask(
               _mm_loadu_si128(reinterpret_cast<const __m128i*>(at))) |
           quarn::internal::SpecialUnitMask(
               _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8)))
               << 16;
  }

  static void Copy16(const WideChar* from, WideChar* to) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(to + 8),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8)));
  }
#endif

 public:
  static bool Hex4(const WideChar* p, std::uint32_t& out) noexcept {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t h = p[i];
      std::uint32_t digit;
      if (IsDigit(h)) {
        digit = h - '0';
      } else if ((h | 0x20) >= 'a' && (h | 0x20) <= 'f') {
        digit = (h | 0x20) - 'a' + 10;
      } else {
        return false;
      }
      code = code << 4 | digit;
    }
    out = code;
    return true;
  }

 private:
  const WideChar* p_;
  const WideChar* const end_;
};

}  // namespace

bool AppendOwnText(const Message& message, WideString& out) {
  // Only a kind's own class: a subclass of the user's may write other
  // members in its `to`.
  const KindRules* const kind = KindOfMessage(message);
  if (kind == nullptr) return false;
  // "type" and the kind's members, each of which has a slot of its own.
  Member members[kSlotCount];
  SetInteger(members[0], kTypeSlot, static_cast<long long>(message.Type()));
  for (std::size_t i = 0; i < kind->count; ++i) {
    const MemberRule& rule = kind->members[i];
    if (rule.type == MemberType::kText) {
      SetText(members[1 + i], rule.slot, rule.text_of(message));
    } else {
      SetInteger(members[1 + i], rule.slot,
                 static_cast<long long>(rule.get(message)));
    }
  }
  for (std::size_t i = 0; i < kind->count; ++i) {
    const MemberRule& rule = kind->members[i];
    if (rule.type == MemberType::kText && &rule.text_of(message) == &out) {
      // `out` is one of the message's own fields: growing it would free the
      // units about to be copied. The text goes after a copy of it instead,
      // which then takes its place (as on the tree path, where the field is
      // copied into the document before `out` grows).
      WideString whole(out);
      AppendObject(members, 1 + kind->count, whole);
      out.swap(whole);
      return true;
    }
  }
  AppendObject(members, 1 + kind->count, out);
  return true;
}

bool ReadOwnText(WideStringView text, Message::Visitor& receiver,
                 bool& delivered) {
  Found found;
  if (!Reader(text).ReadObject(found)) return false;
  delivered = Deliver(found, receiver);
  return true;
}

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn
