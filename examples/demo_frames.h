// The pipe ends of the import demo, shared by the host and the worker: they
// write and read message texts in the frames of the library's frame codec
// (quarn/tervane/frame.h; the wire form is in docs/protocol.md), and do the
// reading and writing of the pipes, which the codec leaves to its caller.

#ifndef QUARN_EXAMPLES_DEMO_FRAMES_H_
#define QUARN_EXAMPLES_DEMO_FRAMES_H_

#include <cstdint>
#include <string>

#include "quarn/tervane/frame.h"
#include "quarn/tervane/wide_string.h"

namespace demo {

using quarn::Tervane::WideString;

// Writes `text` as one frame to `fd`. On failure (the peer has closed its
// end) returns false and sets `error` to a one-line reason. SIGPIPE must be
// ignored by the caller.
bool WriteFrame(int fd, const WideString& text, std::string* error);

enum class ReadResult {
  kFrame,        // `text` holds the next text
  kEnd,          // the peer closed its end between frames
  kTimeout,      // nothing whole arrived in time; what did is kept
  kInterrupted,  // a signal arrived while waiting; call again to go on
  kError,        // a bad frame, or a read error; see `error`
};

// Reads the texts a peer sends on `fd`, a chunk at a time, through a
// `FrameDecoder` with its default limit. Any bad frame ends the
// conversation: the demo does not read on past one.
class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}

  // Waits up to `timeout_ms` milliseconds (-1: as long as it takes) for the
  // next text.
  ReadResult Read(WideString* text, int timeout_ms, std::string* error);

 private:
  int fd_;
  quarn::Tervane::FrameDecoder decoder_;
  bool ended_ = false;
};

// Parses `text` as a decimal number in min..max; on failure sets `reason`
// ("'x' is not a decimal number", "5 is out of range 3..1000000").
bool ParseDecimal(const char* text, long min, long max, long* value,
                  std::string* reason);

}  // namespace demo

#endif  // QUARN_EXAMPLES_DEMO_FRAMES_H_
