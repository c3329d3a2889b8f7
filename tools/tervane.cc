// tervane: makes and reads message texts by hand, for people wiring a peer
// program to the import-job conversation.
//
//   tervane encode KIND [--field value ...]      writes one message text
//   tervane decode [FILE|-]                      describes the texts it reads
//   tervane filter [FILE|-] (--passes C F | --print)
//
// Exit codes: 0 done, 1 invalid input, 2 usage error. Every problem ends in
// one line on standard error, never in a crash.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <CLI/CLI.hpp>

#include "quarn/dom.h"
#include "quarn/tervane/feature_filter.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/version.h"
#include "tools/wire_text.h"

namespace {

using quarn::Dom;
using quarn::DomReaderJson;
using quarn::DomWriterJson;
using quarn::Tervane::CancelMessage;
using quarn::Tervane::FeatureFilter;
using quarn::Tervane::FinishMessage;
using quarn::Tervane::ImportMessage;
using quarn::Tervane::Message;
using quarn::Tervane::MessageMessage;
using quarn::Tervane::ProgressMessage;
using quarn::Tervane::WideString;
using tervane_cli::Quote;
using tervane_cli::ToUtf8;
using tervane_cli::ToWide;
namespace JsonTag = quarn::Tervane::JsonTag;

constexpr int kExitOk = 0;
constexpr int kExitInvalid = 1;
constexpr int kExitUsage = 2;

// The names `encode` accepts for enumeration values, and `decode` prints.
using NameTable = std::vector<std::pair<std::string, int>>;
const NameTable kStageNames = {{"loading", 0}, {"importing", 1}, {"saving", 2}};
const NameTable kSeverityNames = {
    {"info", 0}, {"warning", 1}, {"error", 2}, {"fatal", 3}};
const NameTable kStatusNames = {
    {"succeeded", 0}, {"failed", 1}, {"cancelled", 2}};

// "1 (importing)" for a named value, "9" for any other.
std::string Named(long long value, const NameTable& names) {
  std::string text = std::to_string(value);
  for (const auto& [name, named_value] : names) {
    if (named_value == value) return text + " (" + name + ")";
  }
  return text;
}

int UsageError(const std::string& command, const std::string& reason) {
  std::cerr << "tervane " << command << ": " << reason << "\n"
            << "Run with --help for more information.\n";
  return kExitUsage;
}

// --- encode ---------------------------------------------------------------

struct EncodeArgs {
  std::string kind;
  std::string yal, project, template_file, body;
  int stage = 0, count = 0, total = -1, severity = 0, status = 1;
  bool utf8 = false;
  // The options that belong to each kind, for the applicability check.
  std::vector<std::pair<CLI::Option*, std::string>> field_options;
};

int RunEncode(const EncodeArgs& args) {
  for (const auto& [option, kind] : args.field_options) {
    if (option->count() > 0 && kind != args.kind) {
      return UsageError("encode", option->get_name() + " does not apply to " +
                                      args.kind + " (it belongs to " + kind +
                                      ")");
    }
  }
  WideString text;
  if (args.kind == "import") {
    ImportMessage(ToWide(args.yal), ToWide(args.project),
                  ToWide(args.template_file))
        .toString(text);
  } else if (args.kind == "progress") {
    ProgressMessage(static_cast<ProgressMessage::ProgressStage>(args.stage),
                    args.count, args.total)
        .toString(text);
  } else if (args.kind == "log") {
    MessageMessage(static_cast<MessageMessage::MsgSeverity>(args.severity),
                   ToWide(args.body))
        .toString(text);
  } else if (args.kind == "cancel") {
    CancelMessage().toString(text);
  } else {
    FinishMessage(static_cast<FinishMessage::StatusCode>(args.status))
        .toString(text);
  }
  if (text.empty()) {
    std::cerr << "tervane encode: the library wrote no text\n";
    return kExitInvalid;
  }
  if (args.utf8) {
    std::cout << ToUtf8(text) << "\n";
  } else {
    std::string bytes;
    bytes.reserve(2 * text.size());
    for (const auto unit : text) {
      const auto value = static_cast<std::uint16_t>(unit);
      bytes.push_back(static_cast<char>(value & 0xFF));
      bytes.push_back(static_cast<char>(value >> 8));
    }
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "tervane encode: cannot write the output\n";
    return kExitInvalid;
  }
  return kExitOk;
}

// --- decode ---------------------------------------------------------------

// Describes each message the library delivers: one line for people, and the
// document the message writes, for --json.
class Describer : public Message::Visitor {
 public:
  std::string line;
  Dom document;

