// Frames: message texts carried one after another on a byte stream.
//
// The message library puts nothing around a text, so a program that sends
// texts over a pipe or a socket has to tell where each one ends. This
// component (the CMake target `tervane::frame`, linked only by programs that
// want it) frames them: `AppendFrame` turns a text into the bytes of one
// frame, and a `FrameDecoder` fed the bytes that arrive, in chunks of any
// size, hands the texts back in order. It does no input or output itself:
// reading and writing the channel stays the caller's.
//
// A frame is a 12-byte header followed by the text as UTF-16LE:
//
//   bytes 0 to 3    the marker "TVF1" (54 56 46 31)
//   bytes 4 to 11   N, the number of text bytes that follow: unsigned 64-bit,
//                   little-endian, even (two bytes per UTF-16 unit)
//   N bytes         the text's units, each low byte first
//
// No terminator, byte order mark or padding; the next frame starts right
// after the last unit.
//
//   std::string wire;
//   quarn::Tervane::AppendFrame(text, wire);   // then write `wire` out
//
//   quarn::Tervane::FrameDecoder decoder;       // limit: 64 MiB a frame
//   decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
//   quarn::Tervane::WideString text;
//   for (;;) {
//     auto result = decoder.Next(text);
//     if (result == quarn::Tervane::FrameDecoder::kNeedMore) break;
//     if (result == quarn::Tervane::FrameDecoder::kError) {
//       std::cerr << decoder.Error().reason << "\n";
//       if (!decoder.Error().can_go_on) break;  // the stream is lost
//     } else {
//       quarn::Tervane::Message::fromString(text.c_str(), receiver);
//     }
//   }
//   decoder.Finish();                           // at the end of the stream,
//                                               // then Next again
//
// Plain values: nothing is shared between objects, no operation takes a lock
// or keeps global state, and every operation runs on the caller's thread.
// Out of memory throws `std::bad_alloc`. `AppendFrame` then leaves its
// output as it was; a decoder whose `Feed`, `Finish` or `Next` threw while
// reading the stream has lost its place in it and stops (later calls of
// `Feed` return false), while the texts and errors it queued before stay
// available to `Next`.

#ifndef QUARN_TERVANE_FRAME_H_
#define QUARN_TERVANE_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/tervane/export.h"
#include "quarn/tervane/wide_string.h"

namespace quarn {
namespace Tervane {

// The size of a frame's header: the marker and the byte count.
constexpr std::size_t kFrameHeaderSize = 12;
// The limit a decoder sets on a frame's text unless told otherwise: 64 MiB,
// 32 Mi UTF-16 units.
constexpr std::uint64_t kDefaultMaxFrameBytes = std::uint64_t{64} << 20;
// The most texts and errors a decoder queues for `Next` at a time.
constexpr std::size_t kFrameQueueLength = 512;
// What a decoder may hold beyond the bytes of its texts and the bytes it
// keeps: the records of its queue (at most `kFrameQueueLength` of them), the
// rounding of its strings' blocks, and the few texts it has read out of
// kept bytes that it still holds. See `FrameDecoder`'s memory bound.
constexpr std::uint64_t kFrameDecoderOverhead = std::uint64_t{64} << 10;

// Appends one frame holding `text` (all of its units, NUL units included)
// to `out`; what `out` held stays in front of it. Any text fits: the count
// has 64 bits. If memory runs out, `out` is left as it was.
TERVANE_EXPORT void AppendFrame(WideStringView text, std::string& out);

// What went wrong in a stream, as a `FrameDecoder` reports it.
struct FrameError {
  enum Kind : int {
    kNone = 0,
    // The header does not start with the marker: the stream is not frames,
    // or it is out of step. Cannot go on.
    kBadHeader = 1,
    // The header announces more text bytes than the decoder's limit. Refused
    // as soon as the header is whole, before anything is stored; the decoder
    // goes on past the frame, storing none of its bytes.
    kOversized = 2,
    // The header announces an odd number of bytes, which cannot be UTF-16
    // units. The decoder goes on past the frame, storing none of its bytes.
    kOddLength = 3,
    // The stream ended inside a frame (`Finish` was called mid-frame).
    kTruncated = 4,
  };

  Kind kind = kNone;
  // True when the decoder reads on after this error (it skips the frame);
  // false when it has stopped and hands out nothing more.
  bool can_go_on = false;
  // Where the frame starts: the number of stream bytes before its header.
  std::uint64_t offset = 0;
  // The count the header announced (kOversized, kOddLength, kTruncated once
  // the header was whole), or 0.
  std::uint64_t announced = 0;
  // One line in English saying what arrived and why it is refused, with the
  // numbers, e.g. "oversized frame at byte 0: 4294967295 bytes announced,
  // the limit is 67108864".
  std::string reason;
};

// Reads frames from a byte stream fed to it in chunks of any size: one byte
// at a time, many frames at once, a frame split anywhere. It hands out each
// complete text, and each error, in the order of the stream, and keeps the
// part of a frame that has not fully arrived.
//
// Memory: the decoder holds the texts and errors that are complete and not
// yet taken, and the frame being read, whose storage grows with what has
// arrived of it and never past its announced count (a string's terminator
// and the rounding of its smallest block aside), so never past the limit. At
// most `kFrameQueueLength` texts and errors wait at a time: once that many
// are queued, `Feed` keeps the rest of its bytes unread, and `Next` reads on
// through them as the queue is taken, a few texts at a time. Bytes that hold
// only whole frames it would take without an error (and the start of one
// more) are kept unread too, as they arrived, and `Next` takes each of their
// texts straight into the caller's string. A header announcing more than
// the limit (2^32 - 1 or 2^63 bytes, say) is refused at once and allocates
// nothing. `HeldBytes` counts all of it. With L the limit, K
// `kFrameDecoderOverhead` (64 KiB) and S the size of a `Feed`'s bytes, a
// caller that takes everything (until `kNeedMore`) after each `Feed` sees
//
//   HeldBytes() <= L + S + K   from that Feed until its texts are taken,
//   HeldBytes() <= L + K       once they are.
//
// Within a call the heap may pass that only by the block a frame's growing
// storage replaces, held while it is copied.
//
// A plain value: copyable and movable; a moved-from decoder may only be
// assigned to or destroyed.
class TERVANE_EXPORT FrameDecoder {
 public:
  enum Result : int {
    kNeedMore = 0,  // nothing complete yet: feed more bytes
    kText = 1,      // `text` holds the next text
    kError = 2,     // the next thing in the stream is an error: see `Error`
  };

