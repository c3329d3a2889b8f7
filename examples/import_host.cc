// import_host: the host side of the import demo.
//
// Creates a Yal file, a project file and a template file in a new temporary
// directory, starts the worker as a child process connected by three pipes,
// sends it an `ImportMessage` naming the three files, and follows the job:
// a live progress bar on a terminal (a plain line per report otherwise), each
// log line with its severity, and the finish notice, whose status becomes the
// exit code. Messages travel in the frames of the library's frame codec
// (docs/protocol.md, docs/demo_framing.md).
//
// The worker is import_worker beside this program's own executable (found
// through /proc/self/exe, so a symlink or another working directory does not
// matter), the program given with --worker, or the command after "--". What
// the worker sends the host reaches the terminal with its control characters
// made visible: its log texts, and its standard error, which is a pipe to the
// host shown line by line (a worker that opens the terminal device itself is
// beyond the host's reach). A worker that sends no whole frame for
// --timeout-ms ends the job as failed.
//
// After its finish notice a worker has kGraceMs to exit; then, as a worker
// that is stopped (the job broke off, or an interrupt: SIGINT, SIGTERM,
// SIGHUP), it gets SIGTERM, and SIGKILL kGraceMs later. Every way out but
// SIGKILL removes the job's files.
//
// Exit codes: the job's status (0 succeeded, 1 failed, 2 cancelled); 3 when
// the conversation broke off (bad frame, worker gone); 4 usage or set-up
// error (the worker cannot be started among them); 130 interrupted.

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "demo_frames.h"
#include "quarn/tervane/message.h"

namespace {

using quarn::Tervane::CancelMessage;
using quarn::Tervane::FinishMessage;
using quarn::Tervane::ImportMessage;
using quarn::Tervane::IsDefined;
using quarn::Tervane::Message;
using quarn::Tervane::MessageMessage;
using quarn::Tervane::NameOf;
using quarn::Tervane::ProgressMessage;

constexpr int kExitBroken = 3;
constexpr int kExitSetup = 4;
constexpr int kExitInterrupted = 130;

constexpr long kDefaultLines = 240;
constexpr long kDefaultTimeoutMs = 10000;

// How long a worker has to exit after its finish notice, and after SIGTERM.
constexpr int kGraceMs = 1000;

volatile sig_atomic_t interrupted = 0;
int wake_fd = -1;  // the write end of Interrupts' pipe
void OnInterrupt(int) {
  interrupted = 1;
  const int saved = errno;
  (void)!write(wake_fd, "!", 1);
  errno = saved;
}

// SIGINT, SIGTERM and SIGHUP: each sets `interrupted` and writes to a pipe
// that every wait watches, so that one arriving just before a wait begins
// still ends it.
class Interrupts : public demo::Watched {
 public:
  bool Install(std::string* error) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      *error = std::string("pipe: ") + std::strerror(errno);
      return false;
    }
    read_fd_ = ends[0];
    wake_fd = ends[1];
    struct sigaction on_interrupt {};
    on_interrupt.sa_handler = OnInterrupt;
    sigemptyset(&on_interrupt.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      sigaction(signal_number, &on_interrupt, nullptr);
    }
    return true;
  }

  int fd() const override { return read_fd_; }
  bool Ready() override {
    char drained[64];
    while (read(read_fd_, drained, sizeof drained) > 0) {
    }
    return false;
  }

 private:
  int read_fd_ = -1;
};

// The length of the well-formed UTF-8 character at `at`, and its code
// point; 0 when the bytes there are not one.
std::size_t Utf8At(const std::string& bytes, std::size_t at,
                   std::uint32_t* code) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead > 0xF4 || at + length > bytes.size()) return 0;
  std::uint32_t value = lead & (0x3F >> (length - 1));
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3F);
  }
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *code = value;
  return length;
}

// `bytes` with everything a terminal would act on written out visibly: C0
// controls and DEL as \xNN (\t, \n, \r by name), C1 controls, the line and
// paragraph separators and the bidirectional controls as \uNNNN, a byte
// that is not part of well-formed UTF-8 as \xNN, and the backslash doubled,
// so what is shown can be read back unambiguously.
std::string Visible(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  auto hex = [&](unsigned value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
      out += kDigits[(value >> shift) & 0xF];
    }
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    std::uint32_t code = 0;
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      hex(byte, 2);
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (const std::size_t length = Utf8At(bytes, i, &code)) {
      const bool hidden = (code >= 0x80 && code <= 0x9F) || code == 0x061C ||
                          code == 0x200E || code == 0x200F ||
                          (code >= 0x2028 && code <= 0x202E) ||
                          (code >= 0x2066 && code <= 0x2069);
      if (hidden) {
        out += "\\u";
        hex(code, 4);
      } else {
        out.append(bytes, i, length);
      }
      i += length - 1;
    } else {
      out += "\\x";
      hex(byte, 2);
    }
  }
  return out;
}