  void VisitImport(ImportMessage& message) override {
    line = "import yal=" + Quote(ToUtf8(message.YalFile())) +
           " project=" + Quote(ToUtf8(message.ProjectFile())) +
           " template=" + Quote(ToUtf8(message.TemplateFile()));
    message.to(document);
  }
  void VisitFinish(FinishMessage& message) override {
    line = "finish status=" + Named(message.Status(), kStatusNames);
    message.to(document);
  }
  void VisitProgress(ProgressMessage& message) override {
    line = "progress stage=" + Named(message.Stage(), kStageNames) +
           " count=" + std::to_string(message.Count()) +
           " total=" + std::to_string(message.Total());
    message.to(document);
  }
  void VisitMessage(MessageMessage& message) override {
    line = "log severity=" + Named(message.Severity(), kSeverityNames) +
           " body=" + Quote(ToUtf8(message.Body()));
    message.to(document);
  }
  void VisitCancel(CancelMessage& message) override {
    line = "cancel";
    message.to(document);
  }
};

using Warnings = std::vector<std::string>;

// Reads the integer member `key` as a receiver does: returns the 32-bit value
// it stores, or nothing when the member is absent or not an integer.
std::optional<std::int32_t> ReadInt(const Dom& document, const char* key,
                                    bool required, Warnings* warnings) {
  const std::string name = key;
  if (!document.has(key)) {
    if (required) warnings->push_back(name + " missing (required)");
    return std::nullopt;
  }
  const Dom& member = document[key];
  if (!member.isInt()) {
    warnings->push_back(name + " is not an integer" +
                        (required ? "" : "; ignored"));
    return std::nullopt;
  }
  const long long value = member.asInt(0);
  const auto stored = static_cast<std::int32_t>(static_cast<std::uint32_t>(
      static_cast<unsigned long long>(value) & 0xFFFFFFFFu));
  if (stored != value) {
    warnings->push_back(name + " " + std::to_string(value) + " read as " +
                        std::to_string(stored));
  }
  return stored;
}

// Tests a stored enumeration value as a receiver does: as unsigned, so
// negative values fail.
bool InRange(const char* key, std::int32_t value, std::uint32_t max,
             Warnings* warnings) {
  if (static_cast<std::uint32_t>(value) <= max) return true;
  warnings->push_back(std::string(key) + " " + std::to_string(value) +
                      " not in 0.." + std::to_string(max));
  return false;
}

void CheckText(const Dom& document, const char* key, Warnings* warnings) {
  if (document.has(key) && !document[key].isString()) {
    warnings->push_back(std::string(key) + " is not a string; read as \"\"");
  }
}

// Says what the receiving side makes of a delivered message's members: values
// out of range, members missing, of the wrong type, not read or unknown.
Warnings CheckMembers(const Dom& document, std::int32_t kind) {
  Warnings warnings;
  std::vector<const char*> known = {JsonTag::kTypeTag};
  const long long type = document[JsonTag::kTypeTag].asInt(0);
  if (type != kind) {
    warnings.push_back("type " + std::to_string(type) + " read as " +
                       std::to_string(kind));
  }
  switch (kind) {
    case Message::kImport:
      known.insert(known.end(), {JsonTag::kYalFileTag, JsonTag::kProjectFileTag,
                                 JsonTag::kTemplateFileTag});
      for (std::size_t i = 1; i < known.size(); ++i) {
        CheckText(document, known[i], &warnings);
      }
      break;
    case Message::kProgress: {
      known.insert(known.end(), {JsonTag::kStageTag, JsonTag::kCountTag,
                                 JsonTag::kTotalTag});
      const auto stage = ReadInt(document, JsonTag::kStageTag, true, &warnings);
      if (stage && InRange(JsonTag::kStageTag, *stage, 2, &warnings)) {
        (void)ReadInt(document, JsonTag::kCountTag, false, &warnings);
        (void)ReadInt(document, JsonTag::kTotalTag, false, &warnings);
      } else if (document.has(JsonTag::kCountTag) ||
                 document.has(JsonTag::kTotalTag)) {
        warnings.push_back("count and total not read");
      }
      break;
    }
    case Message::kMessage: {
      known.insert(known.end(), {JsonTag::kSeverityTag, JsonTag::kBodyTag});
      const auto severity =
          ReadInt(document, JsonTag::kSeverityTag, true, &warnings);
      if (severity && InRange(JsonTag::kSeverityTag, *severity, 3, &warnings)) {
        CheckText(document, JsonTag::kBodyTag, &warnings);
      } else if (document.has(JsonTag::kBodyTag)) {
        warnings.push_back("body not read");
      }
      break;
    }
    case Message::kFinish: {
      known.push_back(JsonTag::kStatusTag);
      const auto status =
          ReadInt(document, JsonTag::kStatusTag, false, &warnings);
      (void)InRange(JsonTag::kStatusTag,
                    status ? *status : FinishMessage().Status(), 2, &warnings);
      break;
    }
    default:
      break;
  }
  for (std::size_t i = 0; i < document.size(); ++i) {
    const std::string key(document.keyAt(i));
    bool is_known = false;
    for (const char* name : known) is_known = is_known || key == name;
    if (!is_known) warnings.push_back("member " + Quote(key) + " ignored");
  }
  return warnings;
}

// Says why the library did not deliver `utf8`, the way it reads a text.
std::string WhyNotDelivered(const std::string& utf8) {
  Dom document;
  std::string error;
  if (!DomReaderJson::FromString(document, utf8.c_str(), &error)) {
    return "not JSON";
  }
  if (!document.has(JsonTag::kTypeTag)) return "no type member";
  const Dom& type = document[JsonTag::kTypeTag];
  if (!type.isInt()) return "type is not an integer";
  return "unknown kind " + std::to_string(type.asInt(0));
}

struct DecodeArgs {
  std::string path = "-";
  bool json = false;
};

int RunDecode(const DecodeArgs& args) {
  std::string bytes, error;
  if (!tervane_cli::ReadInput(args.path, &bytes, &error)) {
    std::cerr << "tervane decode: " << error << "\n";
    return kExitInvalid;
  }
  const tervane_cli::DecodedInput input = tervane_cli::DecodeBytes(bytes);
  bool failed = false;
  if (input.odd_byte) {
    std::cerr << "tervane decode: " << EncodingName(input.encoding)
              << " input ends inside a unit; its last byte is dropped\n";
    failed = true;
  }
  const std::vector<WideString> texts = tervane_cli::SplitTexts(input.units);
  if (texts.empty()) {
    std::cerr << "tervane decode: the input holds no message text\n";
    return kExitInvalid;
  }
  int number = 0;
  for (const WideString& text : texts) {
    ++number;
    const std::string where = "tervane decode: text " + std::to_string(number);
    const std::string utf8 = ToUtf8(text);
    Describer describer;
    if (!Message::fromString(text.c_str(), describer)) {
      std::cerr << where << ": " << WhyNotDelivered(utf8) << "\n";
      failed = true;
      continue;
    }
    if (args.json) {
      std::string line;
      if (!DomWriterJson::ToString(line, describer.document, {"", ""})) {
        line = "null";
      }
      std::cout << line << "\n";
    } else {
      std::cout << describer.line << "\n";
    }
    std::cout.flush();
    Dom document;
    if (DomReaderJson::FromString(document, utf8.c_str(), nullptr)) {
      const auto kind = static_cast<std::int32_t>(
          describer.document[JsonTag::kTypeTag].asInt(0));
      for (const std::string& warning : CheckMembers(document, kind)) {
        std::cerr << where << ": warning: " << warning << "\n";
      }
    }
  }
  return failed ? kExitInvalid : kExitOk;
}

// --- filter ---------------------------------------------------------------

// Says which parts of a filter document the filter skips or reads otherwise
// than written.
Warnings CheckFilter(const Dom& document) {
  Warnings warnings;
  if (!document.isArray()) {
    warnings.push_back(
        "the document is not an array: the filter is empty and passes "
        "everything");
    return warnings;
  }
  for (std::size_t i = 0; i < document.size(); ++i) {
    const std::string where = "element " + std::to_string(i) + ": ";
    const Dom& element = document[i];
    if (!element.has(JsonTag::kClassIdTag) ||
        !element[JsonTag::kClassIdTag].isInt()) {
      warnings.push_back(where + "no integer " + JsonTag::kClassIdTag +
                         "; skipped");
      continue;
    }
    const long long class_id = element[JsonTag::kClassIdTag].asInt(0);
    const auto stored = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned long long>(class_id) & 0xFFFFu));
    if (stored != class_id) {
      warnings.push_back(where + JsonTag::kClassIdTag + " " +
                         std::to_string(class_id) + " read as " +
                         std::to_string(stored));
    }
    if (!element.has(JsonTag::kFeatureIdsTag)) continue;
    const Dom& features = element[JsonTag::kFeatureIdsTag];
    if (!features.isArray()) {
      warnings.push_back(where + JsonTag::kFeatureIdsTag +
                         " is not an array; no features taken");
      continue;
    }
    for (std::size_t j = 0; j < features.size(); ++j) {
      if (!features[j].isInt()) {
        warnings.push_back(where + JsonTag::kFeatureIdsTag + " entry " +
                           std::to_string(j) + " is not an integer; skipped");
      }
    }
  }
  return warnings;
}

