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
#include "src/platform/json_escapes.h"
#include "src/platform/json_scan.h"
#include "src/platform/wide_field.h"

namespace quarn {
namespace Tervane {
namespace internal {

namespace {

using quarn::internal::FindSpecialUnit;
using quarn::internal::LowestBit;

constexpr std::uint32_t kReplacement = 0xFFFD;

using quarn::internal::kJsonEscapes;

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
         : unit < 0x20 ? (kJsonEscapes.letter[unit] != 'u' ? 1 : 5)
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
  const std::uint32_t unit = *p++;
  if (unit < 0x80) {  // '"', '\\' or a unit below 0x20
    const char letter = kJsonEscapes.letter[unit];
    q[0] = '\\';
    if (letter != 'u') {
      q[1] = static_cast<WideChar>(letter);
      return q + 2;
    }
    q[1] = 'u';
    q[2] = '0';
    q[3] = '0';
    q[4] = static_cast<WideChar>(quarn::internal::kLowerHexDigits[unit >> 4]);
    q[5] = static_cast<WideChar>(quarn::internal::kLowerHexDigits[unit & 0xF]);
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

// The layout of the tree path's writer for a flat object of `count` members
// at level 1, with the indent "\t" and the line break "\r\n":
//   {<br><tab>"key": value,<br><tab>"key": value<br>}
constexpr std::size_t kBreak = 2;  // "\r\n"

// The units before each slot's value, "<br><tab>"key": ", made from the
// slots' keys while compiling, each padded to kHeadRoom units so that it
// copies in one step of a fixed size (a head that does not fit stops the
// compiling of kHeads).
constexpr std::size_t kHeadRoom = 24;

struct Heads {
  WideChar units[kSlotCount][kHeadRoom];
  std::size_t length[kSlotCount];
};

constexpr Heads MakeHeads() noexcept {
  Heads heads{};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    WideChar* q = heads.units[slot];
    for (const char c : {'\r', '\n', '\t', '"'}) *q++ = c;
    for (std::size_t i = 0; i < KeyLengthOf(slot); ++i) {
      *q++ = static_cast<WideChar>(static_cast<unsigned char>(KeyOf(slot)[i]));
    }
    for (const char c : {'"', ':', ' '}) *q++ = c;
    heads.length[slot] = static_cast<std::size_t>(q - heads.units[slot]);
  }
  return heads;
}

constexpr Heads kHeads = MakeHeads();

// An integer member's digits.
struct Digits {
  char text[24];
  std::size_t length;
};

// One member of the object: an integer or a text.
struct Member {
  const WideChar* head;
  std::size_t head_length;
  bool is_text;
  Digits digits;
  Text text;
};

void SetHead(Member& member, int slot) noexcept {
  member.head = kHeads.units[slot];
  member.head_length = kHeads.length[slot];
}

// Each fills a member in place: a copy of a whole Member, just written
// piecewise, would read it back before the stores have landed.
void SetInteger(Member& member, int slot, long long value) noexcept {
  SetHead(member, slot);
  member.is_text = false;
  const std::to_chars_result result =
      std::to_chars(member.digits.text,
                    member.digits.text + sizeof member.digits.text, value);
  member.digits.length =
      static_cast<std::size_t>(result.ptr - member.digits.text);
}

void SetText(Member& member, int slot, const WideString& value) noexcept {
  SetHead(member, slot);
  member.is_text = true;
  member.text = MeasureText(value);
}

// Copies the first `length` of the kRoom units at `from` to `q`, and returns
// the end of the copy. Where the text written has room for all kRoom units
// after `q` (`end` is its end), all are copied in one step of a fixed size:
// the units past `length` are written over by what follows.
template <std::size_t kRoom>
WideChar* PutUnits(const WideChar* from, std::size_t length, WideChar* q,
                   const WideChar* end) noexcept {
  if (static_cast<std::size_t>(end - q) >= kRoom) {
    std::memcpy(q, from, kRoom * sizeof *q);
  } else {
    std::memcpy(q, from, length * sizeof *q);
  }
  return q + length;
}

void AppendObject(const Member* members, std::size_t count, WideString& out) {
  // "{", then per member a comma but for the first, a break, an indent, the
  // quoted key, ": " and the value; then a break and "}".
  std::size_t length = 1 + kBreak + 1;
  for (std::size_t i = 0; i < count; ++i) {
    const Member& m = members[i];
    length += (i != 0 ? 1 : 0) + m.head_length +
              (m.is_text ? m.text.length + 2 : m.digits.length);
  }
  const std::size_t old_size = out.size();
  // Growing either succeeds or throws with `out` unchanged; nothing after it
  // can fail.
  out.resize(old_size + length);
  WideChar* q = &out[old_size];
  const WideChar* const end = q + length;
  *q++ = '{';
  for (std::size_t i = 0; i < count; ++i) {
    const Member& m = members[i];
    if (i != 0) *q++ = ',';
    q = PutUnits<kHeadRoom>(m.head, m.head_length, q, end);
    if (m.is_text) {
      q = WriteText(m.text, q);
    } else {
      for (std::size_t d = 0; d < m.digits.length; ++d) {
        *q++ = static_cast<WideChar>(m.digits.text[d]);
      }
    }
  }
  *q++ = '\r';
  *q++ = '\n';
  *q++ = '}';
}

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

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn
