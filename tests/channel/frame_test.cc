#include "quarn/tervane/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "quarn/tervane/wide_string.h"

#include "src/channel/frame_format.h"
#include "tests/support/global_new.h"

// Records the largest allocation made while `tracking` is set, so the tests
// can show that an announced size is never allocated, and counts the bytes
// of every block alive (in a header before the block), so they can weigh
// what a decoder holds. Under a tool that puts its own operator new and
// delete in place of the test's (valgrind's memcheck) the hooks are never
// called: the counts then read 0 there, the bounds on the largest
// allocation hold trivially, and the tests that weigh the heap skip.
namespace {
bool tracking = false;
std::size_t largest_allocation = 0;
// Any allocation above this many bytes fails.
constexpr std::size_t kRefuseNone = ~std::size_t{0};
std::size_t refused_above = kRefuseNone;
std::uint64_t live_bytes = 0;
std::uint64_t peak_bytes = 0;
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);
}  // namespace

void* quarn::testutil::AllocateBlock(std::size_t size) noexcept {
  if (size > refused_above) return nullptr;
  if (tracking && size > largest_allocation) largest_allocation = size;
  void* raw = MallocBlock(size + kBlockHeader);
  if (raw == nullptr) return nullptr;
  *static_cast<std::size_t*>(raw) = size;
  live_bytes += size;
  peak_bytes = std::max(peak_bytes, live_bytes);
  return static_cast<char*>(raw) + kBlockHeader;
}
void quarn::testutil::ReleaseBlock(void* block) noexcept {
  if (block == nullptr) return;
  void* raw = static_cast<char*>(block) - kBlockHeader;
  live_bytes -= *static_cast<std::size_t*>(raw);
  FreeBlock(raw);
}

namespace quarn {
namespace Tervane {
namespace {

using namespace std::string_literals;

static_assert(std::is_nothrow_move_constructible<FrameDecoder>::value, "");
static_assert(std::is_nothrow_move_assignable<FrameDecoder>::value, "");
static_assert(std::is_copy_constructible<FrameDecoder>::value, "");
static_assert(std::is_copy_assignable<FrameDecoder>::value, "");
// The kinds' numbers are part of the interface (callers store and compare
// them, the command-line tool prints them).
static_assert(FrameError::kNone == 0 && FrameError::kBadHeader == 1 &&
                  FrameError::kOversized == 2 && FrameError::kOddLength == 3 &&
                  FrameError::kTruncated == 4,
              "the error kinds keep their documented numbers");

// Tracks the largest allocation over its lifetime.
class AllocationWatch {
 public:
  // The maximum is cleared before recording starts. As the state is global, a second watch opened
  // inside this one would clear its maximum and, when destroyed, stop its recording, so watches
  // must not be nested.
  AllocationWatch() {
    largest_allocation = 0;
    tracking = true;
  }
  ~AllocationWatch() { tracking = false; }
  std::size_t Largest() const { return largest_allocation; }
};

// The heap a piece of code holds and its peak, from the watch's start.
class HeapWatch {
 public:
  HeapWatch() : start_(live_bytes) { peak_bytes = live_bytes; }
  std::uint64_t Live() const { return live_bytes - start_; }
  std::uint64_t Peak() const { return peak_bytes - start_; }
  void ResetPeak() { peak_bytes = live_bytes; }

