// The text of the library's own five kinds without a tree (direct_text.h).
//
// What the tree path does, and what stands in for each step here:
//
//   tree path                                here
//   to() fills a Dom; each text member is    each field's units are read
//   the UTF-8 of the field up to its first   up to the first NUL; an
//   NUL (an unpaired surrogate as U+FFFD)    unpaired surrogate is written
//                                            as U+FFFD
//   the JSON writer lays the object out      the same layout, written in
//   ("\t", "\r\n") and escapes '"', '\',     UTF-16 with the same escapes
//   bytes below 0x20                         (json_escapes.h), in one pass,
//                                            16 units at a time
//   the UTF-8 text converts to UTF-16        nothing to convert

#include "src/text/direct_text.h"

#include <algorithm>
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

using quarn::internal::LowestBit;

constexpr std::uint32_t kReplacement = 0xFFFD;

using quarn::internal::kJsonEscapes;

// --- Writing ------------------------------------------------------------------

// A text member's units go into the string 16 at a time. A block of units
// that need no escape is copied with two stores; in a block that holds
// escapes, each escape is written from its row of the escape table in one
// store, and the rest of the block follows with two more. Each store may
// write past the units it means: whatever follows writes over them. A block
// holding a NUL unit or a surrogate goes unit by unit.
constexpr int kBlockUnits = 16;

// The units a block may touch past the start of its output: at most six
// units for each of its units (\u00XX), and 16 more that its last store
// may write past them.
constexpr std::size_t kBlockRoom = 6 * kBlockUnits + 16;

// The units at the start of a long text whose escapes tell the room the
// whole text is given.
constexpr std::size_t kSampledUnits = 4096;

// The room `field` is given in the string before its escapes are known:
// six units a unit for a short text (each can take six); room for one short
// escape in eight units for a text of up to kSampledUnits; for a longer
// one, a quarter more than the escapes of its first kSampledUnits would
// add if the rest were escaped alike, and a unit in 64. That holds for most
// texts and keeps the string's room close to the text; one with more
// escapes grows the string as it is written.
std::size_t RoomFor(const WideString& field) noexcept {
  const std::size_t units = field.size();
  if (units <= 12) return 6 * units;
  if (units <= kSampledUnits) return units + units / 8 + 64;
  std::size_t added = 0;
  for (std::size_t i = 0; i < kSampledUnits; ++i) {
    // The last unit of the table has no escape: it stands for every unit
    // at or above it.
    const unsigned length = kJsonEscapes.length[std::min<std::uint32_t>(
        field[i], quarn::internal::kEscapedBelow - 1)];
    added += length - (length != 0 ? 1 : 0);
  }
  return units + (units / kSampledUnits + 1) * (added + added / 4) +
         units / 64 + 64;
}

// Writes the escape of `unit` (below kEscapedBelow, with an escape) at `q`
// and returns the end; writes 8 units whatever its length.
inline WideChar* PutEscape(unsigned unit, WideChar* q) noexcept {
#if QUARN_HAVE_SSE2
  const __m128i letters = _mm_loadl_epi64(
      reinterpret_cast<const __m128i*>(kJsonEscapes.escape[unit]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q),
                   _mm_unpacklo_epi8(letters, _mm_setzero_si128()));
#else
  for (int i = 0; i < 8; ++i) {
    q[i] = static_cast<WideChar>(
        static_cast<unsigned char>(kJsonEscapes.escape[unit][i]));
  }
#endif
  return q + kJsonEscapes.length[unit];
}

// A block's return when the text ends at a NUL unit among its units.
constexpr int kEndsAtNul = -1;

// What writing a block did: the end of the units it wrote, and how many of
// the text's units it took (kEndsAtNul when the text ends among them).
struct Written {
  WideChar* end;
  int taken;
};

