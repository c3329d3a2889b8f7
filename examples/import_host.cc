// import_host: the host side of the import demo.
//
// Creates a Yal file, a project file and a template file in a new temporary
// directory, starts the worker as a child process connected by two pipes,
// sends it an `ImportMessage` naming the three files, and follows the job:
// a live progress bar on a terminal (a plain line per report otherwise), each
// log line with its severity, and the finish notice, whose status becomes the
// exit code. Messages travel in the demo's frames (docs/demo_framing.md).
//
//   import_host [--cancel-after PERCENT] [--step-delay-ms N] [--lines N]
//               [-- WORKER [ARGS...]]
//
// --cancel-after sends a `CancelMessage` once the job is PERCENT done. The
// worker is import_worker beside this program unless a command follows "--".
//
// Exit codes: the job's status (0 succeeded, 1 failed, 2 cancelled); 3 when
// the conversation broke off (bad frame, worker gone); 4 usage or set-up
// error.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "examples/demo_frames.h"
#include "quarn/tervane/message.h"

namespace {

using quarn::Tervane::CancelMessage;
using quarn::Tervane::FinishMessage;
using quarn::Tervane::ImportMessage;
using quarn::Tervane::Message;
using quarn::Tervane::MessageMessage;
using quarn::Tervane::ProgressMessage;
using quarn::Tervane::WideString;

constexpr int kExitBroken = 3;
constexpr int kExitSetup = 4;

const char* const kStageNames[] = {"loading project", "importing features",
                                   "saving project"};
const char* const kSeverityNames[] = {"info", "warning", "error", "fatal"};
const char* const kStatusNames[] = {"succeeded", "failed", "cancelled"};

// The three input files, in a temporary directory removed on destruction.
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
    for (const std::string* path : {&yal_, &project_, &template_}) {
      std::remove(path->c_str());
    }
    rmdir(dir_.c_str());
  }

  const std::string& dir() const { return dir_; }
  const std::string& yal() const { return yal_; }
  const std::string& project() const { return project_; }
  const std::string& templ() const { return template_; }

 private:
  std::string dir_, yal_, project_, template_;
};

// The worker process and the two pipes to it.
class WorkerProcess {
 public:
  bool Start(const std::vector<std::string>& command, std::string* error) {
    int to_worker[2], from_worker[2];
    if (pipe2(to_worker, O_CLOEXEC) != 0) {
      *error = std::string("pipe: ") + std::strerror(errno);
      return false;
    }
    if (pipe2(from_worker, O_CLOEXEC) != 0) {
      *error = std::string("pipe: ") + std::strerror(errno);
      close(to_worker[0]);
      close(to_worker[1]);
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
      // The child: its standard input and output become the pipes' ends;
      // dup2 clears close-on-exec on them, every other end closes at exec.
      dup2(to_worker[0], STDIN_FILENO);
      dup2(from_worker[1], STDOUT_FILENO);
      execvp(argv[0], argv.data());
      const std::string message = "import_host: cannot start " + command[0] +
                                  ": " + std::strerror(errno) + "\n";
      (void)!write(STDERR_FILENO, message.data(), message.size());
      _exit(127);
    }
    close(to_worker[0]);
    close(from_worker[1]);
    in_ = from_worker[0];
    out_ = to_worker[1];
    return true;
  }

  int in() const { return in_; }
  int out() const { return out_; }

  // Closes the pipes, stops a worker that is still running when `stop`, and
  // returns how it ended ("" for a clean exit).
  std::string Wait(bool stop) {
    CloseOut();
    if (in_ >= 0) close(in_);
    in_ = -1;
    if (pid_ <= 0) return "";
    if (stop) kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      return "the worker exited with status " +
             std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status) && !(stop && WTERMSIG(status) == SIGTERM)) {
      return "the worker was killed by signal " +
             std::to_string(WTERMSIG(status));
    }
    return "";
  }

  void CloseOut() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  ~WorkerProcess() { (void)Wait(true); }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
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

  void End() {
    if (terminal_ && !bar_.empty()) std::printf("\n");
    bar_.clear();
    std::fflush(stdout);
  }

 private:
  bool terminal_;
  std::string bar_;
};

// Follows the worker's messages.
class JobWatcher : public Message::Visitor {
 public:
  JobWatcher(Display* display, int cancel_after, int cancel_fd)
      : display_(display), cancel_after_(cancel_after), cancel_fd_(cancel_fd) {}

  bool finished = false;
  FinishMessage::StatusCode status = FinishMessage::kFailed;

  void VisitProgress(ProgressMessage& message) override {
    const auto stage = static_cast<unsigned>(message.Stage());
    if (stage > 2) {
      display_->Line("host: a progress report of stage " +
                     std::to_string(message.Stage()) + " is ignored");
      return;
    }
    // Each stage is a third of the job.
    const int count = message.Count();
    const int total = message.Total();
    const double part =
        total > 0 ? std::min(1.0, std::max(0.0, double(count) / total)) : 0.0;
    const int percent = static_cast<int>((stage + part) * 100 / 3);
    std::string what = kStageNames[stage];
    if (total >= 0) {
      what += " " + std::to_string(count) + "/" + std::to_string(total);
    }
    display_->Progress(percent, what);
    if (cancel_after_ >= 0 && !cancel_sent_ && percent >= cancel_after_) {
      cancel_sent_ = true;
      display_->Line("host: asking the worker to cancel at " +
                     std::to_string(percent) + "%");
      WideString text;
      CancelMessage().toString(text);
      std::string error;
      if (!demo::WriteFrame(cancel_fd_, text, &error)) {
        display_->Line("host: cannot send the cancellation: " + error);
      }
    }
  }

