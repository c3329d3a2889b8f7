// The library's side of the schema and interop tests: writes the texts the
// library makes, and reads texts that a peer written in another language
// made. It links tervane::tervane and tervane::frame only, as a peer program
// would.
//
//   text_peer samples DIR   writes one file per sample into DIR:
//                           valid-NAME.utf16le / invalid-NAME.utf16le   a
//                             message text, UTF-16LE; "invalid" ones hold a
//                             value outside its range (the constructors
//                             store values without a test)
//                           filter-valid-NAME.json / filter-invalid-NAME.json
//                             a feature filter's document, UTF-8
//   text_peer echo IN OUT   reads each IN/NAME.utf16le with fromString and
//                           prints one line per file,
//                             NAME: KIND key=value ...   (texts as UTF-16
//                                                         units in hex)
//                             NAME: refused              (nothing dispatched)
//                           then writes each delivered message back with
//                           toString into OUT/NAME.utf16le.
//   text_peer frames IN OUT reads the file IN as a stream of frames (the
//                           frame codec's), each text as echo does, and
//                           prints one line per frame,
//                             N: KIND key=value ... | N: refused
//                             N: error: REASON       (a bad frame)
//                           then writes OUT: for each frame read, a frame
//                           with the reply (an empty one when refused).
//
// Exit code: 0, or 2 for a usage or file error.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "quarn/dom.h"
#include "quarn/tervane/feature_filter.h"
#include "quarn/tervane/frame.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"

namespace fs = std::filesystem;
namespace tv = quarn::Tervane;

namespace {

using tv::WideChar;
using tv::WideString;

bool WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The wire form: each UTF-16 unit as two bytes, low byte first.
std::string ToUtf16le(const WideString& text) {
  std::string bytes;
  bytes.reserve(2 * text.size());
  for (WideChar unit : text) {
    const auto value = static_cast<std::uint16_t>(unit);
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
  }
  return bytes;
}

bool ReadUtf16le(const fs::path& path, WideString& text) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return false;
  if (bytes.size() % 2 != 0) return false;
  text.clear();
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    const auto high = static_cast<unsigned char>(bytes[i + 1]);
    text.push_back(static_cast<WideChar>(low | (high << 8)));
  }
  return true;
}

WideString Wide(const WideChar* text) { return WideString(text); }

struct Sample {
  std::string name;
  bool valid;
  WideString text;
};

template <typename M>
void Add(std::vector<Sample>& samples, const std::string& name, bool valid,
         const M& message) {
  Sample sample{name, valid, {}};
  message.toString(sample.text);
  samples.push_back(sample);
}

