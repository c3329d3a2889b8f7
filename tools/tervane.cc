// tervane: makes and reads message texts by hand, for people wiring a peer
// program to the import-job conversation.
//
//   tervane encode KIND [--field value ...] [--framed]  writes one message text
//   tervane decode [FILE|-] [--json] [--framed]        describes the texts read
//   tervane filter [FILE|-] (--passes C F | --print)
//
// Exit codes: 0 done, 1 invalid input or a failed write, 2 usage error;
// filter --passes answers as grep does: 0 passes, 1 does not, 2 any error.
// Every problem ends in one line on standard error, never in a crash, and
// every line for people, on either stream, is escaped alike.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>
#include <CLI/CLI.hpp>

#include "console.h"
#include "quarn/dom.h"
#include "quarn/tervane/feature_filter.h"
#include "quarn/tervane/frame.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/message_frames.h"
#include "quarn/tervane/version.h"
#include "wire_text.h"

namespace {

using quarn::Dom;
using quarn::DomReaderJson;
using quarn::DomWriterJson;
using quarn::Tervane::CancelMessage;
using quarn::Tervane::FeatureFilter;
using quarn::Tervane::FinishMessage;
using quarn::Tervane::FrameDecoder;
using quarn::Tervane::ImportMessage;
using quarn::Tervane::Message;
using quarn::Tervane::MessageMessage;
using quarn::Tervane::ProgressMessage;
using quarn::Tervane::ToUtf16;
using quarn::Tervane::ToUtf8;
using quarn::Tervane::WideString;
using quarn::Tervane::WideStringView;
using tervane_cli::Quote;
namespace JsonTag = quarn::Tervane::JsonTag;

constexpr int kExitOk = 0;
constexpr int kExitInvalid = 1;
constexpr int kExitUsage = 2;
// filter --passes: kExitOk when the pair passes, this when it does not, and
// kExitUsage for every error.
constexpr int kExitDoesNotPass = 1;

// "1 (importing)" for a value with a name, "9" for any other.
template <typename Enum>
std::string Named(Enum value) {
  // The value converts to an integer by itself, so Enum has to be an unscoped enumeration. An
  // unnamed value is recognised by an empty name, not by a null pointer.
  std::string text = std::to_string(value);
  const char* name = quarn::Tervane::NameOf(value);
  return *name == '\0' ? text : text + " (" + name + ")";
}

// "tervane" or "tervane COMMAND", which opens every line on standard error.
std::string Prefix(const std::string& command) {
  return command.empty() ? "tervane" : "tervane " + command;
}

// Writes `line` and a line break to standard error, escaped as standard
// output is: a name or path may hold anything.
void Say(std::string line) {
  tervane_cli::EscapeForOneLine(line);
  line += '\n';
  std::string ignored;  // nowhere left to tell
  (void)tervane_cli::WriteAll(tervane_cli::Stream::kError, line, &ignored);
}

// "tervane COMMAND: reason" on standard error.
void Complain(const std::string& command, const std::string& reason) {
  Say(Prefix(command) + ": " + reason);
}

int UsageError(const std::string& command, const std::string& reason) {
  Complain(command, reason);
  Say("Run '" + Prefix(command) + " --help' for more information.");
  return kExitUsage;
}

// Writes `bytes` to standard output; on failure says so on standard error
// and returns false. After one failure nothing more is written or said.
bool Emit(const std::string& command, std::string_view bytes) {
  static bool failed = false;
  if (failed) return false;
  std::string error;
  if (tervane_cli::WriteAll(tervane_cli::Stream::kOutput, bytes, &error)) {
    return true;
  }
  failed = true;
  Complain(command, "cannot write to standard output: " + error);
  return false;
}

// Lays a document from the library's writer out on one line, with the
// separators of common JSON tools: {"type": 2, "stage": 1}. The writer is
// asked for a line break before each member, element and closer and none
// else (it escapes every line break inside strings), so each one seen is
// layout: dropped after an opener and before a closer, a space after a
// comma.
std::string OneLineJson(const Dom& document) {
  std::string json;
  if (!DomWriterJson::ToString(json, document, {"", "\n"})) return "null";
  std::string line;
  line.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '\n') {
      line += json[i];
    } else if (!line.empty() && line.back() == ',') {
      line += ' ';
    }
  }
  tervane_cli::EscapeForOneLine(line);
  return line;
}

