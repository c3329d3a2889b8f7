// The whole channel, as a program uses it: careful receiving (what a text
// is, then the message), a stream of framed messages in memory and through
// a pipe between two processes, and round trips on several threads at once.
//
// - tervane_carefulReceive/<case>: the examination and the delivery of one
//   text. With the one-pass `fromString(text, visitor, &examination)` of the
//   library this is one call (counter "one_pass" 1); without it,
//   `examineString` and then `fromString` (counter "one_pass" 0).
//   tervane_examineString/<case> is the examination alone.
// - tervane_stream/<case>: 100,000 messages, each `toString` into a string
//   kept for the stream, `AppendFrame` onto the bytes to send, those bytes
//   fed to a `FrameDecoder` 64 KiB at a time, each text taken with `Next`
//   and read with `fromString`. The counter "messages" says how many
//   messages one iteration carries; the figure is per message.
// - multi_pipe_framed/<case> and multi_pipe_raw/<case>: the same stream
//   between two processes. A child process sends, writing each frame to the
//   pipe as soon as it is made (one write a message), the parent reads 64 KiB
//   at most at a time, feeds the decoder and reads each text. The raw case
//   writes the same bytes with the same writes, made once before, and reads
//   them without looking at them. The child is started once per benchmark
//   run and sends one stream per iteration when told to. Each end runs on a
//   CPU of its own, the first two the process may run on (counters
//   "receiver_cpu" and "sender_cpu"; -1 where nothing is pinned), the same
//   for the framed and the raw stream. Beside the time,
//   the counter "cpu_ns_both" gives the processor time of both processes
//   per iteration (each stream's, as the sender measures it and reports it
//   on a pipe of its own, and the receiver's). Both processes stay busy for
//   the whole stream, so it follows the time, modes and all. The counter
//   "reads_per_message" says how often a `read` found bytes: a receiver
//   that keeps up with the sender reads each message alone and is woken
//   for each, one that lags reads several at once.
// - multi_threads_spin, a loop that touches no memory (a chain of
//   multiplications in a register), on 1 and on 8 threads, beside
//   multi_threads_roundTrip/<case> of message_bench.cc, the round trip on 1
//   and on 8 threads. Every thread does the
//   same work, so a perfect machine takes one eighth of the time per
//   iteration on 8 threads; the spin loop says how much of that the machine
//   gives at the moment, the round trip how much of it the library keeps.
//
// The multi_ benchmarks need more than one CPU: scripts/bench.sh runs them
// in a process of their own, pinned to several CPUs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sched.h>
#endif
#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "bench/bench_support.h"
#include "bench/benchmarks.h"
#include "quarn/tervane/frame.h"