struct FilterArgs {
  std::string path = "-";
  std::pair<std::int64_t, std::int64_t> pair{0, 0};
  CLI::Option* passes = nullptr;
  bool print = false;
};

int RunFilter(const FilterArgs& args) {
  if (args.passes->count() == 0 && !args.print) {
    return UsageError("filter", "give --passes CLASS FEATURE or --print");
  }
  std::string bytes, error;
  if (!tervane_cli::ReadInput(args.path, &bytes, &error)) {
    std::cerr << "tervane filter: " << error << "\n";
    return kExitInvalid;
  }
  const std::string utf8 = ToUtf8(tervane_cli::DecodeBytes(bytes).units);
  Dom document;
  if (!DomReaderJson::FromString(document, utf8.c_str(), &error)) {
    std::cerr << "tervane filter: not JSON\n";
    return kExitInvalid;
  }
  for (const std::string& warning : CheckFilter(document)) {
    std::cerr << "tervane filter: warning: " << warning << "\n";
  }
  FeatureFilter filter;
  (void)filter.from(document);  // always true; CheckFilter told what it skips
  if (args.print) {
    Dom normal;
    normal.toArray();  // an empty filter prints as []
    filter.to(normal);
    std::string text;
    if (!DomWriterJson::ToString(text, normal, {"  ", "\n"})) {
      std::cerr << "tervane filter: cannot write the filter\n";
      return kExitInvalid;
    }
    std::cout << text << "\n";
  } else {
    std::cout << (filter.Passes(args.pair.first, args.pair.second)
                      ? "passes"
                      : "does not pass")
              << "\n";
  }
  return kExitOk;
}

