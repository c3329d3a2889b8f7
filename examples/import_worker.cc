// import_worker: the worker side of the import demo.
//
// Reads framed message texts (docs/demo_framing.md) on standard input and
// writes its own on standard output. It waits for an `ImportMessage`, then
// really reads the three files it names: the project and the template
// (stage kLoadingProject), the Yal file's feature lines, a chunk at a time
// (kImportingFeatures), and appends what it imported to the project file
// (kSavingProject). It reports progress and log lines as it goes and ends the
// job with a `FinishMessage`. Between chunks it waits --step-delay-ms for a
// `CancelMessage`, and stops cleanly with kCancelled when one comes.
//
//   import_worker [--step-delay-ms N] [--chunk-lines N]
//
// Exit codes: 0 after a finish notice was sent, 1 when the conversation
// broke off (bad frame, host gone), 2 usage error.

#include <poll.h>
#include <signal.h>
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

  // Reads the host's next frame into `request`; throws Broken, saying the
  // pipe closed `when`, at the end of input, and on a bad frame.
  static void ReadRequest(HostRequest& request, const char* when) {
    WideString text;
    std::string error;
    switch (demo::ReadFrame(STDIN_FILENO, &text, &error)) {
      case demo::ReadResult::kEnd:
        throw Broken{std::string("the host closed the pipe ") + when};
      case demo::ReadResult::kError:
        throw Broken{"bad frame from the host: " + error};
      case demo::ReadResult::kFrame:
        break;
    }
    if (!Message::fromString(text.c_str(), request)) {
      throw Broken{"bad frame from the host: not a message"};
    }
  }

  // Serves one job; throws Broken when the conversation breaks off.
  void Serve() {
    HostRequest request;
    ReadRequest(request, "before asking for a job");
    if (request.cancel) return Finish(FinishMessage::kCancelled);
    if (!request.import) {
      Log(MessageMessage::kError, "expected an import request, got kind " +
                                      std::to_string(request.other));
      return Finish(FinishMessage::kFailed);
    }
    Finish(Run(request.job));
  }

 private:
  struct Cancelled {};
  struct Failed {};

  FinishMessage::StatusCode Run(const ImportMessage& job) {
    const std::string yal = demo::ToUtf8(job.YalFile());
    const std::string project = demo::ToUtf8(job.ProjectFile());
    const std::string templ = demo::ToUtf8(job.TemplateFile());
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

  std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
      Log(MessageMessage::kFatal,
          "cannot read " + path + ": " + std::strerror(errno));
      throw Failed{};
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Waits up to the step delay for the host; returns at once when it says
  // something. Throws Cancelled on a cancellation request.
  void WaitForHost() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, step_delay_ms_);
    if (ready <= 0) return;  // nothing yet (or a signal): go on
    HostRequest request;
    ReadRequest(request, "during the job");
    if (request.cancel) throw Cancelled{};
    Log(MessageMessage::kWarning,
        "a job is running; the host's message of "
        "kind " +
            std::to_string(request.import ? Message::kImport : request.other) +
            " is ignored");
  }

  void Send(const Message& message) {
    WideString text;
    message.toString(text);
    std::string error;
    if (!demo::WriteFrame(STDOUT_FILENO, text, &error)) {
      throw Broken{"cannot send to the host: " + error};
    }
  }
  void Progress(ProgressMessage::ProgressStage stage, int count, int total) {
    Send(ProgressMessage(stage, count, total));
  }
  void Log(MessageMessage::MsgSeverity severity, const std::string& body) {
    Send(MessageMessage(severity, demo::ToWide(body)));
  }
  void Finish(FinishMessage::StatusCode status) { Send(FinishMessage(status)); }

  static std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

  int step_delay_ms_;
  int chunk_lines_;
};

bool ParseCount(const char* text, int min, int* value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || parsed < min ||
      parsed > 1000000) {
    return false;
  }
  *value = static_cast<int>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int step_delay_ms = 20;
  int chunk_lines = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout
          << "Usage: import_worker [--step-delay-ms N] [--chunk-lines N]\n"
             "Serves one import job over framed messages on standard "
             "input and output.\n";
      return 0;
    }
    int* target = arg == "--step-delay-ms" ? &step_delay_ms
                  : arg == "--chunk-lines" ? &chunk_lines
                                           : nullptr;
    if (target == nullptr || i + 1 == argc ||
        !ParseCount(argv[++i], target == &chunk_lines ? 1 : 0, target)) {
      std::cerr << "import_worker: bad argument " << arg << " (see --help)\n";
      return 2;
    }
  }
  // A host that goes away shows up as a failed write, not as a signal.
  signal(SIGPIPE, SIG_IGN);
  try {
    Worker(step_delay_ms, chunk_lines).Serve();
    return 0;
  } catch (const Broken& broken) {
    std::cerr << "import_worker: " << broken.reason << "\n";
  } catch (const std::exception& e) {
    std::cerr << "import_worker: " << e.what() << "\n";
  }
  return 1;
}