// Writes the first `count` units at `p` unit by unit, as the tree path
// writes them, at `q`; the unit after them may be read (for a pair). The
// units taken are one more than `count` when the last is the high half of
// a pair.
Written WriteUnitByUnit(const WideChar* p, int count, WideChar* q) noexcept {
  int i = 0;
  while (i < count) {
    const std::uint32_t unit = p[i];
    if (unit < quarn::internal::kEscapedBelow &&
        kJsonEscapes.length[unit] != 0) {
      if (unit == 0) return {q, kEndsAtNul};
      q = PutEscape(unit, q);
      ++i;
    } else if ((unit & 0xF800) != 0xD800) {
      *q++ = static_cast<WideChar>(unit);
      ++i;
    } else if (unit < 0xDC00 && (p[i + 1] & 0xFC00) == 0xDC00) {
      q[0] = static_cast<WideChar>(unit);
      q[1] = p[i + 1];
      q += 2;
      i += 2;
    } else {
      *q++ = static_cast<WideChar>(kReplacement);  // an unpaired surrogate
      ++i;
    }
  }
  return {q, i};
}

// Writes the first `count` units (at most kBlockUnits) at `p` as the tree
// path writes them at `q`, which has kBlockRoom units of room. The 32 units
// at `p` may be read. Returns as WriteUnitByUnit.
Written WriteBlock(const WideChar* p, int count, WideChar* q) noexcept {
#if QUARN_HAVE_SSE2
  const auto load = [](const WideChar* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const auto store = [](WideChar* at, __m128i units) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), units);
  };
  const __m128i low = load(p);
  const __m128i high = load(p + 8);
  const unsigned lanes = (1u << count) - 1;
  unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
                      _mm_packs_epi16(quarn::internal::SpecialUnits(low),
                                      quarn::internal::SpecialUnits(high)))) &
                  lanes;
  store(q, low);
  store(q + 8, high);
  if (mask == 0) return {q + count, count};
  // One bit for each of the block's units that `match` picks.
  const auto bits = [&](auto match) {
    return static_cast<unsigned>(
               _mm_movemask_epi8(_mm_packs_epi16(match(low), match(high)))) &
           lanes;
  };
  const auto halves = [](__m128i units, std::int16_t half) {
    return _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(-0x400)),
                           _mm_set1_epi16(half));
  };
  const auto nul = [](__m128i units) {
    return _mm_cmpeq_epi16(units, _mm_setzero_si128());
  };
  if (bits([&](__m128i u) {
        return _mm_or_si128(
            nul(u), _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(-0x800)),
                                    _mm_set1_epi16(-0x2800)));
      }) != 0) {
    // A NUL ends the text: such a block goes unit by unit. Pairs stand as
    // they are, when each high half is followed by a low one in the block
    // and each low half follows a high one; a block with any other
    // surrogate (or a pair its end splits) goes unit by unit too.
    const unsigned high_halves =
        bits([&](__m128i u) { return halves(u, -0x2800); });  // 0xD800
    const unsigned low_halves =
        bits([&](__m128i u) { return halves(u, -0x2400); });  // 0xDC00
    if (bits(nul) != 0 || low_halves != high_halves << 1) {
      return WriteUnitByUnit(p, count, q);
    }
    mask &= ~(high_halves | low_halves);
    if (mask == 0) return {q + count, count};
  }
  // Each special unit is '"', '\\' or below 0x20: an escape of the table.
  // The units before the first are in place; after each escape, the rest of
  // the block is stored again after it.
  int next = 0;  // the first unit not yet in place
  do {
    const int at = LowestBit(mask);
    q += at - next;
    q = PutEscape(p[at], q);
    next = at + 1;
    store(q, load(p + next));
    store(q + 8, load(p + next + 8));
    mask &= mask - 1;
  } while (mask != 0);
  return {q + (count - next), count};
#else
  return WriteUnitByUnit(p, count, q);
#endif
}

// Where the text is written, at `q`: a buffer on the stack when the room
// the text is given fits there, appended to the caller's string at the end;
// otherwise the caller's string itself, sized to that room after its first
// `start` units and cut to the text at the end. Written into the buffer, the
// text needs no room made for it in the string (which would fill the room
// with zeros first), and the string is left alone until the text is whole;
// when the text needs more room than the buffer has, it moves into the
// string.
class Output {
 public:
  static constexpr std::size_t kStackUnits = 1024;

  // Makes `room` units of room for the text after the `start` units of
  // `out`. Throws std::bad_alloc (or std::length_error) with `out`
  // unchanged.
  Output(WideString& out, std::size_t start, std::size_t room)
      : out_(out), start_(start) {
    if (room <= kStackUnits) {
      begin_ = stack_;
      limit_ = stack_ + kStackUnits;
    } else {
      Resize(start + room);
    }
  }