// Set by OpenFolder when a folder's contents could not be read.
bool folder_unread = false;

// Gives the owner back the right to list, enter and change one folder of a
// tree, which a worker may have taken away (nftw, links not followed): a
// folder whose contents could not be read is then read on the next walk.
int OpenFolder(const char* path, const struct stat* info, int kind,
               struct FTW*) {
  if (kind != FTW_D && kind != FTW_DNR) return 0;
  if ((info->st_mode & S_IRWXU) != S_IRWXU) {
    (void)chmod(path, (info->st_mode & 07777) | S_IRWXU);
  }
  if (kind == FTW_DNR) folder_unread = true;
  return 0;
}

// Removes one entry of a tree, its contents first (nftw with FTW_DEPTH).
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  (void)std::remove(path);
  return 0;
}

// The three input files, in a temporary directory removed on destruction
// with whatever the worker may have put in it.
class JobFiles {
 public:
  bool Create(int feature_lines, std::string* error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/tervane-demo-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
      *error = "cannot create a temporary directory: " +
               std::string(std::strerror(errno));
      return false;
    }
    dir_ = pattern;
    yal_ = dir_ + "/features.yal";
    project_ = dir_ + "/project.prj";
    template_ = dir_ + "/template.tpl";

    std::ofstream yal(yal_);
    yal << "# features of the demo import\n";
    for (int i = 1; i <= feature_lines; ++i) {
      if (i % 50 == 0) {
        yal << "\n";  // blank lines are skipped quietly
      } else if (i == feature_lines / 3) {
        yal << "road 12 oops\n";  // an unknown keyword: a warning
      } else if (i == 2 * feature_lines / 3) {
        yal << "feature 12 x" << i << " broken\n";  // a bad id: an error
      } else {
        yal << "feature " << (i % 7) << " " << i << " f" << i << "\n";
      }
    }
    std::ofstream project(project_);
    project << "project demo\nunits metres\nclasses 0 1 2 3 4 5 6\n";
    std::ofstream templ(template_);
    templ << "template demo\nstyle plain\n";
    yal.close();
    project.close();
    templ.close();
    if (!yal || !project || !templ) {
      *error = "cannot write the job's files in " + dir_;
      return false;
    }
    return true;
  }

  ~JobFiles() {
    if (dir_.empty()) return;
    // Folders the worker locked are opened again, one level deeper each
    // walk; then everything goes. Links are removed, never followed.
    for (int walk = 0; walk < 64; ++walk) {
      folder_unread = false;
      nftw(dir_.c_str(), OpenFolder, 16, FTW_PHYS);
      if (!folder_unread) break;
    }
    nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

  const std::string& dir() const { return dir_; }
  const std::string& yal() const { return yal_; }
  const std::string& project() const { return project_; }
  const std::string& templ() const { return template_; }

 private:
  std::string dir_, yal_, project_, template_;
};

