/*
 * Carries framed messages over pipe descriptors and parses bounded decimal arguments. Reading is a
 * loop in which bytes from the pipe feed the decoder, DeliverFrames takes messages out of it, and
 * a Gate in front of the caller's receiver counts them and drops those that follow a refusal. The
 * decoder's contents and the refused and ended flags outlive a call, so a later Read can complete
 * a partial frame, and an error or end is reported again.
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

#include "quarn/tervane/message_frames.h"

namespace demo {
namespace {

using quarn::Tervane::CancelMessage;
using quarn::Tervane::FinishMessage;
using quarn::Tervane::ImportMessage;
using quarn::Tervane::Message;
using quarn::Tervane::MessageMessage;
using quarn::Tervane::ProgressMessage;

// Passes each message on to `receiver` until `closed` is set.
class Gate : public Message::Visitor {
 public:
  Gate(Message::Visitor& receiver, const bool& closed)
      : receiver_(receiver), closed_(closed) {}
  int delivered = 0;

  void VisitImport(ImportMessage& m) override {
    Pass(m, &Visitor::VisitImport);
  }
  void VisitFinish(FinishMessage& m) override {
    Pass(m, &Visitor::VisitFinish);
  }
  void VisitProgress(ProgressMessage& m) override {
    Pass(m, &Visitor::VisitProgress);
  }
  void VisitMessage(MessageMessage& m) override {
    Pass(m, &Visitor::VisitMessage);
  }
  void VisitCancel(CancelMessage& m) override {
    Pass(m, &Visitor::VisitCancel);
  }

 private:
  template <typename Kind>
  void Pass(Kind& message, void (Visitor::*visit)(Kind&)) {
    if (closed_) return;
    ++delivered;
    (receiver_.*visit)(message);
  }

  Message::Visitor& receiver_;
  // Refers to the reader's refused_, so a refusal in the middle of one DeliverFrames call already
  // stops the next message of that call.
  const bool& closed_;
};

}  // namespace

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2345.
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool WriteFrame(int fd, const Message& message, std::string* error) {
  std::string bytes;
  quarn::Tervane::AppendMessageFrame(message, bytes);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A pipe may take only part of the frame: after 60 of 100 bytes, the next turn writes the 40
    // from offset 60.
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

ReadResult FrameReader::Read(Message::Visitor& receiver, int timeout_ms,
                             std::string* error,
                             const std::vector<Watched*>& also) {
  // Fixed once per call, so bytes trickling in do not extend the wait.
  const long long deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
  arrived_ = 0;
  char chunk[64 * 1024];
  for (;;) {
    Gate gate(receiver, refused_);
    // Runs before each wait, so frames already buffered are not held up by a quiet pipe.
    quarn::Tervane::DeliverFrames(
        decoder_, gate,
        [this](const quarn::Tervane::FrameRefusal& refusal) {
          // The first refusal is the one reported.
          if (refused_) return;
          refused_ = true;
          refusal_ = refusal.frame_error != nullptr
                         ? std::string(refusal.reason)
                         : "not a message: " + std::string(refusal.reason);
        },
        [](const Message::Examination&) {}, text_);
    // Messages ahead of a bad frame count as delivered; refused_ stays set, so the next Read
    // returns the error.
    if (gate.delivered > 0) return ReadResult::kDelivered;
    if (refused_) {
      *error = refusal_;
      return ReadResult::kError;
    }
    if (ended_) return ReadResult::kEnd;
    int wait = -1;
    if (deadline >= 0) {
      // A time already up still looks once at what has arrived.
      wait = static_cast<int>(std::max(0LL, deadline - NowMs()));
    }
    // Rebuilt each turn because fd() may have become -1, which poll skips. Entry i belongs to
    // also[i - 1], as entry 0 is the pipe.
    std::vector<pollfd> watched{{fd_, POLLIN, 0}};
    for (const Watched* other : also)
      watched.push_back({other->fd(), POLLIN, 0});
    const int ready = poll(watched.data(), watched.size(), wait);
    if (ready < 0) {
      // Not retried, unlike in WriteFrame, so the caller can look at flags its signal handler set.
      if (errno == EINTR) return ReadResult::kInterrupted;
      *error = std::string("poll failed: ") + std::strerror(errno);
      return ReadResult::kError;
    }
    if (ready == 0) return ReadResult::kTimeout;
    for (std::size_t i = 1; i < watched.size(); ++i) {
      if (watched[i].revents != 0 && !also[i - 1]->Ready()) {
        return ReadResult::kInterrupted;
      }
    }
    // Only other descriptors woke the poll; wait again for the time left.
    if (watched[0].revents == 0) continue;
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
      // One more turn lets DeliverFrames report a truncation before kEnd is returned.
      continue;
    }
    arrived_ += static_cast<std::uint64_t>(got);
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
  // On overflow from_chars still moves past all the digits, so an overlong number gets the range
  // message below, while "12x" stops at the x and fails here.
  if (digits.empty() || result.ptr != digits.data() + digits.size() ||
      (result.ec != std::errc() &&
       result.ec != std::errc::result_out_of_range)) {
    *reason = "'" + std::string(digits) + "' is not a decimal number";
    return false;
  }
  if (result.ec == std::errc::result_out_of_range || parsed < min ||
      parsed > max) {
    *reason = std::string(digits) + " is out of range " + range;
    return false;
  }
  *value = parsed;
  return true;
}

}  // namespace demo
