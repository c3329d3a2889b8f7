// The pipe ends of the import demo, shared by the host and the worker: they
// send and receive messages in the frames of the library's frame codec
// through its bridge (quarn/tervane/message_frames.h; the wire form is in
// docs/protocol.md), and do the reading and writing of the pipes, which the
// codec leaves to its caller.

#ifndef QUARN_EXAMPLES_DEMO_FRAMES_H_
#define QUARN_EXAMPLES_DEMO_FRAMES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "quarn/tervane/frame.h"
#include "quarn/tervane/message.h"

namespace demo {

// Writes `message` as one frame to `fd`. On failure (the peer has closed its
// end) returns false and sets `error` to a one-line reason. SIGPIPE must be
// ignored by the caller.
bool WriteFrame(int fd, const quarn::Tervane::Message& message,
                std::string* error);

enum class ReadResult {
  kDelivered,    // one or more messages reached the receiver
  kEnd,          // the peer closed its end between frames
  kTimeout,      // no whole frame arrived in time; what did is kept
  kInterrupted,  // a signal, or a watched descriptor, cut the wait short
  kError,        // a refused frame or text, or a read error; see `error`
};

// Another descriptor to watch while waiting for frames.
class Watched {
 public:
  // The descriptor, or -1 once there is nothing more to watch.
  virtual int fd() const = 0;
  // Called when `fd()` can be read or has hung up; returns false to end the
  // wait (the reader then returns kInterrupted).
  virtual bool Ready() = 0;

 protected:
  ~Watched() = default;
};

// Reads the messages a peer sends on `fd`, a chunk at a time, through a
// `FrameDecoder` with its default limit. The first refused frame or text
// ends the conversation: neither it nor anything after it is delivered (the
// demo does not read on past one).
class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}

  // Waits up to `timeout_ms` milliseconds (-1: as long as it takes) until
  // whole frames have arrived, and hands each text to `receiver` as
  // `Message::fromString` does. Watches each of `also` meanwhile.
  ReadResult Read(quarn::Tervane::Message::Visitor& receiver, int timeout_ms,
                  std::string* error, const std::vector<Watched*>& also = {});

  // The bytes that arrived during the last `Read`: after kTimeout, those of
  // a frame that is not yet whole.
  std::uint64_t Arrived() const { return arrived_; }

 private:
  int fd_;
  quarn::Tervane::FrameDecoder decoder_;
  quarn::Tervane::WideString text_;
  bool ended_ = false;
  bool refused_ = false;
  std::string refusal_;
  std::uint64_t arrived_ = 0;
};

// Parses `text` as a decimal number in min..max; on failure sets `reason`
// ("'x' is not a decimal number", "5 is out of range 3..1000000").
bool ParseDecimal(const char* text, long min, long max, long* value,
                  std::string* reason);

// Milliseconds of a monotonic clock.
long long NowMs();

}  // namespace demo

#endif  // QUARN_EXAMPLES_DEMO_FRAMES_H_