std::vector<Sample> MessageSamples() {
  using Progress = tv::ProgressMessage;
  using Log = tv::MessageMessage;
  using Finish = tv::FinishMessage;
  const WideString kEscapes =
      Wide(TERVANE_WIDE("\"quoted\" back\\slash\ttab\nline\x01\x1f/"));
  const WideString kScripts = Wide(
      TERVANE_WIDE("\u00e9t\u00e9 \u65e5\u672c \u0416 \U0001F600 \U00010348"));
  const WideString kLong(20000, static_cast<WideChar>(TERVANE_WIDE('x')));
  const WideString kPath = Wide(TERVANE_WIDE("C:\\jobs\\2024\\roads.yal"));

  std::vector<Sample> s;
  Add(s, "import-default", true, tv::ImportMessage());
  Add(s, "import-paths", true,
      tv::ImportMessage(kPath, Wide(TERVANE_WIDE("/srv/p.proj")),
                        Wide(TERVANE_WIDE("t.tpl"))));
  Add(s, "import-scripts", true,
      tv::ImportMessage(kScripts, kEscapes, WideString()));
  Add(s, "import-long", true, tv::ImportMessage(kLong, kLong, kLong));
  Add(s, "finish-default", true, Finish());
  Add(s, "finish-succeeded", true, Finish(Finish::kSucceeded));
  Add(s, "finish-cancelled", true, Finish(Finish::kCancelled));
  Add(s, "progress-default", true, Progress());
  Add(s, "progress-loading", true, Progress(Progress::kLoadingProject, 0, 0));
  Add(s, "progress-importing", true,
      Progress(Progress::kImportingFeatures, 40, 100));
  Add(s, "progress-saving-extremes", true,
      Progress(Progress::kSavingProject, INT_MIN, INT_MAX));
  Add(s, "progress-count-above-total", true,
      Progress(Progress::kImportingFeatures, INT_MAX, INT_MIN));
  Add(s, "log-default", true, Log());
  Add(s, "log-info", true, Log(Log::kInfo, Wide(TERVANE_WIDE("started"))));
  Add(s, "log-warning-escapes", true, Log(Log::kWarning, kEscapes));
  Add(s, "log-error-scripts", true, Log(Log::kError, kScripts));
  Add(s, "log-fatal-long", true, Log(Log::kFatal, kLong));
  Add(s, "cancel", true, tv::CancelMessage());
  Add(s, "bare-finish", true, tv::Message(tv::Message::kFinish));
  Add(s, "bare-cancel", true, tv::Message(tv::Message::kCancel));

  // Values the constructors store without a test, which no peer should send.
  Add(s, "progress-stage-3", false,
      Progress(static_cast<Progress::ProgressStage>(3), 1, 2));
  Add(s, "progress-stage-negative", false,
      Progress(static_cast<Progress::ProgressStage>(-1), 1, 2));
  Add(s, "log-severity-4", false,
      Log(static_cast<Log::MsgSeverity>(4), Wide(TERVANE_WIDE("x"))));
  Add(s, "log-severity-min", false,
      Log(static_cast<Log::MsgSeverity>(INT_MIN), Wide(TERVANE_WIDE("x"))));
  Add(s, "finish-status-3", false, Finish(static_cast<Finish::StatusCode>(3)));
  Add(s, "finish-status-negative", false,
      Finish(static_cast<Finish::StatusCode>(-1)));
  Add(s, "bare-type-5", false,
      tv::Message(static_cast<tv::Message::MsgCode>(5)));
  Add(s, "bare-type-negative", false,
      tv::Message(static_cast<tv::Message::MsgCode>(-1)));
  return s;
}

struct FilterSample {
  std::string name;
  bool valid;
  tv::FeatureFilter filter;
};

std::vector<FilterSample> FilterSamples() {
  std::vector<FilterSample> s;
  s.push_back({"empty", true, {}});
  tv::FeatureFilter mixed;
  mixed.Add(-2, 9);
  mixed.Add(-2, 5);
  mixed.Add(7, INT64_MIN);
  mixed.Add(7, INT64_MAX);
  mixed.Add(7, 0);
  s.push_back({"mixed", true, mixed});
  tv::FeatureFilter edges;
  edges.Add(-32768, 1);
  edges.Add(32767, -1);
  s.push_back({"class-edges", true, edges});
  tv::FeatureFilter no_features;
  no_features.from([] {
    quarn::Dom document;
    document.append()[tv::JsonTag::kClassIdTag] = quarn::Dom(3);
    return document;
  }());
  s.push_back({"class-without-features", true, no_features});
  // Class ids are written with all their bits but read back with 16.
  tv::FeatureFilter wide;
  wide.Add(40000, 1);
  s.push_back({"class-40000", false, wide});
  tv::FeatureFilter wide_negative;
  wide_negative.Add(-70000, 1);
  s.push_back({"class-minus-70000", false, wide_negative});
  return s;
}

int WriteSamples(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  for (const Sample& sample : MessageSamples()) {
    const std::string file =
        (sample.valid ? "valid-" : "invalid-") + sample.name + ".utf16le";
    if (!WriteBytes(dir / file, ToUtf16le(sample.text))) return 2;
  }
  for (const FilterSample& sample : FilterSamples()) {
    quarn::Dom document;
    document.toArray();  // an empty filter writes nothing into the node
    sample.filter.to(document);
    std::string text;
    if (!quarn::DomWriterJson::ToString(text, document, {"\t", "\r\n"})) {
      return 2;
    }
    const std::string file = std::string("filter-") +
                             (sample.valid ? "valid-" : "invalid-") +
                             sample.name + ".json";
    if (!WriteBytes(dir / file, text)) return 2;
  }
  return 0;
}