  // Where the text starts.
  WideChar* begin() const noexcept { return begin_; }

  // The units of room at `q`.
  std::size_t RoomAt(const WideChar* q) const noexcept {
    return static_cast<std::size_t>(limit_ - q);
  }

  // Returns `q`, or where the text written before it moved to when the
  // room had to grow for `units` more at `q`. Throws std::bad_alloc (or
  // std::length_error), leaving the string longer than it was.
  WideChar* Reserve(WideChar* q, std::size_t units) {
    return RoomAt(q) >= units ? q : Grow(q, units);
  }

  // The writers below make room for what they write, or, with kChecked
  // false, rely on the caller's knowing that there is room for it (and for
  // the kPadded units of a padded copy).

  // Copies the `length` units at `from` to `q` and returns their end; where
  // there is room for all kPadded, in one step of that fixed size.
  template <std::size_t kPadded, bool kChecked = true>
  WideChar* PutPadded(WideChar* q, const WideChar* from, std::size_t length) {
    if (!kChecked || RoomAt(q) >= kPadded) {
      std::memcpy(q, from, kPadded * sizeof *q);
    } else {
      q = Reserve(q, length);
      std::memcpy(q, from, length * sizeof *q);
    }
    return q + length;
  }

  template <bool kChecked = true>
  WideChar* PutDigits(WideChar* q, const char* digits, std::size_t count) {
    if (kChecked) q = Reserve(q, count);
    for (std::size_t i = 0; i < count; ++i) {
      q[i] = static_cast<WideChar>(digits[i]);
    }
    return q + count;
  }

  template <bool kChecked = true>
  WideChar* Put(WideChar* q, WideChar unit) {
    if (kChecked) q = Reserve(q, 1);
    *q = unit;
    return q + 1;
  }

  // Leaves the string holding what it held and the text, which ends at
  // `q`, after it. Throws std::bad_alloc (or std::length_error), leaving
  // the string longer than it was.
  void Finish(const WideChar* q) {
    const std::size_t length = static_cast<std::size_t>(q - begin_);
    if (begin_ == stack_) {
      out_.append(stack_, length);
    } else {
      out_.erase(start_ + length);
    }
  }

 private:
  // Grows the room to at least `units` more units at `q`, by half again,
  // but within the string's capacity where that is enough: a string with
  // room for the text allocates nothing. Returns where `q` moved to.
  WideChar* Grow(WideChar* q, std::size_t units) {
    const bool in_stack = begin_ == stack_;
    const std::size_t written = static_cast<std::size_t>(q - begin_);
    const std::size_t need = start_ + written + units;
    std::size_t size = need + need / 2;
    if (size > out_.capacity() && need <= out_.capacity()) {
      size = out_.capacity();
    }
    Resize(size);
    if (in_stack) std::memcpy(begin_, stack_, written * sizeof *q);
    return begin_ + written;
  }

  // Sizes the string to `size` units, the text's room after its first
  // `start_`.
  void Resize(std::size_t size) {
    out_.resize(size);
    begin_ = out_.data() + start_;
    limit_ = out_.data() + size;
  }

  WideString& out_;
  const std::size_t start_;
  WideChar* begin_;
  WideChar* limit_;  // the end of the room
  WideChar stack_[kStackUnits];
};

// Writes one block at `q` through `out` (as WriteBlock): straight into the
// room where it has kBlockRoom units, into `scratch` and then copied where
// it has less (at the end of a text written into room that fits it
// exactly).
Written PutBlock(const WideChar* p, int count, Output& out, WideChar* q,
                 WideChar (&scratch)[kBlockRoom]) {
  if (out.RoomAt(q) >= kBlockRoom) return WriteBlock(p, count, q);
  const Written written = WriteBlock(p, count, scratch);
  const std::size_t length = static_cast<std::size_t>(written.end - scratch);
  q = out.Reserve(q, length);
  std::memcpy(q, scratch, length * sizeof *q);
  return {q + length, written.taken};
}