// Parses `text` as a decimal integer of type T: an optional sign, then
// digits only, leading zeros included ("0100" is 100). Sets `reason` and
// returns nothing when it is not one or does not fit T.
template <typename T>
std::optional<T> ParseDecimal(const std::string& text, std::string* reason) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // std::from_chars takes a minus sign but no plus, so the plus is stepped over here. "+5" is then
  // parsed as "5".
  if (begin != end && *begin == '+') ++begin;
  T value{};
  const std::from_chars_result result = std::from_chars(begin, end, value, 10);
  const std::string range = std::to_string(std::numeric_limits<T>::min()) +
                            ".." +
                            std::to_string(std::numeric_limits<T>::max());
  // Tested before the syntax, because from_chars reports the overflow whatever follows the digits:
  // for 32 bits both "3000000000" and "3000000000x" are out of range.
  if (result.ec == std::errc::result_out_of_range) {
    *reason = "'" + text + "' is out of range (" + range + ")";
    return std::nullopt;
  }
  // Each test catches its own input: "" and "+" leave nothing to parse, "x" makes from_chars fail,
  // "12x" stops before the end, and "+-5" would otherwise pass as -5. For an unsigned T, "-1"
  // fails in from_chars and lands here as well.
  if (begin == end || result.ec != std::errc() || result.ptr != end ||
      (begin != text.data() && *begin == '-')) {
    *reason = "'" + text + "' is not a decimal integer";
    return std::nullopt;
  }
  return value;
}