 private:
  std::uint64_t start_;
};

// Whether the replacements above are the ones in use (not under memcheck).
// The probe calls operator new itself: a new-expression whose block is never
// used may be left out by the compiler (clang does), which would read as
// another operator new.
bool OwnOperatorNew() {
  // Must run with `refusing_large` off, as 2000 is above the 1000-byte mark. Hooks in use see
  // exactly 2000; otherwise the maximum stays 0 and the answer is false.
  AllocationWatch watch;
  ::operator delete(::operator new(2000));
  return watch.Largest() == 2000;
}

// A header by hand: the marker, then `count` as 8 little-endian bytes.
std::string Header(std::uint64_t count) {
  // Written without AppendFrame, so a test can announce a count that the bytes after it do not
  // match. Header(101) gives 54 56 46 31 65 and seven zero bytes, 12 in all.
  std::string out = "TVF1";
  for (int shift = 0; shift < 64; shift += 8) {
    out += static_cast<char>((count >> shift) & 0xFF);
  }
  return out;
}

// `count` copies of `frame`.
std::string Repeated(const std::string& frame, std::size_t count) {
  std::string out;
  out.reserve(frame.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += frame;
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Plain char may be signed: 0xD8 would then be negative and `b >> 4` would index before
    // `kDigits`. As unsigned char it splits into 13 and 8, giving "d8".
    const auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// What a decoder handed out: "text:<units in hex>" or "error:<kind>@<offset>".
std::string Describe(const WideString& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "text:";
  // A unit gives four digits, highest first, and a space: "ab" reads "text:0061 0062 " and an
  // empty text just "text:".
  for (const WideChar unit : text) {
    const auto v = static_cast<std::uint16_t>(unit);
    for (int shift = 12; shift >= 0; shift -= 4)
      out += kDigits[(v >> shift) & 0xF];
    out += ' ';
  }
  return out;
}

// What a string may round a small size up to, its terminator included.
constexpr std::uint64_t kRounding = 64;

// Feeds `stream` in chunks of `chunk` bytes (0: all at once), taking what
// comes out after each chunk, then finishes; returns what came out. Fails
// the test if the decoder ever holds more than the header's bound: its
// limit, one chunk and its overhead, and once the texts are taken only what
// the frame being read has brought (at most its limit).
std::vector<std::string> Decode(const std::string& stream, std::size_t chunk,
                                std::uint64_t limit = kDefaultMaxFrameBytes) {
  FrameDecoder decoder(limit);
  std::vector<std::string> out;
  WideString text;
  auto drain = [&] {
    for (;;) {
      const FrameDecoder::Result result = decoder.Next(text);
      if (result == FrameDecoder::kNeedMore) return;
      if (result == FrameDecoder::kText) {
        out.push_back(Describe(text));
        continue;
      }
      out.push_back("error:" + std::to_string(decoder.Error().kind) + "@" +
                    std::to_string(decoder.Error().offset));
      if (!decoder.Error().can_go_on) return;
    }
  };
  const std::size_t step = chunk == 0 ? stream.size() : chunk;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    const std::string_view part =
        std::string_view(stream).substr(at, std::min(step, stream.size() - at));
    if (!decoder.Feed(part)) break;
    EXPECT_LE(decoder.HeldBytes(), limit + part.size() + kFrameDecoderOverhead);
    drain();
    EXPECT_LE(decoder.HeldBytes(), limit + kRounding);
  }
  decoder.Finish();
  drain();
  return out;
}

// Takes raw numbers, so a test can hold NUL units and lone surrogates such as 0xD800, which a
// frame must carry unchanged.
WideString Units(std::initializer_list<std::uint16_t> units) {
  WideString out;
  for (const auto u : units) out.push_back(static_cast<WideChar>(u));
  return out;
}

TEST(AppendFrame, WritesTheMarkerTheByteCountAndTheUnitsLowByteFirst) {
  std::string out = "kept";
  // Six units make 12 bytes, the 0c in the header. The NUL unit must not end the text, and 0xD83D
  // must come out low byte first as 3d d8.
  AppendFrame(Units({0x007B, 0x0000, 0xD83D, 0xDE00, 0xFFFF, 0x0100}), out);
  EXPECT_EQ(Hex(out),
            "6b 65 70 74 "                          // what was there
            "54 56 46 31 0c 00 00 00 00 00 00 00 "  // "TVF1", 12 bytes
            "7b 00 00 00 3d d8 00 de ff ff 00 01");
  out.clear();
  AppendFrame(WideString(), out);
  EXPECT_EQ(Hex(out), "54 56 46 31 00 00 00 00 00 00 00 00");
  // A count above 255 spreads over the bytes in order.
  out.clear();
  // 0x181 is 385 units, or 770 bytes, which is 0x302: the count therefore starts with 02 and 03.
  AppendFrame(WideString(0x181, TERVANE_WIDE('a')), out);
  EXPECT_EQ(Hex(out.substr(0, kFrameHeaderSize)),
            "54 56 46 31 02 03 00 00 00 00 00 00");
}

// The unit-by-unit loops a big-endian host frames and takes texts with,
// against the whole copies this host makes: the same bytes, the same units.
TEST(AppendFrame, TheUnitByUnitPathWritesAndReadsTheSameBytes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<unsigned> unit(0, 0xFFFF);
  for (const std::size_t length : {0, 1, 2, 7, 8, 9, 31, 33, 1000}) {
    SCOPED_TRACE(length);
    WideString text;
    for (std::size_t i = 0; i < length; ++i) {
      text.push_back(static_cast<WideChar>(unit(random)));
    }
    if (length > 2) text[1] = static_cast<WideChar>(0xFF00);  // high byte only
    std::string frame;
    AppendFrame(text, frame);
    std::string bytes(2 * length, '\0');
    internal::StoreUnitsLowByteFirst(text.data(), length, &bytes[0]);
    EXPECT_EQ(frame, Header(2 * length) + bytes);

    WideString read(length, TERVANE_WIDE('?'));
    internal::LoadUnitsLowByteFirst(
        reinterpret_cast<const unsigned char*>(bytes.data()), length, &read[0]);
    EXPECT_EQ(read, text);
    FrameDecoder decoder;
    ASSERT_TRUE(decoder.Feed(frame));
    WideString taken;
    ASSERT_EQ(decoder.Next(taken), FrameDecoder::kText);
    EXPECT_EQ(taken, text);
  }
}

TEST(FrameDecoder, HandsOutEveryTextInOrderWhateverTheChunks) {
  const std::vector<WideString> texts = {
      TERVANE_WIDE("{\"type\": 4}"), WideString(),
      Units({0x0000, 0xD800, 0x00E9, 0xFFFE}),
      WideString(300, TERVANE_WIDE('x')), TERVANE_WIDE("z")};
  std::string stream;
  std::vector<std::string> expected;
  for (const WideString& text : texts) {
    AppendFrame(text, stream);
    expected.push_back(Describe(text));
  }
  // A header has 12 bytes, so 11, 12 and 13 end the first chunk just before, at and just after its
  // end. The whole stream has 692 bytes, so 4096 delivers it in one piece, as 0 does.
  for (const std::size_t chunk :
       {0, 1, 2, 3, 5, 7, 11, 12, 13, 24, 601, 4096}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    EXPECT_EQ(Decode(stream, chunk), expected);
  }
}

TEST(FrameDecoder, AFrameSplitAtAnyByteReadsTheSame) {
  std::string stream;
  AppendFrame(TERVANE_WIDE("ab"), stream);
  AppendFrame(TERVANE_WIDE("cde"), stream);
  const std::vector<std::string> expected = {Describe(TERVANE_WIDE("ab")),
                                             Describe(TERVANE_WIDE("cde"))};
  // The frames take 16 and 18 bytes, so the split runs from 0 to 34. At both extremes one part is
  // empty, and Feed must return true for that part too.
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    FrameDecoder decoder;
    std::vector<std::string> out;
    WideString text;
    for (const std::string_view part :
         {std::string_view(stream).substr(0, split),
          std::string_view(stream).substr(split)}) {
      ASSERT_TRUE(decoder.Feed(part));
      while (decoder.Next(text) == FrameDecoder::kText)
        out.push_back(Describe(text));
    }
    EXPECT_TRUE(decoder.Finish());
    EXPECT_EQ(out, expected);
    EXPECT_EQ(decoder.Position(), stream.size());
  }
}

TEST(FrameDecoder, NextReplacesTheTextOnlyWhenOneIsReady) {
  FrameDecoder decoder;
  WideString text = TERVANE_WIDE("before");
  EXPECT_EQ(decoder.Next(text), FrameDecoder::kNeedMore);
  EXPECT_EQ(text, TERVANE_WIDE("before"));
  std::string stream;
  AppendFrame(TERVANE_WIDE("new"), stream);
  // These are 15 of 18 bytes: the header and three bytes of text, one and a half units. Next must
  // neither hand out that part nor touch `text`.
  ASSERT_TRUE(decoder.Feed(std::string_view(stream).substr(0, 15)));
  EXPECT_EQ(decoder.Next(text), FrameDecoder::kNeedMore);
  EXPECT_EQ(text, TERVANE_WIDE("before"));
  ASSERT_TRUE(decoder.Feed(std::string_view(stream).substr(15)));
  EXPECT_EQ(decoder.Next(text), FrameDecoder::kText);
  EXPECT_EQ(text, TERVANE_WIDE("new"));
  EXPECT_EQ(decoder.Next(text), FrameDecoder::kNeedMore);
  EXPECT_EQ(decoder.HeldBytes(), 0u);
}

// One stream with the first error it must yield. `offset` is where the faulty frame starts, not
// the byte at fault; `announced` is 0 when the header is bad or cut short; `reason` is a part of
// the message, not necessarily all of it.
struct ErrorCase {
  const char* name;
  std::string stream;
  std::uint64_t limit;
  FrameError::Kind kind;
  bool can_go_on;
  std::uint64_t offset;
  std::uint64_t announced;
  const char* reason;
};

TEST(FrameDecoder, SaysWhatWentWrongWhereAndWhetherItGoesOn) {
  std::string good;
  AppendFrame(TERVANE_WIDE("ok"), good);  // 16 bytes
  // Offsets of 16 come from `good` standing in front. The 2^64 - 1 case sets its limit one lower,
  // because a count equal to the limit is accepted. The `s` suffix keeps the NUL bytes of a
  // literal, which would otherwise end at the first one.
  const std::vector<ErrorCase> cases = {
      {"raw text, not a frame", "{\0\"\0"s, kDefaultMaxFrameBytes,
       FrameError::kBadHeader, false, 0, 0,
       "bad frame header at byte 0: byte 0 is 0x7b where a frame has 0x54 "
       "(a frame starts with \"TVF1\")"},
      {"marker wrong in its last byte", good + "TVF2", kDefaultMaxFrameBytes,
       FrameError::kBadHeader, false, 16, 0,
       "bad frame header at byte 16: byte 3 is 0x32 where a frame has 0x31"},
      {"one byte over the limit", Header(101), 100, FrameError::kOversized,
       true, 0, 101,
       "oversized frame at byte 0: 101 bytes announced, the limit is 100"},
      {"2^32 - 1 bytes", good + Header(0xFFFFFFFFu), kDefaultMaxFrameBytes,
       FrameError::kOversized, true, 16, 0xFFFFFFFFu,
       "oversized frame at byte 16: 4294967295 bytes announced, the limit is "
       "67108864"},
      {"2^63 bytes", Header(std::uint64_t{1} << 63), kDefaultMaxFrameBytes,
       FrameError::kOversized, true, 0, std::uint64_t{1} << 63,
       "9223372036854775808 bytes announced"},
      {"2^64 - 1 bytes", Header(~std::uint64_t{0}), ~std::uint64_t{0} - 1,
       FrameError::kOversized, true, 0, ~std::uint64_t{0},
       "18446744073709551615 bytes announced"},
      {"an odd count", Header(7) + "1234567", kDefaultMaxFrameBytes,
       FrameError::kOddLength, true, 0, 7,
       "bad frame at byte 0: 7 bytes announced, an odd count, which cannot "
       "hold UTF-16 units"},
      {"the end inside the header", good + "TVF1\x04", kDefaultMaxFrameBytes,
       FrameError::kTruncated, false, 16, 0,
       "truncated frame at byte 16: the stream ended after 5 of 12 header "
       "bytes"},
      {"the end inside the text", Header(6) + "a\0b"s, kDefaultMaxFrameBytes,
       FrameError::kTruncated, false, 0, 6,
       "truncated frame at byte 0: 6 bytes announced, the stream ended after "
       "3"},
  };
  for (const ErrorCase& c : cases) {
    for (const std::size_t chunk : {0, 1, 5}) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      FrameDecoder decoder(c.limit);
      WideString text;
      FrameDecoder::Result result = FrameDecoder::kNeedMore;
      // Opened once the decoder exists, so it covers Feed, Next and Finish, the making of the
      // error messages included.
      AllocationWatch watch;
      const std::size_t step = chunk == 0 ? c.stream.size() : chunk;
      // The first error the stream holds is the one under test.
      FrameError last;
      bool seen = false;
      for (std::size_t at = 0; at < c.stream.size(); at += step) {
        decoder.Feed(std::string_view(c.stream).substr(at, step));
        while ((result = decoder.Next(text)) != FrameDecoder::kNeedMore) {
          if (result == FrameDecoder::kText) continue;
          // Later errors are ignored because one stream can hold two: Header(101) alone is
          // oversized at once and also cut short when Finish is called.
          if (!seen) last = decoder.Error();
          seen = true;
          // This leaves the inner loop only. The remaining chunks are still offered to the stopped
          // decoder, and `seen` keeps them from replacing the first error.
          if (!decoder.Error().can_go_on) break;
        }
      }
      // The truncated cases yield their error after this call, since only the end of the stream
      // tells a cut frame from a slow one.
      decoder.Finish();
      while ((result = decoder.Next(text)) != FrameDecoder::kNeedMore) {
        if (result == FrameDecoder::kText) continue;
        if (!seen) last = decoder.Error();
        seen = true;
        if (!decoder.Error().can_go_on) break;
      }
      EXPECT_LT(watch.Largest(), 1000u);  // nothing of the announced size
      EXPECT_EQ(last.kind, c.kind);
      EXPECT_EQ(last.can_go_on, c.can_go_on);
      EXPECT_EQ(last.offset, c.offset);
      EXPECT_EQ(last.announced, c.announced);
      EXPECT_NE(last.reason.find(c.reason), std::string::npos) << last.reason;
      EXPECT_EQ(last.reason.find('\n'), std::string::npos);
    }
  }
}

TEST(FrameDecoder, ReadsOnPastAnOversizedOrOddFrame) {
  std::string stream;
  AppendFrame(TERVANE_WIDE("one"), stream);
  // "one" fills bytes 0 to 17, so this frame starts at 18 and ends at 70 after 12 + 40 bytes.
  // "two" then ends at 88, where the odd frame starts.
  stream += Header(40) + std::string(40, 'x');  // over a limit of 20
  AppendFrame(TERVANE_WIDE("two"), stream);
  stream += Header(3) + "abc";
  AppendFrame(TERVANE_WIDE("three"), stream);
  const std::vector<std::string> expected = {
      Describe(TERVANE_WIDE("one")), "error:2@18",
      Describe(TERVANE_WIDE("two")), "error:3@88",
      Describe(TERVANE_WIDE("three"))};
  for (const std::size_t chunk : {0, 1, 4, 13}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    EXPECT_EQ(Decode(stream, chunk, 20), expected);
  }
  // A stream that ends while an oversized frame is skipped is truncated.
  EXPECT_EQ(Decode(Header(10) + "abc", 1, 8),
            (std::vector<std::string>{"error:2@0", "error:4@0"}));
  // Fed in one piece with no Next in between, the oversized error and the truncation error are
  // both waiting. The two Next calls hand them out in that order, and Error() then describes the
  // second.
  FrameDecoder decoder(8);
  ASSERT_TRUE(decoder.Feed(Header(10) + "abc"));
  EXPECT_FALSE(decoder.Finish());
  WideString text;
  EXPECT_EQ(decoder.Next(text), FrameDecoder::kError);
  EXPECT_EQ(decoder.Next(text), FrameDecoder::kError);
  EXPECT_EQ(decoder.Error().reason,
            "truncated frame at byte 0: 10 bytes announced, the stream ended "
            "after 3");
}

TEST(FrameDecoder, StopsAtABadHeaderAfterTheTextsBeforeIt) {
  std::string stream;
  AppendFrame(TERVANE_WIDE("one"), stream);
  AppendFrame(TERVANE_WIDE("two"), stream);
  stream += "garbage";
  AppendFrame(TERVANE_WIDE("never"), stream);
  FrameDecoder decoder;
  // Feed returns true although this chunk holds a bad header at byte 36; the refusal shows in the
  // next Feed.
  EXPECT_TRUE(decoder.Feed(stream));
  WideString text;
  EXPECT_EQ(decoder.Next(text), FrameDecoder::kText);
  EXPECT_EQ(text, TERVANE_WIDE("one"));
  EXPECT_EQ(decoder.Next(text), FrameDecoder::kText);
  EXPECT_EQ(text, TERVANE_WIDE("two"));
  EXPECT_EQ(decoder.Next(text), FrameDecoder::kError);
  EXPECT_EQ(decoder.Error().kind, FrameError::kBadHeader);
  EXPECT_FALSE(decoder.Error().can_go_on);
  // It has stopped: more bytes are refused, and the error stays.
  std::string more;
  AppendFrame(TERVANE_WIDE("later"), more);
  EXPECT_FALSE(decoder.Feed(more));
  EXPECT_EQ(decoder.Next(text), FrameDecoder::kError);
  EXPECT_EQ(decoder.Error().kind, FrameError::kBadHeader);
  EXPECT_EQ(text, TERVANE_WIDE("two"));
  EXPECT_FALSE(decoder.Finish());
}

TEST(FrameDecoder, FinishEndsTheStream) {
  FrameDecoder decoder;
  EXPECT_TRUE(decoder.Finish());  // an empty stream is a clean one
  WideString text;
  EXPECT_EQ(decoder.Next(text), FrameDecoder::kNeedMore);
  std::string frame;
  AppendFrame(TERVANE_WIDE("late"), frame);
  // Refused because the stream has ended, not because of an error: Next still returns kNeedMore
  // and a second Finish still succeeds.
  EXPECT_FALSE(decoder.Feed(frame));
  EXPECT_EQ(decoder.Next(text), FrameDecoder::kNeedMore);
  EXPECT_TRUE(decoder.Finish());

  // Texts complete before a truncated frame still come out first.
  FrameDecoder cut;
  // A whole 20-byte frame, then 13 bytes of another: its header and half a unit. That half unit
  // must be given up, so HeldBytes ends at 0.
  EXPECT_TRUE(cut.Feed(frame + frame.substr(0, 13)));
  EXPECT_FALSE(cut.Finish());
  EXPECT_EQ(cut.Next(text), FrameDecoder::kText);
  EXPECT_EQ(text, TERVANE_WIDE("late"));
  EXPECT_EQ(cut.Next(text), FrameDecoder::kError);
  EXPECT_EQ(cut.Error().kind, FrameError::kTruncated);
  EXPECT_EQ(cut.HeldBytes(), 0u);
}

TEST(FrameDecoder, ALimitOfZeroTakesOnlyEmptyTexts) {
  std::string stream;
  AppendFrame(WideString(), stream);
  // The empty frame before it has 12 bytes, so this one starts at 12. Its two bytes of text exceed
  // a limit of 0, while an announced 0 does not.
  AppendFrame(TERVANE_WIDE("a"), stream);
  AppendFrame(WideString(), stream);
  EXPECT_EQ(Decode(stream, 1, 0),
            (std::vector<std::string>{"text:", "error:2@12", "text:"}));
}

TEST(FrameDecoder, HoldsNoMoreThanTheFrameHasBroughtOrAnnounced) {
  // A frame at the limit, fed in small chunks: the storage grows with what
  // arrives and ends at the announced size, never past it.
  constexpr std::uint64_t kLimit = 1 << 20;
  const std::string stream = Header(kLimit) + std::string(kLimit, 'a');
  FrameDecoder decoder(kLimit);
  AllocationWatch watch;
  for (std::size_t at = 0; at < stream.size(); at += 1000) {
    ASSERT_TRUE(decoder.Feed(std::string_view(stream).substr(at, 1000)));
    if (at + 1000 >= stream.size()) break;  // whole: queued, checked below
    const std::uint64_t arrived = std::min<std::uint64_t>(
        at + 1000 > kFrameHeaderSize ? at + 1000 - kFrameHeaderSize : 0,
        kLimit);
    // Two bytes a unit, and the string's terminator.
    EXPECT_LE(decoder.HeldBytes(),
              std::max<std::uint64_t>(2 * arrived, kRounding) + 2);
    EXPECT_LE(decoder.HeldBytes(), kLimit + 2);
  }
  EXPECT_LE(watch.Largest(), kLimit + 2 * sizeof(WideChar));
  WideString text;
  ASSERT_EQ(decoder.Next(text), FrameDecoder::kText);
  EXPECT_EQ(text.size(), kLimit / 2);

  // A frame that announces the limit but brings a few bytes holds a few.
  FrameDecoder waiting(kLimit);
  ASSERT_TRUE(waiting.Feed(Header(kLimit) + "abcd"));
  EXPECT_LE(waiting.HeldBytes(), 64u);
}

// The shapes that cost a decoder most beyond their bytes: one queued text
// or error per few bytes of stream, and texts read from bytes the decoder
// kept (which it holds twice until the kept block is done with).
struct ShapeCase {
  const char* name;
  std::uint64_t limit;
  std::string stream;
  std::size_t count;  // texts and errors in it
  FrameDecoder::Result result;
};

std::vector<ShapeCase> CostlyShapes() {
  constexpr std::size_t kChunk = 1 << 20;
  auto filled = [](const char* name, std::uint64_t limit,
                   const std::string& frame, FrameDecoder::Result result) {
    const std::size_t count = kChunk / frame.size();
    return ShapeCase{name, limit, Repeated(frame, count), count, result};
  };
  std::string one_unit, eight_units, one_kib;
  AppendFrame(WideString(1, TERVANE_WIDE('a')), one_unit);
  AppendFrame(WideString(8, TERVANE_WIDE('a')), eight_units);
  AppendFrame(WideString(512, TERVANE_WIDE('a')), one_kib);
  ShapeCase behind = filled("texts of 1 KiB behind a full queue", 1024, one_kib,
                            FrameDecoder::kText);
  behind.stream = Repeated(Header(0), kFrameQueueLength) + behind.stream;
  behind.count += kFrameQueueLength;
  // 16 bytes: under the 18 of the oversized frames.
  return {
      filled("empty texts", 16, Header(0), FrameDecoder::kText),
      filled("odd frames of one byte", 16, Header(1) + "x",
             FrameDecoder::kError),
      filled("oversized frames", 16, Header(18) + std::string(18, 'x'),
             FrameDecoder::kError),
      filled("texts of one unit", 16, one_unit, FrameDecoder::kText),
      filled("texts of eight units, each in a block of its own", 16,
             eight_units, FrameDecoder::kText),
      behind,
  };
}

TEST(FrameDecoder, HoldsTheLimitOneChunkAndItsOverheadWhateverTheFrames) {
  if (!OwnOperatorNew()) GTEST_SKIP() << "operator new is not the test's";
  for (const ShapeCase& c : CostlyShapes()) {
    SCOPED_TRACE(c.name);
    const std::uint64_t bound =
        c.limit + c.stream.size() + kFrameDecoderOverhead;
    FrameDecoder decoder(c.limit);
    WideString text;
    HeapWatch heap;
    ASSERT_TRUE(decoder.Feed(c.stream));
    EXPECT_EQ(heap.Live(), decoder.HeldBytes());
    EXPECT_LE(heap.Peak(), bound);
    std::size_t taken = 0;
    for (FrameDecoder::Result result;
         (result = decoder.Next(text)) != FrameDecoder::kNeedMore;) {
      ASSERT_EQ(result, c.result);
      ASSERT_LE(decoder.HeldBytes(), bound);
      ++taken;
    }
    EXPECT_EQ(taken, c.count);
    // Taking them holds no more, the caller's one text aside.
    EXPECT_LE(heap.Peak(), bound + 2 * text.capacity() + kRounding);
    EXPECT_EQ(decoder.HeldBytes(), 0u);
    EXPECT_TRUE(decoder.Finish());
  }
}

TEST(FrameDecoder, AFrameBegunInAnEarlierChunkLeavesTheBoundAsItIs) {
  if (!OwnOperatorNew()) GTEST_SKIP() << "operator new is not the test's";
  // A frame at the limit, half of it in one chunk, the rest in the next
  // with a flood of empty texts behind it.
  constexpr std::uint64_t kLimit = 256 << 10;
  const std::string big = Header(kLimit) + std::string(kLimit, 'b');
  const std::string first = big.substr(0, big.size() / 2);
  const std::string second =
      big.substr(first.size()) + Repeated(Header(0), (1 << 20) / 12);
  FrameDecoder decoder(kLimit);
  WideString text;
  ASSERT_TRUE(decoder.Feed(first));
  EXPECT_EQ(decoder.Next(text), FrameDecoder::kNeedMore);
  HeapWatch heap;
  const std::uint64_t before = decoder.HeldBytes();
  ASSERT_TRUE(decoder.Feed(second));
  EXPECT_EQ(heap.Live() + before, decoder.HeldBytes());
  EXPECT_LE(decoder.HeldBytes(),
            kLimit + second.size() + kFrameDecoderOverhead);
  EXPECT_LE(heap.Peak() + before,
            kLimit + second.size() + kFrameDecoderOverhead);
  ASSERT_EQ(decoder.Next(text), FrameDecoder::kText);
  EXPECT_EQ(text.size(), kLimit / 2);
  std::size_t empty = 0;
  while (decoder.Next(text) == FrameDecoder::kText) empty += text.empty();
  EXPECT_EQ(empty, (std::size_t{1} << 20) / 12);
}

TEST(FrameDecoder, HeldBytesCountsEveryWholeFrameThatWaits) {
  const bool weighed = OwnOperatorNew();
  for (const std::size_t units : {0, 1, 3, 7, 8, 15, 16, 100, 5000}) {
    SCOPED_TRACE(std::to_string(units) + " units");
    std::string stream;
    AppendFrame(WideString(units, TERVANE_WIDE('q')), stream);
    AppendFrame(WideString(units, TERVANE_WIDE('r')), stream);
    FrameDecoder decoder;
    HeapWatch heap;
    ASSERT_TRUE(decoder.Feed(stream));
    // Two texts wait: their bytes, and something for each even when empty.
    EXPECT_GE(decoder.HeldBytes(), 2 * 2 * units + 2);
    if (weighed) {
      EXPECT_EQ(decoder.HeldBytes(), heap.Live());
    }
    WideString text;
    ASSERT_EQ(decoder.Next(text), FrameDecoder::kText);
    EXPECT_GE(decoder.HeldBytes(), 2 * units + 1);
    ASSERT_EQ(decoder.Next(text), FrameDecoder::kText);
    EXPECT_EQ(decoder.HeldBytes(), 0u);
  }
}

struct EndCase {
  const char* name;
  std::string tail;  // after the flood
  bool clean;        // what Finish says
  FrameError::Kind last;
};

TEST(FrameDecoder, BytesPastAFullQueueWaitForNextAndFinishSeesThem) {
  constexpr std::size_t kTexts = 3 * kFrameQueueLength;
  const std::vector<EndCase> cases = {
      {"between frames", "", true, FrameError::kNone},
      {"inside a header", "TVF1\x02", false, FrameError::kTruncated},
      {"inside a text", Header(6) + "ab", false, FrameError::kTruncated},
      {"inside an oversized frame", Header(100) + "ab", false,
       FrameError::kTruncated},
      {"at a bad header", "TVF2" + Header(0), false, FrameError::kBadHeader},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stream = Repeated(Header(0), kTexts) + c.tail;
    FrameDecoder decoder(50);
    ASSERT_TRUE(decoder.Feed(stream));
    EXPECT_LT(decoder.Position(), stream.size());  // the rest waits
    EXPECT_EQ(decoder.Finish(), c.clean);
    EXPECT_EQ(decoder.Finish(), c.clean);
    EXPECT_FALSE(decoder.Feed(Header(0)));
    std::size_t texts = 0;
    FrameError::Kind last = FrameError::kNone;
    WideString text;
    for (FrameDecoder::Result result;
         (result = decoder.Next(text)) != FrameDecoder::kNeedMore;) {
      if (result == FrameDecoder::kText) {
        ++texts;
        continue;
      }
      last = decoder.Error().kind;
      if (!decoder.Error().can_go_on) break;
    }
    EXPECT_EQ(texts, kTexts);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(decoder.Finish(), c.clean);
    EXPECT_EQ(decoder.HeldBytes(), 0u);
    if (c.clean) {
      EXPECT_EQ(decoder.Position(), stream.size());
    }
  }
}

TEST(FrameDecoder, ManyFramesReadTheSameInOneChunkOrInMany) {
  // Texts of every small length, with oversized and odd frames among them:
  // several queues' worth.
  std::string stream;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 5 * kFrameQueueLength; ++i) {
    if (i % 7 == 3) {
      expected.push_back("error:" + std::to_string(FrameError::kOversized) +
                         "@" + std::to_string(stream.size()));
      stream += Header(40) + std::string(40, 'o');
    } else if (i % 11 == 5) {
      expected.push_back("error:" + std::to_string(FrameError::kOddLength) +
                         "@" + std::to_string(stream.size()));
      stream += Header(3) + "odd";
    } else {
      const WideString text(i % 13, static_cast<WideChar>('a' + i % 26));
      AppendFrame(text, stream);
      expected.push_back(Describe(text));
    }
  }
  for (const std::size_t chunk : {0, 1, 1000, 50000}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    EXPECT_EQ(Decode(stream, chunk, 30), expected);
  }
  // Fed twice before anything is taken: the second chunk waits behind what
  // the first left.
  FrameDecoder decoder(30);
  ASSERT_TRUE(decoder.Feed(std::string_view(stream).substr(0, 30000)));
  ASSERT_TRUE(decoder.Feed(std::string_view(stream).substr(30000)));
  std::vector<std::string> out;
  WideString text;
  for (FrameDecoder::Result result;
       (result = decoder.Next(text)) != FrameDecoder::kNeedMore;) {
    out.push_back(result == FrameDecoder::kText
                      ? Describe(text)
                      : "error:" + std::to_string(decoder.Error().kind) + "@" +
                            std::to_string(decoder.Error().offset));
  }
  EXPECT_EQ(out, expected);
  EXPECT_TRUE(decoder.Finish());
}

// Feeds `stream` in the pieces that end at `cuts` (and at its end), taking
// what comes out after each piece when `take` is set, otherwise only after
// the last; returns what came out. Once everything is taken the decoder
// holds at most `limit` and a string's rounding, and at the end it has read
// the whole stream and holds nothing.
std::vector<std::string> FeedPieces(const std::string& stream,
                                    const std::vector<std::size_t>& cuts,
                                    bool take, std::uint64_t limit) {
  FrameDecoder decoder(limit);
  std::vector<std::string> out;
  WideString text = TERVANE_WIDE("the caller's old text, longer than most");
  auto drain = [&] {
    for (FrameDecoder::Result result;
         (result = decoder.Next(text)) != FrameDecoder::kNeedMore;) {
      out.push_back(result == FrameDecoder::kText ? Describe(text)
                                                  : std::string("error"));
    }
    EXPECT_LE(decoder.HeldBytes(), limit + kRounding);
  };
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    cut = std::min(cut, stream.size());
    if (cut < at) continue;
    EXPECT_TRUE(decoder.Feed(std::string_view(stream).substr(at, cut - at)));
    at = cut;
    if (take) drain();
  }
  EXPECT_TRUE(decoder.Feed(std::string_view(stream).substr(at)));
  drain();
  EXPECT_TRUE(decoder.Finish());
  drain();
  EXPECT_EQ(decoder.Position(), stream.size());
  EXPECT_EQ(decoder.HeldBytes(), 0u);
  return out;
}