namespace tervane_bench {

namespace {

using quarn::Tervane::FrameDecoder;
using quarn::Tervane::WideStringView;

// --- Careful receiving -------------------------------------------------------

// True when the library has the one-pass careful `fromString`.
template <typename M, typename = void>
struct HasOnePass : std::false_type {};
template <typename M>
struct HasOnePass<
    M, std::void_t<decltype(M::fromString(
           std::declval<WideStringView>(), std::declval<typename M::Visitor&>(),
           std::declval<typename M::Examination*>()))>> : std::true_type {};

// Examines `text` into `seen` and delivers it to `receiver` when the library
// does; returns whether it was delivered.
template <typename M = Message>
bool ReceiveCarefully(WideStringView text, Message::Visitor& receiver,
                      Message::Examination& seen) {
  if constexpr (HasOnePass<M>::value) {
    return M::fromString(text, receiver, &seen);
  } else {
    seen = M::examineString(text);
    return seen.Delivered() && M::fromString(text, receiver);
  }
}

void CarefulReceive(benchmark::State& state, const Case& c) {
  Sink sink;
  Message::Examination seen;
  const WideStringView text(c.text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReceiveCarefully(text, sink, seen));
    benchmark::DoNotOptimize(seen.problems.data());
  }
  if (!seen.Delivered()) state.SkipWithError("the text was not delivered");
  state.counters["one_pass"] = HasOnePass<Message>::value ? 1 : 0;
  SetTextBytes(state, c);
}

void ExamineString(benchmark::State& state, const Case& c) {
  const WideStringView text(c.text);
  for (auto _ : state) {
    const Message::Examination seen = Message::examineString(text);
    benchmark::DoNotOptimize(seen.verdict);
  }
  SetTextBytes(state, c);
}

// --- A stream of frames ------------------------------------------------------

constexpr std::size_t kStreamMessages = 100000;
constexpr std::size_t kChunk = 64 * 1024;

// Takes every text `decoder` holds and reads it; returns how many it read,
// or -1 after an error.
long long ReadTexts(FrameDecoder& decoder, WideString& text, Sink& sink) {
  long long read = 0;
  for (;;) {
    const FrameDecoder::Result result = decoder.Next(text);
    if (result == FrameDecoder::kNeedMore) return read;
    if (result == FrameDecoder::kError ||
        !Message::fromString(WideStringView(text), sink)) {
      return -1;
    }
    ++read;
  }
}

void ReportStream(benchmark::State& state, const Case& c, bool whole) {
  if (!whole) state.SkipWithError("the stream did not arrive whole");
  state.counters["messages"] = static_cast<double>(kStreamMessages);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kStreamMessages));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kStreamMessages) *
                          static_cast<std::int64_t>(c.text.size() * 2));
}

void StreamInMemory(benchmark::State& state, const Case& c) {
  Sink sink;
  WideString scratch;
  WideString text;
  std::string wire;
  bool whole = true;
  for (auto _ : state) {
    FrameDecoder decoder;
    long long received = 0;
    std::size_t sent = 0;
    while (sent < kStreamMessages || !wire.empty()) {
      if (sent < kStreamMessages) {
        scratch.clear();
        c.message->toString(scratch);
        quarn::Tervane::AppendFrame(scratch, wire);
        ++sent;
        if (wire.size() < kChunk && sent < kStreamMessages) continue;
      }
      // Feed whole chunks, and the rest once everything is sent.
      std::size_t fed = 0;
      while (wire.size() - fed >= kChunk ||
             (sent == kStreamMessages && fed < wire.size())) {
        const std::size_t size = std::min(kChunk, wire.size() - fed);
        decoder.Feed(std::string_view(wire.data() + fed, size));
        fed += size;
        const long long read = ReadTexts(decoder, text, sink);
        if (read < 0) {
          whole = false;
          break;
        }
        received += read;
      }
      wire.erase(0, fed);
      if (!whole) break;
    }
    wire.clear();
    whole = whole && decoder.Finish() &&
            received == static_cast<long long>(kStreamMessages);
  }
  ReportStream(state, c, whole);
}

// --- Through a pipe ----------------------------------------------------------

#if !defined(_WIN32)

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec +
                                    usage.ru_stime.tv_usec);
}

double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return CpuSeconds(usage);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// The CPUs of the two ends of the pipe: two of those the process may run
// on, the same two for every repetition, framed or raw, so that what is
// compared does not hang on where the scheduler puts the two processes
// (which alone moves a stream's time by a factor of three). Unpinned (-1)
// where the process has one CPU or the system cannot tell.
struct PipeCpus {
  int receiver = -1;
  int sender = -1;
};

#if defined(__linux__)

// Pins the calling process (its calling thread) to the CPU `cpu`.
bool PinTo(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return sched_setaffinity(0, sizeof one, &one) == 0;
}

