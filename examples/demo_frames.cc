/*
 * Carries message texts over file descriptors as frames, and checks decimal arguments. The sender
 * encodes a whole text first, then pushes its bytes out; the receiver alternates between asking
 * its decoder for a text and feeding it one more chunk. The decoder and the end-of-stream flag
 * outlive a call, so a frame split across calls is still put together.
 */
#include "demo_frames.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

namespace demo {
namespace {

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

bool WriteFrame(int fd, const WideString& text, std::string* error) {
  std::string bytes;
  quarn::Tervane::AppendFrame(text, bytes);
  std::size_t done = 0;
  // A pipe may accept only part of the bytes, so each pass resumes at `done`; an interrupted write
  // leaves it unchanged.
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      *error = errno == EPIPE
                   ? std::string("the peer has closed the pipe")
                   : std::string("write failed: ") + std::strerror(errno);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

ReadResult FrameReader::Read(WideString* text, int timeout_ms,
                             std::string* error) {
  // Fixed once per call, so a frame arriving in many pieces cannot stretch the wait; a call
  // repeated after kInterrupted starts a new one.
  const long long deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
  char chunk[64 * 1024];
  for (;;) {
    // Asked before polling, because one chunk may hold several frames and poll would not report
    // bytes already taken from the pipe.
    switch (decoder_.Next(*text)) {
      case quarn::Tervane::FrameDecoder::kText:
        return ReadResult::kFrame;
      case quarn::Tervane::FrameDecoder::kError:
        *error = decoder_.Error().reason;
        return ReadResult::kError;
      case quarn::Tervane::FrameDecoder::kNeedMore:
        break;
    }
    // Tested after the decoder, so queued texts and a truncation error come out before kEnd.
    if (ended_) return ReadResult::kEnd;
    int wait = -1;
    if (deadline >= 0) {
      // A time already up still looks once at what has arrived.
      wait = static_cast<int>(std::max(0LL, deadline - NowMs()));
    }
    pollfd input{fd_, POLLIN, 0};
    const int ready = poll(&input, 1, wait);
    if (ready < 0) {
      if (errno == EINTR) return ReadResult::kInterrupted;
      *error = std::string("poll failed: ") + std::strerror(errno);
      return ReadResult::kError;
    }
    if (ready == 0) return ReadResult::kTimeout;
    const ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) return ReadResult::kInterrupted;
      *error = std::string("read failed: ") + std::strerror(errno);
      return ReadResult::kError;
    }
    if (got == 0) {
      // A stream cut inside a frame queues a truncation error; between
      // frames it is the ordinary end.
      (void)decoder_.Finish();
      ended_ = true;
      continue;
    }
    decoder_.Feed(std::string_view(chunk, static_cast<std::size_t>(got)));
  }
}

bool ParseDecimal(const char* text, long min, long max, long* value,
                  std::string* reason) {
  const std::string_view digits(text);
  long parsed = 0;
  const auto result =
      std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 10);
  const std::string range = std::to_string(min) + ".." + std::to_string(max);
  if (digits.empty() || result.ptr != digits.data() + digits.size() ||
      (result.ec != std::errc() &&
       result.ec != std::errc::result_out_of_range)) {
    *reason = "'" + std::string(digits) + "' is not a decimal number";
    return false;
  }
  // On overflow from_chars leaves `parsed` at 0, which may lie within min..max, so the error code
  // needs its own test.
  if (result.ec == std::errc::result_out_of_range || parsed < min ||
      parsed > max) {
    *reason = std::string(digits) + " is out of range " + range;
    return false;
  }
  *value = parsed;
  return true;
}

}  // namespace demo
