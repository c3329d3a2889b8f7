// import_worker: the worker side of the import demo.
//
// Reads framed message texts (the library's frame codec; docs/protocol.md)
// on standard input and writes its own on standard output. It waits for an `ImportMessage`, then
// really reads the three files it names: the project and the template
// (stage kLoadingProject), the Yal file's feature lines, a chunk at a time
// (kImportingFeatures), and appends what it imported to the project file
// (kSavingProject). It reports progress and log lines as it goes and ends the
// job with a `FinishMessage`. Between chunks it waits --step-delay-ms for a
// `CancelMessage`, and stops cleanly with kCancelled when one comes.
//
//   import_worker [--step-delay-ms N] [--chunk-lines N]
//
// A file it cannot read (missing, unreadable, a directory) ends the job as
// failed, with a fatal log line naming the file.
//
// Exit codes: 0 after a finish notice was sent, 1 when the conversation
// broke off (bad frame, host gone), 2 usage error.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "demo_frames.h"
#include "quarn/tervane/message.h"

namespace {

using quarn::Tervane::CancelMessage;
using quarn::Tervane::FinishMessage;
using quarn::Tervane::ImportMessage;
using quarn::Tervane::Message;
using quarn::Tervane::MessageMessage;
using quarn::Tervane::NameOf;
using quarn::Tervane::ProgressMessage;

// The conversation broke off; the message says why.
struct Broken {
  std::string reason;
};

// What the host asked for, as the visitor received it.
class HostRequest : public Message::Visitor {
 public:
  bool import = false;
  bool cancel = false;
  ImportMessage job;
  Message::MsgCode other = Message::kImport;
  bool is_other = false;

  void VisitImport(ImportMessage& message) override {
    import = true;
    job = std::move(message);
  }
  void VisitCancel(CancelMessage&) override { cancel = true; }
  void VisitFinish(FinishMessage& m) override { Other(m); }
  void VisitProgress(ProgressMessage& m) override { Other(m); }
  void VisitMessage(MessageMessage& m) override { Other(m); }

 private:
  void Other(const Message& message) {
    is_other = true;
    other = message.Type();
  }
};

class Worker {
 public:
  Worker(int step_delay_ms, int chunk_lines)
      : step_delay_ms_(step_delay_ms), chunk_lines_(chunk_lines) {}

  // Reads the host's next frames into `request`, waiting up to `timeout_ms`
  // (-1: as long as it takes). Returns false when nothing came in time;
  // throws Broken, saying the pipe closed `when`, at the end of input, and
  // on a bad frame.
  bool ReadRequest(HostRequest& request, int timeout_ms, const char* when) {
    std::string error;
    for (;;) {
      switch (reader_.Read(request, timeout_ms, &error)) {
        case demo::ReadResult::kEnd:
          throw Broken{std::string("the host closed the pipe ") + when};
        case demo::ReadResult::kError:
          throw Broken{"bad frame from the host: " + error};
        case demo::ReadResult::kTimeout:
          return false;
        case demo::ReadResult::kInterrupted:
          continue;
        case demo::ReadResult::kDelivered:
          return true;
      }
    }
  }

  // Serves one job; throws Broken when the conversation breaks off.
  void Serve() {
    HostRequest request;
    (void)ReadRequest(request, -1, "before asking for a job");
    if (request.cancel) return Finish(FinishMessage::kCancelled);
    if (!request.import) {
      Log(MessageMessage::kError,
          std::string("expected an import request, got a ") +
              NameOf(request.other) + " message");
      return Finish(FinishMessage::kFailed);
    }
    Finish(Run(request.job));
  }

 private:
  struct Cancelled {};
  struct Failed {};

  FinishMessage::StatusCode Run(const ImportMessage& job) {
    const std::string yal = quarn::Tervane::ToUtf8(job.YalFile());
    const std::string project = quarn::Tervane::ToUtf8(job.ProjectFile());
    const std::string templ = quarn::Tervane::ToUtf8(job.TemplateFile());
    try {
      // Stage 0: the project and the template.
      Progress(ProgressMessage::kLoadingProject, 0, 2);
      for (int i = 0; i < 2; ++i) {
        const std::string& path = i == 0 ? project : templ;
        const std::vector<std::string> lines = ReadLines(path);
        std::size_t bytes = 0;
        for (const std::string& line : lines) bytes += line.size() + 1;
        Log(MessageMessage::kInfo,
            BaseName(path) + ": " + std::to_string(lines.size()) + " lines, " +
                std::to_string(bytes) + " bytes");
        Progress(ProgressMessage::kLoadingProject, i + 1, 2);
        WaitForHost();
      }

      // Stage 1: the feature lines of the Yal file, a chunk at a time.
      const std::vector<std::string> lines = ReadLines(yal);
      const int total = static_cast<int>(lines.size());
      int features = 0;
      Progress(ProgressMessage::kImportingFeatures, 0, total);
      for (int done = 0; done < total;) {
        const int end = std::min(total, done + chunk_lines_);
        for (; done < end; ++done)
          features += ImportLine(yal, done, lines[done]);
        Progress(ProgressMessage::kImportingFeatures, done, total);
        WaitForHost();
      }
      Log(MessageMessage::kInfo,
          BaseName(yal) + ": " + std::to_string(features) + " features in " +
              std::to_string(total) + " lines");

      // Stage 2: the imported features go into the project file.
      Progress(ProgressMessage::kSavingProject, 0, 1);
      WaitForHost();
      std::ofstream out(project, std::ios::app);
      out << "imported " << features << " features from " << BaseName(yal)
          << "\n";
      out.close();
      if (!out) {
        Log(MessageMessage::kFatal, "cannot write " + project);
        return FinishMessage::kFailed;
      }
      Progress(ProgressMessage::kSavingProject, 1, 1);
      Log(MessageMessage::kInfo, "saved " + BaseName(project));
      return FinishMessage::kSucceeded;
    } catch (const Cancelled&) {
      Log(MessageMessage::kWarning,
          "cancelled by the host; the project is "
          "left as it was");
      return FinishMessage::kCancelled;
    } catch (const Failed&) {
      return FinishMessage::kFailed;
    }
  }

