// Test helpers for messages: a visitor that records every call as one line of
// text, renderings of each kind, UTF-16 literals and a compact document form.
//
// Rendering every delivered message as text lets one assertion show which
// visitor operation ran, with which kind code and fields, or that none ran.

#ifndef QUARN_TESTS_KINDS_RECORDING_VISITOR_H_
#define QUARN_TESTS_KINDS_RECORDING_VISITOR_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"

namespace quarn {
namespace Tervane {
namespace testutil {

// A wide string of the units of a `TERVANE_WIDE` literal, embedded NUL units
// included (the literal's own terminator excluded).
template <std::size_t N>
WideString W(const WideChar (&literal)[N]) {
  WideString text;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    text.push_back(static_cast<WideChar>(literal[i]));
  }
  return text;
}

// A quoted rendering of a wide text: printable ASCII as it stands, every
// other unit as \uXXXX.
inline std::string Quote(const WideString& text) {
  std::string out = "\"";
  for (WideChar unit : text) {
    const unsigned value = static_cast<unsigned>(unit);
    if (value >= 0x20 && value < 0x7F && value != '"' && value != '\\') {
      out.push_back(static_cast<char>(value));
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", value);
      out += escape;
    }
  }
  out += "\"";
  return out;
}

inline std::string Code(const Message& message) {
  return "[" + std::to_string(static_cast<int>(message.Type())) + "]";
}

inline std::string Render(const ImportMessage& m) {
  return "Import" + Code(m) + "(yal=" + Quote(m.YalFile()) +
         " project=" + Quote(m.ProjectFile()) +
         " template=" + Quote(m.TemplateFile()) + ")";
}
inline std::string Render(const FinishMessage& m) {
  return "Finish" + Code(m) +
         "(status=" + std::to_string(static_cast<int>(m.Status())) + ")";
}
inline std::string Render(const ProgressMessage& m) {
  return "Progress" + Code(m) +
         "(stage=" + std::to_string(static_cast<int>(m.Stage())) +
         " count=" + std::to_string(m.Count()) +
         " total=" + std::to_string(m.Total()) + ")";
}
inline std::string Render(const MessageMessage& m) {
  return "Message" + Code(m) +
         "(severity=" + std::to_string(static_cast<int>(m.Severity())) +
         " body=" + Quote(m.Body()) + ")";
}
inline std::string Render(const CancelMessage& m) { return "Cancel" + Code(m); }

// Records each visitor call as its rendering followed by a line break.
class RecordingVisitor : public Message::Visitor {
 public:
  void VisitImport(ImportMessage& m) override { Record(Render(m)); }
  void VisitFinish(FinishMessage& m) override { Record(Render(m)); }
  void VisitProgress(ProgressMessage& m) override { Record(Render(m)); }
  void VisitMessage(MessageMessage& m) override { Record(Render(m)); }
  void VisitCancel(CancelMessage& m) override { Record(Render(m)); }

  const std::string& log() const { return log_; }

 private:
  void Record(const std::string& line) { log_ += line + "\n"; }
  std::string log_;
};

// Sends `sent` through toString and fromString and expects the receiving
// side to record exactly what was sent.
template <typename Kind>
void ExpectArrivesUnchanged(const Kind& sent) {
  SCOPED_TRACE(Render(sent));
  WideString text;
  sent.toString(text);
  RecordingVisitor visitor;
  EXPECT_TRUE(Message::fromString(text.c_str(), visitor));
  EXPECT_EQ(visitor.log(), Render(sent) + "\n");
}

// Expects what moving leaves in `source`, a message moved from: every text
// empty and owning no heap storage (a plain string move may hand the source
// the target's old buffer instead), the kind code and the numbers as they
// were in `original`.
inline void ExpectOwnsNoStorage(const WideString& text) {
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.capacity(), WideString().capacity());
}
inline void ExpectMovedFrom(const ImportMessage& source,
                            const ImportMessage& original) {
  EXPECT_EQ(source.Type(), original.Type());
  ExpectOwnsNoStorage(source.YalFile());
  ExpectOwnsNoStorage(source.ProjectFile());
  ExpectOwnsNoStorage(source.TemplateFile());
}
inline void ExpectMovedFrom(const MessageMessage& source,
                            const MessageMessage& original) {
  EXPECT_EQ(source.Type(), original.Type());
  EXPECT_EQ(source.Severity(), original.Severity());
  ExpectOwnsNoStorage(source.Body());
}

// A document whose only member is "type", holding `type`.
inline Dom TypeOnly(Dom type) {
  Dom document;
  document["type"] = std::move(type);
  return document;
}

// The document on one line, e.g. {"type": 4, "stage": 0}.
inline std::string Json(const Dom& document) {
  std::string text;
  if (!DomWriterJson::ToString(text, document, {"", " "}))
    return "<unwritable>";
  return text;
}

}  // namespace testutil
}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_TESTS_KINDS_RECORDING_VISITOR_H_