  // Builds a decoder that refuses frames of more than `max_frame_bytes` text
  // bytes (0 allows only empty texts). Allocates nothing.
  explicit FrameDecoder(
      std::uint64_t max_frame_bytes = kDefaultMaxFrameBytes) noexcept;
  FrameDecoder(const FrameDecoder& other);
  FrameDecoder(FrameDecoder&& other) noexcept;
  FrameDecoder& operator=(const FrameDecoder& other);
  FrameDecoder& operator=(FrameDecoder&& other) noexcept;
  ~FrameDecoder();

  // Reads `bytes`, the next part of the stream. Complete texts and errors
  // queue up for `Next`; the bytes of a frame not yet whole are kept, and so
  // are bytes past a full queue, for `Next` to read. Returns false, reading
  // nothing, once the decoder has stopped (after an error that cannot go on,
  // or after `Finish`); an error found in `bytes` itself comes out of
  // `Next`, after the texts before it.
  bool Feed(std::string_view bytes);

  // Says the stream has ended. Returns true when it ended between frames
  // and nothing failed that could not go on; otherwise returns false, and
  // when the end came inside a frame queues a kTruncated error (after the
  // texts before it; after the bytes `Feed` kept, once `Next` has read
  // them). Either way the decoder takes no more bytes.
  bool Finish();

  // Hands out what comes next in the stream, reading on through the bytes
  // `Feed` kept when the queue is empty. kText: `text` is replaced by the
  // next complete text (a caller that keeps one `text` for the stream lets
  // its room serve the next texts). kError: `Error()` describes it; if it cannot go on,
  // every later call returns kError with the same error. kNeedMore: nothing
  // is queued and no byte waits to be read; `text` is left alone. A stream
  // that has ended cleanly keeps returning kNeedMore. If memory runs out,
  // what was handed out before stays as it was.
  Result Next(WideString& text);

  // The last error `Next` returned (kind kNone before the first).
  const FrameError& Error() const noexcept { return error_; }

  // The limit given to the constructor.
  std::uint64_t MaxFrameBytes() const noexcept { return max_frame_bytes_; }
  // The bytes of heap storage the decoder holds: the texts and errors not
  // yet taken and the records that queue them, the storage of the frame
  // being read, and the bytes `Feed` kept unread (each string with its
  // terminator).
  std::uint64_t HeldBytes() const noexcept;
  // The number of stream bytes read so far (bytes `Feed` kept count once
  // `Next` has read them).
  std::uint64_t Position() const noexcept { return position_; }

 private:
  enum class State : unsigned char { kHeader, kText, kSkip, kStopped };
  class StopOnThrow;
  // A text (kind kNone) or an error waiting for `Next`. An error keeps the
  // numbers its reason names; `Next` words the reason.
  struct Ready {
    WideString text;
    FrameError::Kind kind;
    std::uint64_t offset;     // an error: where its frame starts
    std::uint64_t announced;  // an error: the count its header announced
    // kBadHeader: the byte's place in the header << 8 | the byte;
    // kTruncated: the bytes of the frame that arrived.
    std::uint64_t detail;
  };

  std::size_t Read(const char* bytes, std::size_t size,
                   std::uint64_t text_budget);
  std::size_t ReadHeader(const unsigned char* data, std::size_t size);
  std::size_t ReadText(const unsigned char* data, std::size_t size);
  void ReadKept();
  bool KeepWholeFrames(std::string_view bytes) noexcept;
  bool OnlyGoodFrames(std::string_view bytes) const noexcept;
  bool TakeWholeFrame(WideString& text);
  bool KeptEndsBetweenFrames() const noexcept;
  void End();
  void Queue(Ready item);
  void Fail(FrameError::Kind kind, std::uint64_t announced,
            std::uint64_t detail);
  void ReleaseQueue() noexcept;

  std::uint64_t max_frame_bytes_;
  State state_ = State::kHeader;
  std::uint64_t position_ = 0;     // stream bytes read
  std::uint64_t frame_start_ = 0;  // where the current frame's header began
  unsigned char header_[kFrameHeaderSize] = {};
  std::size_t header_size_ = 0;  // header bytes read
  std::uint64_t left_ = 0;       // text bytes still to come (kText, kSkip)
  std::uint64_t announced_ = 0;  // the current frame's count
  bool odd_byte_ = false;        // a unit's low byte has arrived alone
  unsigned char low_byte_ = 0;
  WideString text_;           // the frame being read
  std::vector<Ready> ready_;  // handed out by Next, in order, from taken_
  std::size_t taken_ = 0;
  std::uint64_t ready_bytes_ = 0;  // heap storage of the texts in ready_
  std::string kept_;               // bytes Feed left for Next, from kept_at_
  std::size_t kept_at_ = 0;
  bool ended_ = false;   // Finish was called
  bool failed_ = false;  // stopped by an error that cannot go on
  FrameError error_;
};

}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_TERVANE_FRAME_H_
