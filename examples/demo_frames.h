// The pipe framing of the import demo (docs/demo_framing.md), shared by the
// host and the worker. The library carries no channel of its own: each
// program frames the texts it sends as it likes, and this is the demo's way.
//
// A frame is a 4-byte little-endian unsigned count of UTF-16 units, followed
// by that many units, each 2 bytes little-endian. A frame holds one message
// text, as `toString` wrote it; no terminator.

#ifndef QUARN_EXAMPLES_DEMO_FRAMES_H_
#define QUARN_EXAMPLES_DEMO_FRAMES_H_

#include <cstdint>
#include <string>

#include "quarn/tervane/wide_string.h"

namespace demo {

using quarn::Tervane::WideString;

// The largest text a frame may carry: 32 Mi units, 64 MiB. A longer count is
// refused before anything is allocated for it.
constexpr std::uint32_t kMaxFrameUnits = 32u * 1024 * 1024;

// Writes `text` as one frame to `fd`. On failure (the peer has closed its
// end, or the text is longer than a frame allows) returns false and sets
// `error` to a one-line reason. SIGPIPE must be ignored by the caller.
bool WriteFrame(int fd, const WideString& text, std::string* error);

enum class ReadResult {
  kFrame,  // `text` holds the frame's units
  kEnd,    // the peer closed its end between frames
  kError,  // a truncated or oversized frame, or a read error; see `error`
};

// Reads one frame from `fd`, blocking until it is whole or the peer closes.
ReadResult ReadFrame(int fd, WideString* text, std::string* error);

// The UTF-8 and UTF-16 forms of a text, converted the way the library
// converts text members (through a log message's body).
std::string ToUtf8(const WideString& text);
WideString ToWide(const std::string& utf8);

}  // namespace demo

#endif  // QUARN_EXAMPLES_DEMO_FRAMES_H_