// While it lives, the benchmark's thread runs on the receiver's CPU of the
// first two the process may run on; then it may run where it could before.
class PinnedEnds {
 public:
  PinnedEnds() {
    CPU_ZERO(&before_);
    if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    PipeCpus cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.sender < 0; ++cpu) {
      if (!CPU_ISSET(cpu, &before_)) continue;
      (cpus.receiver < 0 ? cpus.receiver : cpus.sender) = cpu;
    }
    if (cpus.sender >= 0 && PinTo(cpus.receiver)) cpus_ = cpus;
  }
  PinnedEnds(const PinnedEnds&) = delete;
  PinnedEnds& operator=(const PinnedEnds&) = delete;
  ~PinnedEnds() {
    if (cpus_.receiver >= 0) sched_setaffinity(0, sizeof before_, &before_);
  }

  const PipeCpus& cpus() const { return cpus_; }

 private:
  cpu_set_t before_;
  PipeCpus cpus_;
};

#else

class PinnedEnds {
 public:
  const PipeCpus& cpus() const { return cpus_; }

 private:
  PipeCpus cpus_;
};

bool PinTo(int /*cpu*/) { return false; }

#endif

// A child process that sends one stream of `c`'s message, one write a frame,
// each time it reads a byte from its command pipe, and ends when that pipe
// closes. `framed` makes each frame as it goes; otherwise it writes the
// frame's bytes, made once.
class Sender {
 public:
  // The child runs on `cpu` unless it is -1.
  Sender(const Case& c, bool framed, int cpu) {
    std::string frame;
    quarn::Tervane::AppendFrame(WideStringView(c.text), frame);
    frame_bytes_ = frame.size();
    int command[2];
    int data[2];
    int report[2];
    if (pipe(command) != 0) return;
    if (pipe(data) != 0) {
      close(command[0]);
      close(command[1]);
      return;
    }
    if (pipe(report) != 0) {
      for (const int fd : {command[0], command[1], data[0], data[1]}) {
        close(fd);
      }
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      if (cpu >= 0 && !PinTo(cpu)) _exit(1);
      close(command[1]);
      close(data[0]);
      close(report[0]);
      _exit(Serve(c, framed, frame, command[0], data[1], report[1]) ? 0 : 1);
    }
    close(command[0]);
    close(data[1]);
    close(report[1]);
    command_ = command[1];
    data_ = data[0];
    report_ = report[0];
    if (pid_ < 0) Stop();
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { Stop(); }

  bool Running() const { return pid_ > 0; }
  std::size_t StreamBytes() const { return frame_bytes_ * kStreamMessages; }
  int Data() const { return data_; }
  bool Go() const {
    const char go = 'g';
    return WriteAll(command_, &go, 1);
  }
  // Reads the processor time, in seconds, that the sending process took
  // for the stream it has just sent; a negative number if it sent none.
  double StreamCpuSeconds() const {
    char bytes[sizeof(double)];
    std::size_t got = 0;
    while (got < sizeof bytes) {
      const ssize_t part = read(report_, bytes + got, sizeof bytes - got);
      if (part < 0 && errno == EINTR) continue;
      if (part <= 0) return -1;
      got += static_cast<std::size_t>(part);
    }
    double spent = 0;
    std::memcpy(&spent, bytes, sizeof spent);
    return spent;
  }

 private:
  static bool Serve(const Case& c, bool framed, const std::string& frame,
                    int command, int data, int report) {
    WideString scratch;
    std::string wire;
    char go = 0;
    for (;;) {
      const ssize_t got = read(command, &go, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return true;
      const double start = OwnCpuSeconds();
      for (std::size_t i = 0; i < kStreamMessages; ++i) {
        if (framed) {
          scratch.clear();
          c.message->toString(scratch);
          wire.clear();
          quarn::Tervane::AppendFrame(scratch, wire);
          if (!WriteAll(data, wire.data(), wire.size())) return false;
        } else if (!WriteAll(data, frame.data(), frame.size())) {
          return false;
        }
      }
      // The processor time of this stream, for the parent.
      const double spent = OwnCpuSeconds() - start;
      char bytes[sizeof spent];
      std::memcpy(bytes, &spent, sizeof spent);
      if (!WriteAll(report, bytes, sizeof bytes)) return false;
    }
  }

  void Stop() {
    if (command_ >= 0) close(command_);
    if (data_ >= 0) close(data_);
    if (report_ >= 0) close(report_);
    command_ = data_ = report_ = -1;
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int command_ = -1;
  int data_ = -1;
  int report_ = -1;
  std::size_t frame_bytes_ = 0;
};

void ThroughPipe(benchmark::State& state, const Case& c, bool framed) {
  // A reader gone mid-stream must not kill the benchmark with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  const PinnedEnds pinned;
  Sender sender(c, framed, pinned.cpus().sender);
  if (!sender.Running()) {
    state.SkipWithError("no sending process");
    return;
  }
  std::string buffer(kChunk, '\0');
  Sink sink;
  WideString text;
  bool whole = true;
  double cpu_seconds = 0;  // both processes'
  double reads = 0;        // the receiver's calls of `read` that got bytes
  for (auto _ : state) {
    const double own_start = OwnCpuSeconds();
    if (!sender.Go()) {
      whole = false;
      break;
    }
    FrameDecoder decoder;
    std::size_t arrived = 0;
    long long received = 0;
    while (arrived < sender.StreamBytes()) {
      const ssize_t got = read(sender.Data(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      arrived += static_cast<std::size_t>(got);
      ++reads;
      if (!framed) continue;
      decoder.Feed(
          std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      const long long read = ReadTexts(decoder, text, sink);
      if (read < 0) break;
      received += read;
    }
    const double sending = sender.StreamCpuSeconds();
    cpu_seconds += OwnCpuSeconds() - own_start + sending;
    whole = whole && arrived == sender.StreamBytes() && sending >= 0 &&
            (!framed || received == static_cast<long long>(kStreamMessages));
    if (!whole) break;
  }
  state.counters["receiver_cpu"] = pinned.cpus().receiver;
  state.counters["sender_cpu"] = pinned.cpus().sender;
  if (state.iterations() > 0) {
    state.counters["cpu_ns_both"] =
        1e9 * cpu_seconds / static_cast<double>(state.iterations());
    state.counters["reads_per_message"] =
        reads / static_cast<double>(state.iterations() * kStreamMessages);
  }
  ReportStream(state, c, whole);
}

#endif  // !defined(_WIN32)

// --- On several threads ------------------------------------------------------

// About as long as a progress round trip, in a register alone.
void Spin(benchmark::State& state) {
  for (auto _ : state) {
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 256; ++i) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      benchmark::DoNotOptimize(x);
    }
  }
}

void RegisterCases(const std::string& prefix,
                   void (*function)(benchmark::State&, const Case&),
                   std::initializer_list<CaseIndex> cases) {
  for (const CaseIndex i : cases) {
    benchmark::RegisterBenchmark(
        (prefix + "/" + Cases()[i].name).c_str(),
        [function, i](benchmark::State& s) { function(s, Cases()[i]); })
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

void RegisterChannelBenchmarks() {
  RegisterPerCase("tervane_carefulReceive", CarefulReceive);
  RegisterPerCase("tervane_examineString", ExamineString);
  RegisterCases("tervane_stream", StreamInMemory, {kProgressCase, kLog1KCase});
#if !defined(_WIN32)
  RegisterCases(
      "multi_pipe_framed",
      [](benchmark::State& s, const Case& c) { ThroughPipe(s, c, true); },
      {kProgressCase, kLog1KCase});
  RegisterCases(
      "multi_pipe_raw",
      [](benchmark::State& s, const Case& c) { ThroughPipe(s, c, false); },
      {kProgressCase, kLog1KCase});
#endif
  // multi_threads_roundTrip is message_bench.cc's round trip.
  benchmark::RegisterBenchmark("multi_threads_spin", Spin)
      ->Threads(1)
      ->Threads(8)
      ->UseRealTime();
}

}  // namespace tervane_bench