// The worker process and the three pipes to it.
class WorkerProcess {
 public:
  // Starts `command`. Returns false, with `error` naming the program and
  // why, when it cannot be started (not found, not executable, ...): the
  // child reports a failed exec through a pipe that a successful one closes.
  bool Start(const std::vector<std::string>& command, std::string* error) {
    int to_worker[2], from_worker[2], errors[2], exec_status[2];
    if (pipe2(to_worker, O_CLOEXEC) != 0) {
      *error = std::string("pipe: ") + std::strerror(errno);
      return false;
    }
    if (pipe2(from_worker, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0 ||
        pipe2(exec_status, O_CLOEXEC) != 0) {
      *error = std::string("pipe: ") + std::strerror(errno);
      return false;
    }
    std::vector<char*> argv;
    for (const std::string& word : command) {
      argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
      *error = std::string("fork: ") + std::strerror(errno);
      return false;
    }
    if (pid_ == 0) {
      // The child: its standard input, output and error become the pipes'
      // ends; dup2 clears close-on-exec on them, every other end closes at
      // exec.
      dup2(to_worker[0], STDIN_FILENO);
      dup2(from_worker[1], STDOUT_FILENO);
      dup2(errors[1], STDERR_FILENO);
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      signal(SIGHUP, SIG_DFL);
      signal(SIGPIPE, SIG_DFL);
      execvp(argv[0], argv.data());
      const int failure = errno;
      (void)!write(exec_status[1], &failure, sizeof failure);
      _exit(127);
    }
    close(to_worker[0]);
    close(from_worker[1]);
    close(errors[1]);
    close(exec_status[1]);
    in_ = from_worker[0];
    out_ = to_worker[1];
    err_ = errors[0];
    // The host reads the worker's standard error as it can, never waiting.
    fcntl(err_, F_SETFL, fcntl(err_, F_GETFL) | O_NONBLOCK);
    int failure = 0;
    ssize_t got;
    while ((got = read(exec_status[0], &failure, sizeof failure)) < 0 &&
           errno == EINTR) {
    }
    close(exec_status[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
      *error = "cannot start the worker " + command[0] + ": " +
               std::strerror(failure);
      (void)Wait(true, nullptr, nullptr);
      return false;
    }
    return true;
  }

  int in() const { return in_; }
  int out() const { return out_; }
  int err() const { return err_; }

  // Closes the pipes to and from the worker and ends it: a worker that has
  // finished has kGraceMs to exit by itself; then, or at once when `stop`
  // or when `interrupts` ends that wait, it gets SIGTERM and kGraceMs more,
  // then SIGKILL. `relay` (may be null) goes on showing the worker's
  // standard error meanwhile. Returns how the worker ended ("" for a clean
  // exit, or for the end it was asked for).
  std::string Wait(bool stop, demo::Watched* interrupts, demo::Watched* relay) {
    CloseOut();
    if (in_ >= 0) close(in_);
    in_ = -1;
    if (pid_ <= 0) return "";
    int status = 0;
    bool ended = !stop && WaitUpTo(kGraceMs, &status, {interrupts, relay});
    std::string late;
    if (!ended && !stop && !interrupted) {
      late = "the worker did not exit within " + std::to_string(kGraceMs) +
             " ms of its finish notice; ";
    }
    const bool stopped = !ended;
    if (stopped) {
      kill(pid_, SIGTERM);
      // Stopping already: an interrupt does not cut this wait short.
      ended = WaitUpTo(kGraceMs, &status, {relay});
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
    if (!ended) {
      return late + "the worker ignored SIGTERM for " +
             std::to_string(kGraceMs) + " ms and was killed";
    }
    if (!late.empty()) return late + "it was stopped with SIGTERM";
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      return "the worker exited with status " +
             std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status) && !(stopped && WTERMSIG(status) == SIGTERM)) {
      return "the worker was killed by signal " +
             std::to_string(WTERMSIG(status));
    }
    return "";
  }

  void CloseOut() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  ~WorkerProcess() {
    (void)Wait(true, nullptr, nullptr);
    if (err_ >= 0) close(err_);
  }

 private:
  // Waits up to `ms` for the worker to end, watching those of `also` that
  // are not null; true when it has ended (`status` then says how), false
  // when the time is up or one of them ends the wait.
  bool WaitUpTo(int ms, int* status,
                std::initializer_list<demo::Watched*> also) {
    const long long deadline = demo::NowMs() + ms;
    std::vector<demo::Watched*> others;
    for (demo::Watched* other : also) {
      if (other != nullptr) others.push_back(other);
    }
    for (;;) {
      if (waitpid(pid_, status, WNOHANG) == pid_) return true;
      const long long left = deadline - demo::NowMs();
      if (left <= 0) return false;
      std::vector<pollfd> watched;
      for (const demo::Watched* other : others) {
        watched.push_back({other->fd(), POLLIN, 0});
      }
      // No descriptor tells when a child ends: look again every 10 ms.
      const int ready = poll(watched.data(), watched.size(),
                             static_cast<int>(std::min(left, 10LL)));
      for (std::size_t i = 0; ready > 0 && i < watched.size(); ++i) {
        if (watched[i].revents != 0 && !others[i]->Ready()) return false;
      }
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// Shows the job: a bar redrawn in place on a terminal, plain lines otherwise.
class Display {
 public:
  explicit Display(bool terminal) : terminal_(terminal) {}

  void Progress(int percent, const std::string& what) {
    if (!terminal_) {
      std::printf("progress %3d%%  %s\n", percent, what.c_str());
      std::fflush(stdout);
      return;
    }
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    bar_ = "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] " +
           std::to_string(percent) + "%  " + what;
    std::printf("\r\033[K%s", bar_.c_str());
    std::fflush(stdout);
  }

  void Line(const std::string& text) {
    if (terminal_) std::printf("\r\033[K");
    std::printf("%s\n", text.c_str());
    if (terminal_ && !bar_.empty()) std::printf("%s", bar_.c_str());
    std::fflush(stdout);
  }

  // A line on standard error, with the bar cleared first and drawn again
  // after it on a terminal.
  void Note(const std::string& text) {
    if (terminal_) {
      std::printf("\r\033[K");
      std::fflush(stdout);
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    if (terminal_ && !bar_.empty()) {
      std::printf("%s", bar_.c_str());
      std::fflush(stdout);
    }
  }

  void End() {
    if (terminal_ && !bar_.empty()) std::printf("\n");
    bar_.clear();
    std::fflush(stdout);
  }

 private:
  bool terminal_;
  std::string bar_;
};

// Shows what the worker writes on its standard error, a line at a time,
// escaped as its log texts are ("worker: ..." on the host's standard error).
// A line longer than kLongest bytes is shown in pieces of that size.
class StderrRelay : public demo::Watched {
 public:
  StderrRelay(int fd, Display* display) : fd_(fd), display_(display) {}

  int fd() const override { return done_ ? -1 : fd_; }

  bool Ready() override {
    (void)ReadSome();
    return true;
  }

  // Once the worker has ended: shows what is left to read (up to a limit,
  // should something else keep the pipe open and writing) and the last
  // line, even without its line break.
  void Finish() {
    for (int reads = 0; reads < 256 && ReadSome(); ++reads) {
    }
    End();
  }

 private:
  static constexpr std::size_t kLongest = 1000;

  // Reads what has arrived (the descriptor does not block) and shows each
  // whole line; false when nothing was there or the pipe has ended.
  bool ReadSome() {
    if (done_) return false;
    char chunk[4096];
    const ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got < 0) return errno == EINTR;
    if (got == 0) {
      End();
      return false;
    }
    pending_.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end;
         (end = pending_.find('\n', start)) != std::string::npos;
         start = end + 1) {
      Show(pending_.substr(start, end - start));
    }
    pending_.erase(0, start);
    while (pending_.size() >= kLongest) {
      Show(pending_.substr(0, kLongest));
      pending_.erase(0, kLongest);
    }
    return true;
  }

  // Shows the last line, even without its line break, and stops watching.
  void End() {
    if (!pending_.empty()) Show(pending_);
    pending_.clear();
    done_ = true;
  }

  void Show(const std::string& line) {
    display_->Note("worker: " + Visible(line));
  }

  int fd_;
  Display* display_;
  std::string pending_;
  bool done_ = false;
};

// Follows the worker's messages; ignores any that come after the finish
// notice.
class JobWatcher : public Message::Visitor {
 public:
  JobWatcher(Display* display, int cancel_after, int cancel_fd)
      : display_(display), cancel_after_(cancel_after), cancel_fd_(cancel_fd) {}

  bool finished = false;
  FinishMessage::StatusCode status = FinishMessage::kFailed;

  void VisitProgress(ProgressMessage& message) override {
    if (finished) return;
    if (!IsDefined(message.Stage())) {
      display_->Line("host: a progress report of stage " +
                     std::to_string(message.Stage()) + " is ignored");
      return;
    }
    // Each stage is a third of the job.
    const int stage = static_cast<int>(message.Stage());
    const int count = message.Count();
    const int total = message.Total();
    const double part =
        total > 0 ? std::min(1.0, std::max(0.0, double(count) / total)) : 0.0;
    const int percent = static_cast<int>((stage + part) * 100 / 3);
    std::string what = NameOf(message.Stage());
    if (total >= 0) {
      what += " " + std::to_string(count) + "/" + std::to_string(total);
    }
    display_->Progress(percent, what);
    if (cancel_after_ >= 0 && !cancel_sent_ && percent >= cancel_after_) {
      cancel_sent_ = true;
      display_->Line("host: asking the worker to cancel at " +
                     std::to_string(percent) + "%");
      std::string error;
      if (!demo::WriteFrame(cancel_fd_, CancelMessage(), &error)) {
        display_->Line("host: cannot send the cancellation: " + error);
      }
    }
  }

  void VisitMessage(MessageMessage& message) override {
    if (finished) return;
    const std::string label =
        IsDefined(message.Severity())
            ? NameOf(message.Severity())
            : "severity " + std::to_string(message.Severity());
    std::string padded = "[" + label + "]";
    padded.resize(std::max<std::size_t>(padded.size(), 10), ' ');
    display_->Line(padded + Visible(quarn::Tervane::ToUtf8(message.Body())));
  }

  void VisitFinish(FinishMessage& message) override {
    if (finished) return;
    finished = true;
    status = message.Status();
  }

  void VisitImport(ImportMessage&) override {
    if (finished) return;
    display_->Line("host: the worker sent an import request; ignored");
  }
  void VisitCancel(CancelMessage&) override {
    if (finished) return;
    display_->Line("host: the worker sent a cancellation; ignored");
  }

 private:
  Display* display_;
  int cancel_after_;
  int cancel_fd_;
  bool cancel_sent_ = false;
};

const char kUsage[] =
    "Usage: import_host [--cancel-after PERCENT] [--step-delay-ms N] "
    "[--lines N]\n"
    "                   [--timeout-ms N] [--worker PATH | -- WORKER "
    "[ARGS...]]\n";

const char kHelp[] =
    "Runs one import job in a child worker process and shows its progress.\n"
    "\n"
    "  --cancel-after PERCENT  send a cancellation once the job is PERCENT "
    "done,\n"
    "                          0..100 (default: never)\n"
    "  --step-delay-ms N       how long the worker waits for the host between\n"
    "                          chunks, 0..1000000 ms, passed on to the worker\n"
    "                          (default: the worker's own, 20)\n"
    "  --lines N               lines of the Yal file, 3..1000000 (default "
    "240);\n"
    "                          among them one warning and one error line\n"
    "  --timeout-ms N          how long to wait for each whole frame from the\n"
    "                          worker before the job is ended as failed,\n"
    "                          1..86400000 ms (default 10000)\n"
    "  --worker PATH           the worker program (default: import_worker "
    "beside\n"
    "                          this program's executable)\n"
    "  -- WORKER [ARGS...]     the worker command, run as given\n"
    "  -h, --help              this text\n"
    "\n"
    "Numbers are decimal. Exit codes: 0 succeeded, 1 failed, 2 cancelled, 3 "
    "the\n"
    "conversation broke off, 4 usage or set-up error, 130 interrupted.\n";

int Usage(const std::string& reason) {
  std::cerr << "import_host: " << reason << "\n"
            << kUsage << "Run 'import_host --help' for more.\n";
  return kExitSetup;
}

// import_worker in the folder of this program's executable: the link
// /proc/self/exe names it whatever the working directory or a symlink used
// to start it; argv[0] stands in where /proc is missing.
std::string WorkerBesideSelf(const char* argv0) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = length > 0
                         ? std::string(self, static_cast<std::size_t>(length))
                         : std::string(argv0);
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos
             ? std::string("./import_worker")
             : path.substr(0, slash + 1) + "import_worker";
}

int Run(int argc, char** argv) {
  long cancel_after = -1, step_delay_ms = -1, lines = kDefaultLines;
  long timeout_ms = kDefaultTimeoutMs;
  std::string worker_path;
  std::vector<std::string> worker;
  struct NumberOption {
    const char* name;
    long* value;
    long min, max;
  };
  const NumberOption numbers[] = {
      {"--cancel-after", &cancel_after, 0, 100},
      {"--step-delay-ms", &step_delay_ms, 0, 1000000},
      {"--lines", &lines, 3, 1000000},
      {"--timeout-ms", &timeout_ms, 1, 86400000},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      worker.assign(argv + i + 1, argv + argc);
      if (worker.empty()) return Usage("no worker command after --");
      break;
    }
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << kHelp;
      std::cout.flush();
      return std::cout ? 0 : kExitSetup;
    }
    if (arg == "--worker") {
      if (i + 1 == argc) return Usage("--worker needs a PATH");
      worker_path = argv[++i];
      continue;
    }
    const NumberOption* option = nullptr;
    for (const NumberOption& candidate : numbers) {
      if (arg == candidate.name) option = &candidate;
    }
    if (option == nullptr) return Usage("unknown option '" + arg + "'");
    if (i + 1 == argc) return Usage(arg + " needs a value");
    std::string reason;
    if (!demo::ParseDecimal(argv[++i], option->min, option->max, option->value,
                            &reason)) {
      return Usage(arg + ": " + reason);
    }
  }
  if (!worker.empty() && !worker_path.empty()) {
    return Usage("give --worker or a command after --, not both");
  }
  if (worker.empty()) {
    worker.push_back(worker_path.empty() ? WorkerBesideSelf(argv[0])
                                         : worker_path);
    if (step_delay_ms >= 0) {
      worker.push_back("--step-delay-ms");
      worker.push_back(std::to_string(step_delay_ms));
    }
  }