// Writes `field` up to its first NUL unit between quotes at `q`, as the
// tree path writes it, and returns the end.
WideChar* WriteText(const WideString& field, Output& out, WideChar* q) {
  q = out.Put(q, '"');
  WideChar scratch[kBlockRoom];
  const WideChar* p = field.data();
  const WideChar* const end = p + field.size();
  // A block may read the 32 units at its start.
  while (end - p >= 2 * std::ptrdiff_t{kBlockUnits}) {
    const Written written = PutBlock(p, kBlockUnits, out, q, scratch);
    q = written.end;
    if (written.taken == kEndsAtNul) return out.Put(q, '"');
    p += written.taken;
  }
  if (p != end) {
    // The last units, from a copy followed by plain units for the reads
    // past them (a block after a pair may start 17 units on).
    WideChar tail[2 * kBlockUnits + kBlockUnits + 1];
    std::memset(tail, 0x20, sizeof tail);
    const int left = static_cast<int>(end - p);
    std::memcpy(tail, p, static_cast<std::size_t>(left) * sizeof *p);
    for (int i = 0; i < left;) {
      const Written written =
          PutBlock(tail + i, std::min(kBlockUnits, left - i), out, q, scratch);
      q = written.end;
      if (written.taken == kEndsAtNul) break;
      i += written.taken;
    }
  }
  return out.Put(q, '"');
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

// One member of the object: an integer or a text.
struct Member {
  int slot;
  const WideString* text;  // null for an integer
  char digits[24];
  std::size_t digit_count;
};

// Each fills a member in place: a copy of a whole Member, just written
// piecewise, would read it back before the stores have landed.
void SetInteger(Member& member, int slot, long long value) noexcept {
  member.slot = slot;
  member.text = nullptr;
  const std::to_chars_result result =
      std::to_chars(member.digits, member.digits + sizeof member.digits, value);
  member.digit_count = static_cast<std::size_t>(result.ptr - member.digits);
}

void SetText(Member& member, int slot, const WideString& value) noexcept {
  member.slot = slot;
  member.text = &value;
}

// Writes the object of `count` members at `q` through `output`; with
// kChecked false (an object with no text member, whose room holds it all
// and kHeadRoom more) without checking for room.
template <bool kChecked>
void WriteObject(const Member* members, std::size_t count, Output& output,
                 WideChar* q) {
  q = output.Put<kChecked>(q, '{');
  for (std::size_t i = 0; i < count; ++i) {
    const Member& m = members[i];
    if (i != 0) q = output.Put<kChecked>(q, ',');
    q = output.PutPadded<kHeadRoom, kChecked>(q, kHeads.units[m.slot],
                                              kHeads.length[m.slot]);
    if (m.text != nullptr) {
      q = WriteText(*m.text, output, q);
    } else {
      q = output.PutDigits<kChecked>(q, m.digits, m.digit_count);
    }
  }
  const WideChar close[] = {'\r', '\n', '}'};
  q = output.PutPadded<3, kChecked>(q, close, 3);
  output.Finish(q);
}

void AppendObject(const Member* members, std::size_t count, WideString& out) {
  // "{", then per member a comma but for the first, a break, an indent, the
  // quoted key, ": " and the value; then a break and "}". `plain` counts
  // each text's units as they are, `room` also room for their escapes.
  std::size_t plain = 1 + kBreak + 1;
  std::size_t room = 0;
  bool has_text = false;
  for (std::size_t i = 0; i < count; ++i) {
    const Member& m = members[i];
    plain += (i != 0 ? 1 : 0) + kHeads.length[m.slot];
    if (m.text != nullptr) {
      has_text = true;
      plain += m.text->size() + 2;
      room += RoomFor(*m.text) - m.text->size();
    } else {
      plain += m.digit_count;
    }
  }
  room += plain;
  const std::size_t start = out.size();
  // A string with room enough for the text as it is takes it into that
  // room, up to the room the text is given; growing, it first uses the
  // rest of its capacity.
  const std::size_t spare = out.capacity() - start;
  if (spare >= plain) room = std::min(room, spare);
  Output output(out, start, room);
  try {
    if (!has_text && output.RoomAt(output.begin()) >= plain + kHeadRoom) {
      WriteObject<false>(members, count, output, output.begin());
    } else {
      WriteObject<true>(members, count, output, output.begin());
    }
  } catch (...) {
    out.resize(start);
    throw;
  }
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