std::string Units(const WideString& text) {
  std::string out;
  char unit[8];
  for (WideChar c : text) {
    std::snprintf(unit, sizeof unit, "%s%04x", out.empty() ? "" : ",",
                  static_cast<unsigned>(static_cast<std::uint16_t>(c)));
    out += unit;
  }
  return out;
}

// Prints each delivered message and writes it back.
class Echo : public tv::Message::Visitor {
 public:
  void VisitImport(tv::ImportMessage& m) override {
    line_ << "import yalFile=" << Units(m.YalFile())
          << " projectFile=" << Units(m.ProjectFile())
          << " templateFile=" << Units(m.TemplateFile());
    m.toString(reply_);
  }
  void VisitFinish(tv::FinishMessage& m) override {
    line_ << "finish status=" << m.Status();
    m.toString(reply_);
  }
  void VisitProgress(tv::ProgressMessage& m) override {
    line_ << "progress stage=" << m.Stage() << " count=" << m.Count()
          << " total=" << m.Total();
    m.toString(reply_);
  }
  void VisitMessage(tv::MessageMessage& m) override {
    line_ << "log severity=" << m.Severity() << " body=" << Units(m.Body());
    m.toString(reply_);
  }
  void VisitCancel(tv::CancelMessage& m) override {
    line_ << "cancel";
    m.toString(reply_);
  }

  std::string Line() const { return line_.str(); }
  const WideString& Reply() const { return reply_; }

 private:
  std::ostringstream line_;
  WideString reply_;
};

int EchoTexts(const fs::path& in, const fs::path& out) {
  std::error_code error;
  fs::create_directories(out, error);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(in, error)) {
    if (entry.path().extension() == ".utf16le") files.push_back(entry.path());
  }
  if (error) return 2;
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    WideString text;
    if (!ReadUtf16le(file, text)) return 2;
    Echo echo;
    const std::string name = file.stem().string();
    if (!tv::Message::fromString(text.c_str(), echo)) {
      std::cout << name << ": refused\n";
      continue;
    }
    std::cout << name << ": " << echo.Line() << "\n";
    if (!WriteBytes(out / file.filename(), ToUtf16le(echo.Reply()))) return 2;
  }
  return 0;
}

int EchoFrames(const fs::path& in, const fs::path& out) {
  std::ifstream file(in, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)),
                          std::istreambuf_iterator<char>());
  if (!file.good() && !file.eof()) return 2;
  tv::FrameDecoder decoder;
  decoder.Feed(bytes);
  decoder.Finish();
  std::string replies;
  WideString text;
  for (int number = 1;; ++number) {
    const tv::FrameDecoder::Result result = decoder.Next(text);
    if (result == tv::FrameDecoder::kNeedMore) break;
    if (result == tv::FrameDecoder::kError) {
      std::cout << number << ": error: " << decoder.Error().reason << "\n";
      if (!decoder.Error().can_go_on) break;
      continue;
    }
    Echo echo;
    if (!tv::Message::fromString(text.c_str(), echo)) {
      std::cout << number << ": refused\n";
      tv::AppendFrame(WideString(), replies);
      continue;
    }
    std::cout << number << ": " << echo.Line() << "\n";
    tv::AppendFrame(echo.Reply(), replies);
  }
  return WriteBytes(out, replies) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "samples" && argc == 3) return WriteSamples(argv[2]);
  if (command == "echo" && argc == 4) return EchoTexts(argv[2], argv[3]);
  if (command == "frames" && argc == 4) return EchoFrames(argv[2], argv[3]);
  std::cerr << "usage: text_peer samples DIR | text_peer echo IN_DIR OUT_DIR | "
               "text_peer frames IN OUT\n";
  return 2;
}