  // A worker that goes away shows up as a failed write, not as a signal; an
  // interrupt ends every wait, and the worker is then stopped.
  signal(SIGPIPE, SIG_IGN);
  std::string error;
  Interrupts interrupts;
  if (!interrupts.Install(&error)) {
    std::cerr << "import_host: " << error << "\n";
    return kExitSetup;
  }

  JobFiles files;
  if (!files.Create(static_cast<int>(lines), &error)) {
    std::cerr << "import_host: " << error << "\n";
    return kExitSetup;
  }
  WorkerProcess process;
  if (!process.Start(worker, &error)) {
    std::cerr << "import_host: " << error << "\n";
    return kExitSetup;
  }
  Display display(isatty(STDOUT_FILENO) == 1);
  StderrRelay relay(process.err(), &display);
  display.Line("host: importing " + files.yal() +
               " into project.prj with template.tpl");

  // When sending fails, the worker may still have said why: read on.
  std::string send_error;
  if (!demo::WriteFrame(process.out(),
                        ImportMessage(quarn::Tervane::ToUtf16(files.yal()),
                                      quarn::Tervane::ToUtf16(files.project()),
                                      quarn::Tervane::ToUtf16(files.templ())),
                        &send_error)) {
    send_error = "cannot send the import request: " + send_error;
  }