// Reads an enumeration option: an enumerator's name (any case) or a decimal
// 32-bit number, stored as given.
template <typename Enum>
std::optional<Enum> ParseNamed(const std::string& text, std::string* reason) {
  // Folds ASCII letters by hand, so the result does not hang on the locale.
  std::string lower;
  for (const char c : text) {
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  Enum named{};
  if (quarn::Tervane::ParseName(lower, named)) return named;
  const auto value = ParseDecimal<std::int32_t>(text, reason);
  if (value) return static_cast<Enum>(*value);
  // Tied to the wording in ParseDecimal: if "not a decimal" changes there, the list of names is no
  // longer offered. A number out of range keeps its own reason, as the names would not help.
  if (reason->find("not a decimal") != std::string::npos) {
    std::string list;
    // Walks up from 0 to the first undefined code, so the list is complete only while the
    // enumerators run from 0 without a gap.
    for (std::int32_t code = 0;
         quarn::Tervane::IsDefined(static_cast<Enum>(code)); ++code) {
      list += (list.empty() ? "" : ", ");
      list += quarn::Tervane::NameOf(static_cast<Enum>(code));
    }
    *reason = "'" + text + "' is neither a number nor one of " + list;
  }
  return std::nullopt;
}

// --- encode ---------------------------------------------------------------

struct EncodeArgs {
  std::string kind;
  std::string yal, project, template_file, body, body_file;
  std::string stage = "0", count = "0", total = "-1", severity = "0",
              status = "1";
  bool utf8 = false;
  bool framed = false;
  bool force = false;
  CLI::Option* body_file_option = nullptr;
  // The options that belong to each kind, for the applicability check.
  std::vector<std::pair<CLI::Option*, std::string>> field_options;
};

// Builds the message `args` describe and hands it to `take`; on a bad value
// returns false with `reason` set, having called nothing.
bool BuildMessage(const EncodeArgs& args,
                  const std::function<void(const Message&)>& take,
                  std::string* reason) {
  if (args.kind == "import") {
    take(ImportMessage(ToUtf16(args.yal), ToUtf16(args.project),
                       ToUtf16(args.template_file)));
    return true;
  }
  if (args.kind == "progress") {
    const auto stage =
        ParseNamed<ProgressMessage::ProgressStage>(args.stage, reason);
    if (!stage) return (*reason = "--stage: " + *reason), false;
    const auto count = ParseDecimal<std::int32_t>(args.count, reason);
    if (!count) return (*reason = "--count: " + *reason), false;
    const auto total = ParseDecimal<std::int32_t>(args.total, reason);
    if (!total) return (*reason = "--total: " + *reason), false;
    take(ProgressMessage(*stage, *count, *total));
    return true;
  }
  if (args.kind == "log") {
    const auto severity =
        ParseNamed<MessageMessage::MsgSeverity>(args.severity, reason);
    if (!severity) return (*reason = "--severity: " + *reason), false;
    std::string body = args.body;
    if (args.body_file_option->count() > 0 &&
        !tervane_cli::ReadInput(args.body_file, &body, reason)) {
      *reason = "--body-file: " + *reason;
      return false;
    }
    take(MessageMessage(*severity, ToUtf16(body)));
    return true;
  }
  if (args.kind == "cancel") {
    take(CancelMessage());
    return true;
  }
  const auto status =
      ParseNamed<FinishMessage::StatusCode>(args.status, reason);
  if (!status) return (*reason = "--status: " + *reason), false;
  take(FinishMessage(*status));
  return true;
}

int RunEncode(const EncodeArgs& args) {
  const char* const kinds[] = {"import", "progress", "log", "cancel", "finish"};
  if (std::find(std::begin(kinds), std::end(kinds), args.kind) ==
      std::end(kinds)) {
    return UsageError("encode", "unknown kind '" + args.kind +
                                    "': import, progress, log, cancel or "
                                    "finish");
  }
  for (const auto& [option, kind] : args.field_options) {
    if (option->count() > 0 && kind != args.kind) {
      return UsageError("encode", option->get_name() + " does not apply to " +
                                      args.kind + " (it belongs to " + kind +
                                      ")");
    }
  }
  if (!args.utf8 && !args.force && tervane_cli::OutputIsTerminal()) {
    return UsageError(
        "encode", std::string("standard output is a terminal: not writing ") +
                      (args.framed ? "frames" : "UTF-16 bytes") +
                      " to it (--utf8 writes text, --force writes them)");
  }
  WideString text;
  std::string frame;
  auto write = [&](const Message& message) {
    if (args.framed) {
      quarn::Tervane::AppendMessageFrame(message, frame, text);
    } else {
      message.toString(text);
    }
  };
  std::string reason;
  if (!BuildMessage(args, write, &reason)) {
    // A body file that cannot be read is bad input; a bad number is usage.
    if (reason.rfind("--body-file", 0) == 0) {
      Complain("encode", reason);
      return kExitInvalid;
    }
    return UsageError("encode", reason);
  }
  if (text.empty()) {
    Complain("encode", "the library wrote no text");
    return kExitInvalid;
  }
  std::string bytes;
  if (args.utf8) {
    bytes = ToUtf8(text) + "\n";
  } else if (args.framed) {
    bytes.swap(frame);
  } else {
    bytes.reserve(2 * text.size());
    for (const auto unit : text) {
      const auto value = static_cast<std::uint16_t>(unit);
      bytes.push_back(static_cast<char>(value & 0xFF));
      bytes.push_back(static_cast<char>(value >> 8));
    }
  }
  return Emit("encode", bytes) ? kExitOk : kExitInvalid;
}

// --- decode ---------------------------------------------------------------

// Describes each message the library delivers: one line for people, and the
// document the message writes, for --json.
class Describer : public Message::Visitor {
 public:
  // Both hold one message. ShowText makes a new Describer for each text, so nothing of one message
  // carries over into the next.
  std::string line;
  Dom document;

  void VisitImport(ImportMessage& message) override {
    Describe("import yal=" + Quote(ToUtf8(message.YalFile())) +
                 " project=" + Quote(ToUtf8(message.ProjectFile())) +
                 " template=" + Quote(ToUtf8(message.TemplateFile())),
             message);
  }
  void VisitFinish(FinishMessage& message) override {
    Describe("finish status=" + Named(message.Status()), message);
  }
  void VisitProgress(ProgressMessage& message) override {
    Describe("progress stage=" + Named(message.Stage()) +
                 " count=" + std::to_string(message.Count()) +
                 " total=" + std::to_string(message.Total()),
             message);
  }
  void VisitMessage(MessageMessage& message) override {
    Describe("log severity=" + Named(message.Severity()) +
                 " body=" + Quote(ToUtf8(message.Body())),
             message);
  }
  void VisitCancel(CancelMessage& message) override {
    Describe("cancel", message);
  }

 private:
  void Describe(std::string text, const Message& message) {
    line = std::move(text);
    document = Dom();
    message.to(document);
  }
};

struct DecodeArgs {
  std::string path = "-";
  bool json = false;
  bool framed = false;
  // Kept as text, where empty means not given. RunDecode can thus refuse the option without
  // --framed, and DecodeFrames can fall back to the library's default.
  std::string max_frame_bytes;
};

// The line after the problems an examination lists, for those it only
// counted (it lists a few of each kind).
std::string Unlisted(std::size_t count) {
  return std::to_string(count) + " more problem" + (count == 1 ? "" : "s") +
         " of the same kinds, not listed";
}

// Prints the message `describer` holds (a line, or a JSON line), then on
// standard error what in it was odd. Returns false when standard output
// cannot be written.
bool ShowMessage(const std::string& where, const Describer& describer,
                 const Message::Examination& seen, bool json) {
  const std::string line =
      json ? OneLineJson(describer.document) : describer.line;
  if (!Emit("decode", line + "\n")) return false;
  for (const Message::Examination::Problem& problem : seen.problems) {
    Say(where + ": warning: " + problem.text);
  }
  if (seen.unlisted_problems != 0) {
    Say(where + ": warning: " + Unlisted(seen.unlisted_problems));
  }
  return true;
}

// Prints what the library delivers from `text`, or on standard error why it
// was refused (setting `refused`). Returns false when standard output cannot
// be written.
bool ShowText(const std::string& where, const WideString& text, bool json,
              bool* refused) {
  Message::Examination seen;
  Describer describer;
  if (!Message::fromString(WideStringView(text), describer, &seen)) {
    Say(where + ": " + seen.text);
    *refused = true;
    return true;
  }
  return ShowMessage(where, describer, seen, json);
}

// Reads a stream of frames as each read of the input gives its bytes, and
// shows each text once its frame is whole (Emit writes at once), so a live
// pipe is followed as it is written.
int DecodeFrames(const DecodeArgs& args) {
  std::uint64_t limit = quarn::Tervane::kDefaultMaxFrameBytes;
  if (!args.max_frame_bytes.empty()) {
    std::string reason;
    const auto parsed =
        ParseDecimal<std::uint64_t>(args.max_frame_bytes, &reason);
    if (!parsed) return UsageError("decode", "--max-frame-bytes: " + reason);
    limit = *parsed;
  }
  FrameDecoder decoder(limit);
  bool failed = false;
  bool write_failed = false;
  bool stopped = false;
  int number = 0;
  // A frame skipped as oversized or odd may then be cut short: one frame.
  std::optional<std::uint64_t> skipped_at;
  auto where = [&number] {
    return "tervane decode: frame " + std::to_string(number);
  };
  Describer describer;
  auto on_delivered = [&](const Message::Examination& seen) {
    ++number;
    skipped_at.reset();
    if (!write_failed) {
      write_failed = !ShowMessage(where(), describer, seen, args.json);
    }
  };
  auto on_refused = [&](const quarn::Tervane::FrameRefusal& refusal) {
    const quarn::Tervane::FrameError* error = refusal.frame_error;
    if (error == nullptr || skipped_at != error->offset) ++number;
    skipped_at.reset();
    if (error != nullptr && error->can_go_on) skipped_at = error->offset;
    failed = true;
    if (!write_failed) Say(where() + ": " + std::string(refusal.reason));
  };
  WideString text;
  auto drain = [&] {
    if (!stopped) {
      stopped = !quarn::Tervane::DeliverFrames(decoder, describer, on_refused,
                                               on_delivered, text);
    }
  };
  std::string error;
  const bool read = tervane_cli::ReadChunks(
      args.path,
      [&](std::string_view chunk) {
        decoder.Feed(chunk);
        drain();
        return !stopped && !write_failed;
      },
      &error);
  if (!read) {
    Complain("decode", error);
    return kExitInvalid;
  }
  if (!stopped && !write_failed) {
    decoder.Finish();
    drain();
  }
  if (number == 0 && !write_failed) {
    Complain("decode", "the input holds no frame");
    return kExitInvalid;
  }
  return failed || write_failed ? kExitInvalid : kExitOk;
}

int RunDecode(const DecodeArgs& args) {
  if (args.framed) return DecodeFrames(args);
  if (!args.max_frame_bytes.empty()) {
    return UsageError("decode", "--max-frame-bytes needs --framed");
  }
  std::string bytes, error;
  if (!tervane_cli::ReadInput(args.path, &bytes, &error)) {
    Complain("decode", error);
    return kExitInvalid;
  }
  const tervane_cli::DecodedInput input = tervane_cli::DecodeBytes(bytes);
  bool failed = false;
  if (input.odd_byte) {
    Complain("decode", std::string(EncodingName(input.encoding)) +
                           " input ends inside a unit; its last byte is "
                           "dropped");
    failed = true;
  }
  const std::vector<WideString> texts = tervane_cli::SplitTexts(input.units);
  if (texts.empty()) {
    Complain("decode", "the input holds no message text");
    return kExitInvalid;
  }
  int number = 0;
  for (const WideString& text : texts) {
    ++number;
    if (!ShowText("tervane decode: text " + std::to_string(number), text,
                  args.json, &failed)) {
      return kExitInvalid;
    }
  }
  return failed ? kExitInvalid : kExitOk;
}

// --- filter ---------------------------------------------------------------

struct FilterArgs {
  std::string path = "-";
  std::vector<std::string> pair;
  // Set by Run when it declares the option. RunFilter asks it for its count without a null test,
  // so it has to be set before the call.
  CLI::Option* passes = nullptr;
  bool print = false;
};

int RunFilter(const FilterArgs& args) {
  if (args.passes->count() == 0 && !args.print) {
    return UsageError("filter", "give --passes CLASS FEATURE or --print");
  }
  const bool query = args.passes->count() > 0;
  // A query answers in its exit code, so each of its errors is kExitUsage.
  const int invalid = query ? kExitUsage : kExitInvalid;
  std::int64_t class_id = 0, feature_id = 0;
  if (query) {
    std::string reason;
    const auto first = ParseDecimal<std::int64_t>(args.pair.at(0), &reason);
    if (!first) return UsageError("filter", "--passes CLASS: " + reason);
    const auto second = ParseDecimal<std::int64_t>(args.pair.at(1), &reason);
    if (!second) return UsageError("filter", "--passes FEATURE: " + reason);
    class_id = *first;
    feature_id = *second;
  }
  std::string bytes, error;
  if (!tervane_cli::ReadInput(args.path, &bytes, &error)) {
    Complain("filter", error);
    return invalid;
  }
  const tervane_cli::DecodedInput input = tervane_cli::DecodeBytes(bytes);
  if (input.odd_byte) {
    Complain("filter", std::string(EncodingName(input.encoding)) +
                           " input ends inside a unit");
    return invalid;
  }
  // All of it: a NUL byte does not end the document.
  const std::string utf8 = ToUtf8(input.units);
  Dom document;
  if (!DomReaderJson::FromString(document, utf8.data(), utf8.size(), &error)) {
    // The reader counts the bytes of the UTF-8 it reads, which are the
    // input's own only when the input was that UTF-8 to the byte.
    Complain("filter", "not JSON: " + error +
                           (utf8 == bytes ? "" : " of its UTF-8 form"));
    return invalid;
  }
  const FeatureFilter::Examination seen = FeatureFilter::examine(document);
  for (const FeatureFilter::Examination::Problem& problem : seen.problems) {
    Complain("filter", "warning: " + problem.text);
  }
  if (seen.unlisted_problems != 0) {
    Complain("filter", "warning: " + Unlisted(seen.unlisted_problems));
  }
  if (seen.classes == 0 && !seen.Whole()) {
    Complain("filter",
             "warning: no element is taken: the filter is empty and passes "
             "everything");
  }
  FeatureFilter filter;
  (void)filter.from(document);  // always true; examine told what it skips
  if (query) {
    const bool passes = filter.Passes(class_id, feature_id);
    if (!Emit("filter", passes ? "passes\n" : "does not pass\n")) {
      return invalid;
    }
    return passes ? kExitOk : kExitDoesNotPass;
  }
  Dom normal;
  normal.toArray();  // an empty filter prints as []
  filter.to(normal);
  std::string text;
  if (!DomWriterJson::ToString(text, normal, {"  ", "\n"})) {
    Complain("filter", "cannot write the filter");
    return kExitInvalid;
  }
  return Emit("filter", text + "\n") ? kExitOk : kExitInvalid;
}

// --- command line ---------------------------------------------------------

// Says what in `app`'s arguments was not expected: an option it does not
// know, or an argument too many.
std::optional<std::string> Unexpected(const CLI::App& app) {
  // Returns in its first round, so only the first leftover is named. A lone "-" counts as an
  // argument and not as an option, since it stands for standard input.
  for (const std::string& extra : app.remaining()) {
    if (extra.size() > 1 && extra[0] == '-') {
      return "unknown option '" + extra + "'";
    }
    return "unexpected argument '" + extra + "'";
  }
  return std::nullopt;
}

// The reason of a parser error, in the tool's words where they differ:
// "--status needs STATUS" for an option short of values, "--status is
// given more than once" for one given again, and a lowercase first word.
// `command` is the command being parsed, or `app` itself.
std::string ParserReason(const CLI::ParseError& e, const CLI::App& command) {
  std::string reason = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    const std::string name = reason.substr(0, reason.find(':'));
    if (const CLI::Option* option = command.get_option_no_throw(name)) {
      // More values than the option takes can only come from its being
      // given again: a value too many on its own is an extra argument.
      if (reason.find("At Most") != std::string::npos) {
        return name + " is given more than once";
      }
      return name + " needs " + option->get_type_name();
    }
  }
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      (reason.size() < 2 || reason[1] < 'A' || reason[1] > 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

int Run(int argc, char** argv) {
  CLI::App app{
      "Makes and reads the message texts of the tervane import-job "
      "conversation:\none JSON object per message, as UTF-16LE text, bare or "
      "in frames.",
      "tervane"};
  app.require_subcommand(0, 1);
  // Options are --name on every platform: CLI11 would take /name for one on
  // Windows, and with it every path that starts with a slash.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version",
                       std::string("tervane ") + quarn::Tervane::Version());
  app.footer(
      "Commands: encode, decode, filter; 'tervane COMMAND --help' for each.\n"
      "Numbers are decimal (0100 is one hundred); a value outside an option's "
      "range\nis a usage error.\n"
      "Exit codes: 0 done, 1 invalid input or a failed write, 2 usage error;\n"
      "filter --passes: 0 the pair passes, 1 it does not, 2 any error.\n"
      "A failed write to standard output, to a closed pipe too ('tervane "
      "decode F | head'),\nends the command at once with one line on standard "
      "error and exit 1 (2 for\nfilter --passes).\n"
      "Every line for people, on standard output or error, shows control "
      "characters,\nU+2028, U+2029 and the bidirectional controls as JSON "
      "escapes (encode --utf8\nwrites the message text itself, as its "
      "UTF-16 form holds it).\n"
      "Windows takes at most 32,767 characters on a command line: give a long "
      "log\nbody with encode --body-file.");

  EncodeArgs encode_args;
  CLI::App* encode = app.add_subcommand(
      "encode", "Write one message text to standard output (UTF-16LE)");
  encode
      ->add_option("KIND", encode_args.kind,
                   "import, progress, log, cancel or finish")
      ->required();
  auto field = [&](CLI::Option* option, const char* kind) {
    encode_args.field_options.emplace_back(option, kind);
  };
  field(encode->add_option("--yal", encode_args.yal,
                           "import: the Yal file (any text; default empty)"),
        "import");
  field(encode->add_option("--project", encode_args.project,
                           "import: the project file (default empty)"),
        "import");
  field(encode->add_option("--template", encode_args.template_file,
                           "import: the template file (default empty)"),
        "import");
  field(encode
            ->add_option("--stage", encode_args.stage,
                         "progress: loading, importing, saving, or a number "
                         "-2147483648..2147483647 (0..2 are valid; default 0)")
            ->type_name("STAGE"),
        "progress");
  field(encode
            ->add_option("--count", encode_args.count,
                         "progress: work done, -2147483648..2147483647 "
                         "(default 0)")
            ->type_name("N"),
        "progress");
  field(encode
            ->add_option("--total", encode_args.total,
                         "progress: work of the stage, "
                         "-2147483648..2147483647, -1 when not known "
                         "(default -1)")
            ->type_name("N"),
        "progress");
  field(encode
            ->add_option("--severity", encode_args.severity,
                         "log: info, warning, error, fatal, or a number "
                         "-2147483648..2147483647 (0..3 are valid; default 0)")
            ->type_name("SEVERITY"),
        "log");
  CLI::Option* body = encode->add_option(
      "--body", encode_args.body, "log: the text, UTF-8 (default empty)");
  field(body, "log");
  CLI::Option* body_file = encode->add_option(
      "--body-file", encode_args.body_file,
      "log: take the text from the file PATH, - for standard input; its bytes "
      "are read as UTF-8, as they are (a final line break included); for a "
      "body too long for the command line");
  encode_args.body_file_option = body_file;
  body_file->type_name("PATH")->excludes(body);
  field(body_file, "log");
  field(encode
            ->add_option("--status", encode_args.status,
                         "finish: succeeded, failed, cancelled, or a number "
                         "-2147483648..2147483647 (0..2 are valid; default 1)")
            ->type_name("STATUS"),
        "finish");
  CLI::Option* utf8 = encode->add_flag(
      "--utf8", encode_args.utf8,
      "Write the text in UTF-8 (the UTF-16 form's text, its CR LF line "
      "breaks and the characters of its strings as they stand) and a line "
      "break, for reading on a terminal");
  encode
      ->add_flag("--framed", encode_args.framed,
                 "Write the text as one frame: \"TVF1\", its byte count "
                 "(64-bit little-endian), then the UTF-16LE units")
      ->excludes(utf8);
  encode->add_flag("--force", encode_args.force,
                   "Write UTF-16 or frames to a terminal too");
  encode->footer(
      "Fields left out take the message's defaults. Numbers are decimal and "
      "are written\nas given, out of their kind's range too. UTF-16 and frames "
      "are not written to a\nterminal (exit 2) unless --force is given.");

  DecodeArgs decode_args;
  CLI::App* decode = app.add_subcommand(
      "decode",
      "Describe the message texts read from FILE or standard input, one line "
      "each");
  decode->add_option("FILE", decode_args.path,
                     "- for standard input (the default); " +
                         std::string(tervane_cli::kByteOrderRule) +
                         " (--framed: UTF-16LE frames)");
  decode->add_flag("--json", decode_args.json,
                   "Print each message as one JSON line, as delivered, "
                   "{\"type\": 4} (every control character, U+2028, U+2029 "
                   "and the bidirectional controls escaped)");
  decode->add_flag(
      "--framed", decode_args.framed,
      "Read a stream of frames (as encode --framed writes them) instead of "
      "bare texts");
  decode
      ->add_option("--max-frame-bytes", decode_args.max_frame_bytes,
                   "with --framed: refuse frames of more text bytes than N, "
                   "0..18446744073709551615 (default 67108864, 64 MiB)")
      ->type_name("N");
  decode->footer(
      "Bare texts may follow each other back to back. A text the library does "
      "not\ndeliver is named on standard error with the reason; a delivered "
      "message with\nvalues it refuses or ignores is printed as delivered, "
      "with a warning. A bad\nframe is named with the reason; the decoder "
      "reads on past an oversized or odd\none and stops at any other.");

  FilterArgs filter_args;
  CLI::App* filter = app.add_subcommand(
      "filter", "Read a feature-filter JSON document and query or print it");
  filter->add_option("FILE", filter_args.path,
                     "the filter document; - for standard input (the "
                     "default); read as decode reads a text");
  filter_args.passes =
      filter
          ->add_option("--passes", filter_args.pair,
                       "Tell whether the pair passes, and exit 0 if it does, "
                       "1 if not, 2 on any error; CLASS and FEATURE are "
                       "decimal, -9223372036854775808..9223372036854775807")
          ->expected(2)
          ->allow_extra_args(false)
          ->type_name("CLASS FEATURE");
  CLI::Option* print = filter->add_flag("--print", filter_args.print,
                                        "Print the filter in its normal form");
  filter_args.passes->excludes(print);
  filter->footer(
      "FILE may come before or after the option: 'tervane filter f.json "
      "--passes 3 5'\nand 'tervane filter --passes 3 5 f.json' are the "
      "same.");

  app.allow_extras();
  for (CLI::App* command : {encode, decode, filter}) command->allow_extras();

  // A first word that names no command is refused here, by name; one that
  // does names the command whose errors follow.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string word = argv[1];
    if (word != "encode" && word != "decode" && word != "filter") {
      return UsageError("", "unknown command '" + word + "'");
    }
  }
  // The command whose errors follow: the first word that is not an option
  // (the tool's own options take no values).
  const CLI::App* parsing = &app;
  for (int i = 1; i < argc && parsing == &app; ++i) {
    if (argv[i][0] == '-') continue;
    for (const CLI::App* command : {encode, decode, filter}) {
      if (command->get_name() == argv[i]) parsing = command;
    }
    break;
  }
  const std::string command_name = parsing == &app ? "" : parsing->get_name();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    if (app.exit(e, out, err) != 0) {
      return UsageError(command_name, ParserReason(e, *parsing));
    }
    return Emit(command_name, out.str()) ? kExitOk : kExitInvalid;
  }
  for (CLI::App* command : {&app, encode, decode, filter}) {
    if (!*command) continue;
    if (const auto reason = Unexpected(*command)) {
      return UsageError(command == &app ? "" : command->get_name(), *reason);
    }
  }
  if (*encode) return RunEncode(encode_args);
  if (*decode) return RunDecode(decode_args);
  if (*filter) return RunFilter(filter_args);
  return UsageError("", "a command is required: encode, decode or filter");
}

}  // namespace

int main(int argc, char** argv) {
  tervane_cli::SetUpStandardStreams();
  try {
    std::vector<std::string> args = tervane_cli::Utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(&arg[0]);
    return Run(static_cast<int>(pointers.size()), pointers.data());
  } catch (const std::bad_alloc&) {
    Complain("", "out of memory");
  } catch (const std::exception& e) {
    Complain("", e.what());
  } catch (...) {
    Complain("", "unexpected error");
  }
  return kExitInvalid;
}