  void VisitMessage(MessageMessage& message) override {
    const auto severity = static_cast<unsigned>(message.Severity());
    const std::string label =
        severity <= 3 ? kSeverityNames[severity]
                      : "severity " + std::to_string(message.Severity());
    std::string padded = "[" + label + "]";
    padded.resize(std::max<std::size_t>(padded.size(), 10), ' ');
    display_->Line(padded + demo::ToUtf8(message.Body()));
  }

  void VisitFinish(FinishMessage& message) override {
    finished = true;
    status = message.Status();
  }

  void VisitImport(ImportMessage&) override {
    display_->Line("host: the worker sent an import request; ignored");
  }
  void VisitCancel(CancelMessage&) override {
    display_->Line("host: the worker sent a cancellation; ignored");
  }

 private:
  Display* display_;
  int cancel_after_;
  int cancel_fd_;
  bool cancel_sent_ = false;
};

bool ParseNumber(const char* text, long min, long max, long* value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || parsed < min ||
      parsed > max) {
    return false;
  }
  *value = parsed;
  return true;
}

int Usage(const std::string& reason) {
  std::cerr << "import_host: " << reason << "\n"
            << "Usage: import_host [--cancel-after PERCENT] [--step-delay-ms "
               "N] [--lines N] [-- WORKER [ARGS...]]\n";
  return kExitSetup;
}

int Run(int argc, char** argv) {
  long cancel_after = -1, step_delay_ms = -1, lines = 240;
  std::vector<std::string> worker;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      worker.assign(argv + i + 1, argv + argc);
      if (worker.empty()) return Usage("no worker command after --");
      break;
    }
    if (arg == "--help" || arg == "-h") {
      std::cout << "Usage: import_host [--cancel-after PERCENT] "
                   "[--step-delay-ms N] [--lines N] [-- WORKER [ARGS...]]\n"
                   "Runs one import job in a child worker process and shows "
                   "its progress.\n"
                   "Exit codes: 0 succeeded, 1 failed, 2 cancelled, 3 "
                   "conversation broke off, 4 usage or set-up error.\n";
      return 0;
    }
    long* target = arg == "--cancel-after"    ? &cancel_after
                   : arg == "--step-delay-ms" ? &step_delay_ms
                   : arg == "--lines"         ? &lines
                                              : nullptr;
    const long max = target == &cancel_after ? 100 : 1000000;
    if (target == nullptr) return Usage("unknown argument " + arg);
    if (i + 1 == argc ||
        !ParseNumber(argv[++i], target == &lines ? 3 : 0, max, target)) {
      return Usage("bad value for " + arg);
    }
  }
  if (worker.empty()) {
    const std::string self = argv[0];
    const std::size_t slash = self.find_last_of('/');
    worker.push_back(slash == std::string::npos
                         ? std::string("import_worker")
                         : self.substr(0, slash + 1) + "import_worker");
    if (step_delay_ms >= 0) {
      worker.push_back("--step-delay-ms");
      worker.push_back(std::to_string(step_delay_ms));
    }
  }

  // A worker that goes away shows up as a failed write, not as a signal.
  signal(SIGPIPE, SIG_IGN);

  std::string error;
  JobFiles files;
  if (!files.Create(static_cast<int>(lines), &error)) {
    std::cerr << "import_host: " << error << "\n";
    return kExitSetup;
  }
  WorkerProcess process;
  if (!process.Start(worker, &error)) {
    std::cerr << "import_host: cannot start the worker: " << error << "\n";
    return kExitSetup;
  }
  Display display(isatty(STDOUT_FILENO) == 1);
  display.Line("host: importing " + files.yal() +
               " into project.prj with "
               "template.tpl");

  WideString request;
  ImportMessage(demo::ToWide(files.yal()), demo::ToWide(files.project()),
                demo::ToWide(files.templ()))
      .toString(request);
  // When sending fails, the worker may still have said why: read on.
  std::string send_error;
  if (!demo::WriteFrame(process.out(), request, &send_error)) {
    send_error = "cannot send the import request: " + send_error;
  }

  JobWatcher watcher(&display, static_cast<int>(cancel_after), process.out());
  std::string broken;
  while (!watcher.finished && broken.empty()) {
    WideString text;
    switch (demo::ReadFrame(process.in(), &text, &error)) {
      case demo::ReadResult::kEnd:
        broken = "the worker ended the conversation without a finish notice";
        if (!send_error.empty()) broken += " (" + send_error + ")";
        break;
      case demo::ReadResult::kError:
        broken = "bad frame from the worker: " + error;
        break;
      case demo::ReadResult::kFrame:
        if (!Message::fromString(text.c_str(), watcher)) {
          broken = "bad frame from the worker: not a message";
        }
        break;
    }
  }
  display.End();

  const std::string ended = process.Wait(!broken.empty());
  if (!broken.empty()) {
    std::cerr << "import_host: " << broken << "\n";
    if (!ended.empty()) std::cerr << "import_host: " << ended << "\n";
    return kExitBroken;
  }
  if (!ended.empty()) std::cerr << "import_host: " << ended << "\n";
  const auto status = static_cast<unsigned>(watcher.status);
  if (status > 2) {
    std::cerr << "import_host: the job finished with unknown status "
              << watcher.status << "\n";
    return kExitBroken;
  }
  std::printf("host: job finished: %s\n", kStatusNames[status]);
  return static_cast<int>(status);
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