TEST(FrameDecoder, WholeFramesTakenStraightReadAsThePlainPathReadsThem) {
  // A chunk of whole frames, between frames, is kept as bytes and each text
  // decoded straight into the caller's string; a frame begun in an earlier
  // chunk is read the plain way, into the queue, and the whole frames after
  // it are kept. Both must hand out the same texts at the same positions,
  // for texts of every length, NUL units and unpaired surrogates included,
  // however the chunks fall.
  std::mt19937 rng(24);
  std::string stream;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < 300; ++i) {
    WideString text(rng() % (i % 10 == 0 ? 3000 : 40), TERVANE_WIDE(' '));
    for (WideChar& unit : text) unit = static_cast<WideChar>(rng() & 0xFFFF);
    starts.push_back(stream.size());
    AppendFrame(text, stream);
  }
  // The plain path throughout: cut one byte past every frame's start, each
  // chunk brings the rest of a frame begun before it and one byte of the
  // next. The limit: the largest frame's text.
  constexpr std::uint64_t kLimit = 2 * 3000;
  std::vector<std::size_t> past_every_start;
  for (const std::size_t start : starts) past_every_start.push_back(start + 1);
  const std::vector<std::string> plain =
      FeedPieces(stream, past_every_start, true, kLimit);
  ASSERT_EQ(plain.size(), starts.size());

  std::vector<std::size_t> at_frames;  // every fifth frame's start
  for (std::size_t i = 5; i < starts.size(); i += 5) {
    at_frames.push_back(starts[i]);
  }
  std::vector<std::size_t> random_cuts;
  for (std::size_t at = 0; at < stream.size(); at += 1 + rng() % 5000) {
    random_cuts.push_back(at);
  }
  struct Chunking {
    const char* name;
    std::vector<std::size_t> cuts;
  };
  const std::vector<Chunking> chunkings = {
      {"one piece", {}},
      {"pieces of 64 KiB",
       {std::size_t{1} << 16, std::size_t{2} << 16, std::size_t{3} << 16,
        std::size_t{4} << 16}},
      {"at frame starts", at_frames},
      {"one byte past frame starts",
       [&] {
         std::vector<std::size_t> cuts = at_frames;
         for (std::size_t& cut : cuts) ++cut;
         return cuts;
       }()},
      {"at random", random_cuts},
  };
  for (const Chunking& chunking : chunkings) {
    for (const bool take : {true, false}) {
      SCOPED_TRACE(std::string(chunking.name) +
                   (take ? ", taken after each" : ", taken at the end"));
      EXPECT_EQ(FeedPieces(stream, chunking.cuts, take, kLimit), plain);
    }
  }
}