  // Takes one line of a Yal file: "feature CLASS ID NAME", blank lines and
  // "#" comments. Returns 1 for a feature, 0 otherwise.
  int ImportLine(const std::string& path, int index, const std::string& line) {
    if (line.empty() || line[0] == '#') return 0;
    std::istringstream words(line);
    std::string keyword, class_id, feature_id;
    words >> keyword >> class_id >> feature_id;
    const std::string where =
        BaseName(path) + " line " + std::to_string(index + 1) + ": ";
    if (keyword != "feature") {
      Log(MessageMessage::kWarning, where + "not a feature line; skipped");
      return 0;
    }
    char* end = nullptr;
    errno = 0;
    (void)std::strtoll(feature_id.c_str(), &end, 10);
    if (feature_id.empty() || *end != '\0' || errno != 0) {
      Log(MessageMessage::kError,
          where + "feature id \"" + feature_id + "\" is not a number; skipped");
      return 0;
    }
    return 1;
  }

  // Reads the lines of `path`; a file that cannot be read ends the job as
  // failed, with a fatal log line naming it and saying why.
  std::vector<std::string> ReadLines(const std::string& path) {
    struct stat info {};
    std::string why;
    if (stat(path.c_str(), &info) != 0) {
      why = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
      why = "it is a directory";
    }
    std::ifstream in;
    if (why.empty()) {
      in.open(path);
      if (!in) why = std::strerror(errno);
    }
    std::vector<std::string> lines;
    if (why.empty()) {
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (in.bad()) why = "a read error";
    }
    if (!why.empty()) {
      Log(MessageMessage::kFatal, "cannot read " + path + ": " + why);
      throw Failed{};
    }
    return lines;
  }

  // Waits up to the step delay for the host; returns at once when it says
  // something. Throws Cancelled on a cancellation request.
  void WaitForHost() {
    HostRequest request;
    if (!ReadRequest(request, step_delay_ms_, "during the job")) return;
    if (request.cancel) throw Cancelled{};
    Log(MessageMessage::kWarning,
        std::string("a job is running; the host's ") +
            NameOf(request.import ? Message::kImport : request.other) +
            " message is ignored");
  }

  void Send(const Message& message) {
    std::string error;
    if (!demo::WriteFrame(STDOUT_FILENO, message, &error)) {
      throw Broken{"cannot send to the host: " + error};
    }
  }
  void Progress(ProgressMessage::ProgressStage stage, int count, int total) {
    Send(ProgressMessage(stage, count, total));
  }
  void Log(MessageMessage::MsgSeverity severity, const std::string& body) {
    Send(MessageMessage(severity, quarn::Tervane::ToUtf16(body)));
  }
  void Finish(FinishMessage::StatusCode status) { Send(FinishMessage(status)); }

  static std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

  int step_delay_ms_;
  int chunk_lines_;
  demo::FrameReader reader_{STDIN_FILENO};
};

const char kHelp[] =
    "Usage: import_worker [--step-delay-ms N] [--chunk-lines N]\n"
    "Serves one import job over framed messages on standard input and "
    "output.\n"
    "\n"
    "  --step-delay-ms N  how long to wait for the host between chunks, "
    "0..1000000 ms\n"
    "                     (default 20)\n"
    "  --chunk-lines N    Yal lines per progress report, 1..1000000 (default "
    "10)\n"
    "  -h, --help         this text\n"
    "\n"
    "Exit codes: 0 a finish notice was sent, 1 the conversation broke off, 2 "
    "usage\nerror.\n";

}  // namespace

int main(int argc, char** argv) {
  long step_delay_ms = 20;
  long chunk_lines = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      std::cout.flush();
      return std::cout ? 0 : 2;
    }
    long* target = arg == "--step-delay-ms" ? &step_delay_ms
                   : arg == "--chunk-lines" ? &chunk_lines
                                            : nullptr;
    std::string reason;
    if (target == nullptr) {
      reason = "unknown option '" + arg + "'";
    } else if (i + 1 == argc) {
      reason = arg + " needs a value";
    } else if (!demo::ParseDecimal(argv[++i], target == &chunk_lines ? 1 : 0,
                                   1000000, target, &reason)) {
      reason = arg + ": " + reason;
    }
    if (!reason.empty()) {
      std::cerr << "import_worker: " << reason
                << "\nRun 'import_worker --help' for more.\n";
      return 2;
    }
  }
  // A host that goes away shows up as a failed write, not as a signal.
  signal(SIGPIPE, SIG_IGN);
  try {
    Worker(static_cast<int>(step_delay_ms), static_cast<int>(chunk_lines))
        .Serve();
    return 0;
  } catch (const Broken& broken) {
    std::cerr << "import_worker: " << broken.reason << "\n";
  } catch (const std::exception& e) {
    std::cerr << "import_worker: " << e.what() << "\n";
  }
  return 1;
}