// --- command line ---------------------------------------------------------

int Run(int argc, char** argv) {
  CLI::App app{
      "Makes and reads the message texts of the tervane import-job "
      "conversation:\none JSON object per message, as UTF-16LE text.",
      "tervane"};
  app.require_subcommand(1);
  app.set_version_flag("--version",
                       std::string("tervane ") + quarn::Tervane::Version());
  app.footer("Exit codes: 0 done, 1 invalid input, 2 usage error.");

  EncodeArgs encode_args;
  CLI::App* encode =
      app.add_subcommand("encode", "Write one message text to standard output");
  encode
      ->add_option("KIND", encode_args.kind,
                   "import, progress, log, cancel or finish")
      ->required()
      ->check(CLI::IsMember({"import", "progress", "log", "cancel", "finish"}));
  auto field = [&](CLI::Option* option, const char* kind) {
    encode_args.field_options.emplace_back(option, kind);
  };
  field(encode->add_option("--yal", encode_args.yal, "import: the Yal file"),
        "import");
  field(encode->add_option("--project", encode_args.project,
                           "import: the project file"),
        "import");
  field(encode->add_option("--template", encode_args.template_file,
                           "import: the template file"),
        "import");
  field(encode
            ->add_option("--stage", encode_args.stage,
                         "progress: 0..2 or loading, importing, saving")
            ->transform(CLI::Transformer(kStageNames, CLI::ignore_case)),
        "progress");
  field(encode->add_option("--count", encode_args.count,
                           "progress: work done so far"),
        "progress");
  field(encode->add_option("--total", encode_args.total,
                           "progress: work of the stage, -1 when not known"),
        "progress");
  field(encode
            ->add_option("--severity", encode_args.severity,
                         "log: 0..3 or info, warning, error, fatal")
            ->transform(CLI::Transformer(kSeverityNames, CLI::ignore_case)),
        "log");
  field(encode->add_option("--body", encode_args.body, "log: the text"), "log");
  field(encode
            ->add_option("--status", encode_args.status,
                         "finish: 0..2 or succeeded, failed, cancelled")
            ->transform(CLI::Transformer(kStatusNames, CLI::ignore_case)),
        "finish");
  encode->add_flag("--utf8", encode_args.utf8,
                   "Write UTF-8 and a line break, for reading on a terminal");
  encode->footer(
      "Fields left out take the message's defaults; numbers are written as "
      "given,\nout of range ones too.");

  DecodeArgs decode_args;
  CLI::App* decode = app.add_subcommand(
      "decode",
      "Describe the message texts read from FILE or standard input, one line "
      "each");
  decode->add_option("FILE", decode_args.path,
                     "UTF-16LE, UTF-16BE or UTF-8, detected; - for standard "
                     "input (the default)");
  decode->add_flag("--json", decode_args.json,
                   "Print each message as a JSON line, as delivered");
  decode->footer(
      "Texts may follow each other back to back. A text the library does not "
      "deliver\nis named on standard error with the reason; a delivered "
      "message with values it\nrefuses or ignores is printed as delivered, "
      "with a warning.");

  FilterArgs filter_args;
  CLI::App* filter = app.add_subcommand(
      "filter", "Read a feature-filter JSON document and query or print it");
  filter->add_option("FILE", filter_args.path,
                     "the filter document; - for standard input (the default)");
  filter_args.passes =
      filter
          ->add_option("--passes", filter_args.pair,
                       "Tell whether the pair CLASS FEATURE passes")
          ->type_name("CLASS FEATURE");
  CLI::Option* print = filter->add_flag("--print", filter_args.print,
                                        "Print the filter in its normal form");
  filter_args.passes->excludes(print);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  if (*encode) return RunEncode(encode_args);
  if (*decode) return RunDecode(decode_args);
  return RunFilter(filter_args);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "tervane: out of memory\n";
  } catch (const std::exception& e) {
    std::cerr << "tervane: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "tervane: unexpected error\n";
  }
  return kExitInvalid;
}