TEST(FrameDecoder, StopsWhenMemoryRunsOutAndKeepsWhatItQueued) {
  if (!OwnOperatorNew()) GTEST_SKIP() << "operator new is not the test's";
  std::string stream;
  AppendFrame(TERVANE_WIDE("first"), stream);
  stream += Header(4096) + std::string(4096, 'a');
  FrameDecoder decoder;
  refused_above = 1000;
  EXPECT_THROW(decoder.Feed(stream), std::bad_alloc);
  refused_above = kRefuseNone;
  // Its place in the stream is lost: it takes nothing more.
  EXPECT_FALSE(decoder.Feed(Header(0)));
  WideString text;
  ASSERT_EQ(decoder.Next(text), FrameDecoder::kText);
  EXPECT_EQ(text, TERVANE_WIDE("first"));
  EXPECT_EQ(decoder.Next(text), FrameDecoder::kNeedMore);
  EXPECT_FALSE(decoder.Finish());

  // AppendFrame leaves its output as it was.
  std::string out = "kept";
  refused_above = 1000;
  EXPECT_THROW(AppendFrame(WideString(600, TERVANE_WIDE('x')), out),
               std::bad_alloc);
  refused_above = kRefuseNone;
  EXPECT_EQ(out, "kept");

  // Next reading on through bytes Feed kept stops the same way: the texts
  // queued before stay, the decoder takes nothing more.
  constexpr std::size_t kTexts = 2 * kFrameQueueLength;
  std::string flood = Repeated(Header(0), kTexts);
  flood += Header(100000) + std::string(100000, 'a');
  FrameDecoder kept;
  ASSERT_TRUE(kept.Feed(flood));
  refused_above = 80000;
  std::size_t texts = 0;
  bool threw = false;
  try {
    while (kept.Next(text) == FrameDecoder::kText) ++texts;
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  refused_above = kRefuseNone;
  EXPECT_TRUE(threw);
  while (kept.Next(text) == FrameDecoder::kText) ++texts;
  EXPECT_EQ(texts, kTexts);
  EXPECT_FALSE(kept.Feed(Header(0)));
  EXPECT_EQ(kept.HeldBytes(), 0u);
}

TEST(FrameDecoder, CopiesReadOnIndependently) {
  std::string stream;
  AppendFrame(TERVANE_WIDE("first"), stream);
  AppendFrame(TERVANE_WIDE("second"), stream);
  FrameDecoder original;
  // Byte 30 lies inside the second header: 22 bytes for "first", then 8 of 12. The copy must
  // therefore carry a finished text and a partly read header.
  ASSERT_TRUE(original.Feed(std::string_view(stream).substr(0, 30)));
  FrameDecoder copy = original;
  ASSERT_TRUE(original.Feed(std::string_view(stream).substr(30)));
  ASSERT_TRUE(copy.Feed(std::string_view(stream).substr(30)));
  for (FrameDecoder* decoder : {&original, &copy}) {
    WideString text;
    ASSERT_EQ(decoder->Next(text), FrameDecoder::kText);
    EXPECT_EQ(text, TERVANE_WIDE("first"));
    ASSERT_EQ(decoder->Next(text), FrameDecoder::kText);
    EXPECT_EQ(text, TERVANE_WIDE("second"));
  }
  // Assigning a new decoder to the moved-from `copy` must not reach `moved`, which keeps the
  // position of 46 that it took over.
  FrameDecoder moved = std::move(copy);
  copy = FrameDecoder(5);
  EXPECT_EQ(copy.MaxFrameBytes(), 5u);
  EXPECT_EQ(moved.Position(), stream.size());
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn
