// Fuzzes the frame codec.
//
// Input: one byte choosing the decoder's limit, one seeding the chunk sizes,
// then the stream. Checked properties:
// - fed in chunks of any size, the decoder hands out exactly what a reading
//   of the stream straight from the format says: each text in order, each
//   error with its kind, offset, announced count and whether it goes on;
// - after each chunk it holds at most its limit, the chunk and its overhead
//   (the header's bound), and after the texts are taken at most its limit
//   and a string's rounding;
// - every text it handed out, and pieces of the stream read as UTF-16,
//   framed again with AppendFrame and fed in other chunks, come back exactly,
//   with no error.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "quarn/tervane/frame.h"

namespace {

using quarn::Tervane::AppendFrame;
using quarn::Tervane::FrameDecoder;
using quarn::Tervane::FrameError;
using quarn::Tervane::kFrameHeaderSize;
using quarn::Tervane::WideChar;
using quarn::Tervane::WideString;

struct Event {
  bool is_error = false;
  WideString text;
  int kind = 0;
  bool can_go_on = false;
  std::uint64_t offset = 0;
  std::uint64_t announced = 0;

  bool operator==(const Event& other) const {
    return is_error == other.is_error && text == other.text &&
           kind == other.kind && can_go_on == other.can_go_on &&
           offset == other.offset && announced == other.announced;
  }
};

Event ErrorEvent(int kind, bool can_go_on, std::uint64_t offset,
                 std::uint64_t announced) {
  Event event;
  event.is_error = true;
  event.kind = kind;
  event.can_go_on = can_go_on;
  event.offset = offset;
  event.announced = announced;
  return event;
}

// The stream read straight from the format, without the decoder.
std::vector<Event> Expected(std::string_view stream, std::uint64_t limit) {
  std::vector<Event> events;
  std::size_t at = 0;
  static const char kMarker[] = "TVF1";
  while (at < stream.size()) {
    for (std::size_t i = 0; i < 4; ++i) {
      if (at + i == stream.size()) {
        events.push_back(ErrorEvent(FrameError::kTruncated, false, at, 0));
        return events;
      }
      if (stream[at + i] != kMarker[i]) {
        events.push_back(ErrorEvent(FrameError::kBadHeader, false, at, 0));
        return events;
      }
    }
    if (stream.size() - at < kFrameHeaderSize) {
      events.push_back(ErrorEvent(FrameError::kTruncated, false, at, 0));
      return events;
    }
    std::uint64_t count = 0;
    for (int i = 11; i >= 4; --i) {
      count = count << 8 | static_cast<unsigned char>(stream[at + i]);
    }
    const std::uint64_t body_start = at + kFrameHeaderSize;
    const std::uint64_t available = stream.size() - body_start;
    const bool refused = count > limit || count % 2 != 0;
    if (refused) {
      events.push_back(ErrorEvent(
          count > limit ? FrameError::kOversized : FrameError::kOddLength, true,
          at, count));
    }
    if (count > available) {
      events.push_back(ErrorEvent(FrameError::kTruncated, false, at, count));
      return events;
    }
    if (!refused) {
      Event text;
      for (std::uint64_t i = 0; i < count; i += 2) {
        const auto low = static_cast<unsigned char>(stream[body_start + i]);
        const auto high =
            static_cast<unsigned char>(stream[body_start + i + 1]);
        text.text.push_back(static_cast<WideChar>(high << 8 | low));
      }
      events.push_back(text);
    }
    at = static_cast<std::size_t>(body_start + count);
  }
  return events;
}

// Chunk sizes from a small generator: mostly short, sometimes long.
class Chunks {
 public:
  explicit Chunks(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::size_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    const std::uint32_t r = state_ >> 16;
    return r % 4 == 0 ? 1 + r % 4096 : 1 + r % 17;
  }

 private:
  std::uint32_t state_;
};

// What a string may round a small size up to, beyond the bytes it holds.
constexpr std::uint64_t kRounding = 64;

// Feeds `stream` in chunks, taking what comes out after each, and checks
// the memory held on the way.
std::vector<Event> Decode(std::string_view stream, std::uint64_t limit,
                          std::uint32_t seed) {
  FrameDecoder decoder(limit);
  Chunks chunks(seed);
  std::vector<Event> events;
  WideString text;
  bool stopped = false;
  auto drain = [&] {
    while (!stopped) {
      const FrameDecoder::Result result = decoder.Next(text);
      if (result == FrameDecoder::kNeedMore) return;
      if (result == FrameDecoder::kText) {
        Event event;
        event.text = text;
        events.push_back(event);
        continue;
      }
      const FrameError& error = decoder.Error();
      TERVANE_FUZZ_CHECK(!error.reason.empty());
      TERVANE_FUZZ_CHECK(error.reason.find('\n') == std::string::npos);
      events.push_back(ErrorEvent(error.kind, error.can_go_on, error.offset,
                                  error.announced));
      stopped = !error.can_go_on;
    }
  };
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t size = std::min(chunks.Next(), stream.size() - at);
    const bool took = decoder.Feed(stream.substr(at, size));
    TERVANE_FUZZ_CHECK(decoder.HeldBytes() <=
                       limit + size + quarn::Tervane::kFrameDecoderOverhead);
    drain();
    TERVANE_FUZZ_CHECK(decoder.HeldBytes() <= limit + kRounding);
    at += size;
    if (!took) break;
  }
  decoder.Finish();
  drain();
  TERVANE_FUZZ_CHECK(decoder.HeldBytes() == 0);
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  const std::uint64_t limit = data[0] < 0xF0
                                  ? std::uint64_t{data[0]} * 4
                                  : quarn::Tervane::kDefaultMaxFrameBytes;
  const std::uint32_t seed = data[1];
  const std::string_view stream(reinterpret_cast<const char*>(data + 2),
                                size - 2);

  const std::vector<Event> expected = Expected(stream, limit);
  TERVANE_FUZZ_CHECK(Decode(stream, limit, seed) == expected);
  TERVANE_FUZZ_CHECK(Decode(stream, limit, seed + 1) == expected);

  // Framed again: the texts handed out, then the stream's bytes read as
  // units and cut into pieces at each 'T', all come back exactly.
  std::vector<WideString> texts;
  for (const Event& event : expected) {
    if (!event.is_error) texts.push_back(event.text);
  }
  WideString piece;
  for (std::size_t i = 0; i + 1 < stream.size(); i += 2) {
    piece.push_back(
        static_cast<WideChar>(static_cast<unsigned char>(stream[i + 1]) << 8 |
                              static_cast<unsigned char>(stream[i])));
    if (stream[i] == 'T') {
      texts.push_back(piece);
      piece.clear();
    }
  }
  texts.push_back(piece);
  std::string framed;
  std::vector<Event> want;
  std::uint64_t largest = 0;
  for (const WideString& text : texts) {
    AppendFrame(text, framed);
    Event event;
    event.text = text;
    want.push_back(event);
    largest = std::max<std::uint64_t>(largest, 2 * text.size());
  }
  TERVANE_FUZZ_CHECK(Decode(framed, largest, seed + 2) == want);
  return 0;
}