  JobWatcher watcher(&display, static_cast<int>(cancel_after), process.out());
  demo::FrameReader reader(process.in());
  std::string broken, silent;
  while (!watcher.finished && broken.empty() && silent.empty() &&
         !interrupted) {
    switch (reader.Read(watcher, static_cast<int>(timeout_ms), &error,
                        {&interrupts, &relay})) {
      case demo::ReadResult::kEnd:
        broken = "the worker ended the conversation without a finish notice";
        if (!send_error.empty()) broken += " (" + send_error + ")";
        break;
      case demo::ReadResult::kError:
        broken = "bad frame from the worker: " + error;
        break;
      case demo::ReadResult::kTimeout:
        // Bytes that make no whole frame are not silence: say which it was.
        silent = reader.Arrived() == 0
                     ? "the worker has sent nothing for " +
                           std::to_string(timeout_ms) + " ms (--timeout-ms)"
                     : "the worker has sent no whole frame for " +
                           std::to_string(timeout_ms) +
                           " ms (--timeout-ms), only " +
                           std::to_string(reader.Arrived()) + " bytes of one";
        silent += "; the job is ended as failed";
        break;
      case demo::ReadResult::kInterrupted:
      case demo::ReadResult::kDelivered:
        break;  // the loop checks the flags
    }
  }
  display.End();

  const bool stop = !broken.empty() || !silent.empty() || interrupted;
  const std::string ended = process.Wait(stop, &interrupts, &relay);
  relay.Finish();
  std::string first;
  int code = 0;
  if (interrupted) {
    first =
        "interrupted; the worker is stopped and the job's files are "
        "removed";
    code = kExitInterrupted;
  } else if (!silent.empty()) {
    first = silent;
    code = FinishMessage::kFailed;
  } else if (!broken.empty()) {
    first = broken;
    code = kExitBroken;
  }
  if (!first.empty()) std::cerr << "import_host: " << first << "\n";
  if (!ended.empty()) std::cerr << "import_host: " << ended << "\n";
  if (!first.empty()) return code;
  if (!IsDefined(watcher.status)) {
    std::cerr << "import_host: the job finished with unknown status "
              << watcher.status << "\n";
    return kExitBroken;
  }
  std::printf("host: job finished: %s\n", NameOf(watcher.status));
  return static_cast<int>(watcher.status);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "import_host: " << e.what() << "\n";
  }
  return kExitBroken;
}
