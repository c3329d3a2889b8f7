// The messages of an import job, and their text form.
//
// Two cooperating programs talk about an import job with five kinds of
// message. The host asks the worker to run a job with an `ImportMessage`;
// the worker reports `ProgressMessage`s and `MessageMessage`s (log lines),
// the host may send a `CancelMessage`, and the worker ends the job with a
// `FinishMessage`.
//
// Each message travels as one JSON object in UTF-16 text. The sender builds a
// message and appends its text to a string with `toString`; the receiver
// hands a text and a `Message::Visitor` of its own to `Message::fromString`,
// which builds a message of the kind the text names and passes it to the
// visitor operation for that kind:
//
//   quarn::Tervane::WideString text;
//   quarn::Tervane::ProgressMessage(
//       quarn::Tervane::ProgressMessage::kImportingFeatures, 40, 100)
//       .toString(text);
//   // ... the text travels over the caller's channel
//   struct Receiver : quarn::Tervane::Message::Visitor {
//     void VisitProgress(quarn::Tervane::ProgressMessage& m) override {
//       std::cout << m.Count() << " of " << m.Total() << "\n";  // 40 of 100
//     }
//   } receiver;
//   bool delivered = quarn::Tervane::Message::fromString(text.c_str(), receiver);
//
// The document of a message is one flat JSON object: the member "type" holds
// the kind code (an integer), and the kind's own members stand beside it.
// The members of each kind, their defaults and their checks are listed at
// each class below.
//
// Reading rules shared by every kind:
// - An integer member is taken only when it is present and a JSON integer; a
//   64-bit value read into a 32-bit field keeps its low 32 bits.
// - A text member is taken whenever it is present; a member that is not a
//   string reads as the empty text.
// - A missing optional member leaves its field as it was.
// - A value that fails a range check is still stored, and the message is
//   still delivered to the visitor as read: visitors see values outside the
//   enumerations' ranges and handle them themselves.
//
// Messages are plain values: nothing is shared between objects, no operation
// takes a lock, and every operation runs on the caller's thread. Distinct
// objects may be used on different threads at the same time.

#ifndef QUARN_TERVANE_MESSAGE_H_
#define QUARN_TERVANE_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/dom.h"
#include "quarn/tervane/export.h"
#include "quarn/tervane/wide_string.h"

namespace quarn {
namespace Tervane {

namespace internal {
struct KindAccess;
}  // namespace internal

class ImportMessage;
class FinishMessage;
class ProgressMessage;
class MessageMessage;
class CancelMessage;

// The base of every message: its kind code, and the operations that turn a
// message into a document or text and back.
//
// Copyable (the kind code is copied); moving copies too. Assigning through
// the base class copies the kind code alone.
class TERVANE_EXPORT Message {
 public:
  // The kind code of a message, the value of its "type" member.
  enum MsgCode : std::int32_t {
    kImport = 0,    // ImportMessage: run an import job
    kFinish = 1,    // FinishMessage: the job has ended
    kProgress = 2,  // ProgressMessage: how far the job has come
    kMessage = 3,   // MessageMessage: a log line
    kCancel = 4,    // CancelMessage: please stop the job
  };

  class Visitor;
  class StrictVisitor;
  struct Examination;

  // Builds a message of kind `type`, stored as given, without a range test.
  explicit Message(MsgCode type) noexcept : type_(type) {}
  Message(const Message& other) = default;
  Message& operator=(const Message& other) = default;
  virtual ~Message();

  // Returns the kind code.
  MsgCode Type() const noexcept { return type_; }

  // Sets the "type" member of `document` to the kind code, replacing an
  // earlier value; a node that is not an object (a null one included) is
  // first replaced by an empty object. Every other member is left alone. A
  // kind's override calls this first, then writes its own members the same
  // way.
  virtual void to(Dom& document) const;
  // Reads nothing and returns true. A kind's override reads its own members
  // (never "type") and returns false when a required member is missing or
  // not an integer, or when a value fails its range check; what it read
  // before stopping stays stored.
  virtual bool from(const Dom& document);

  // Reads the "type" member of `document`, builds a default message of that
  // kind, lets it read `document` with `from`, and passes it to the matching
  // operation of `receiver`; the message lives only for that call. Returns
  // true when a visitor operation was called: also when `from` found invalid
  // values, which the visitor then sees as read.
  //
  // Returns false, calling nothing, when `document` has no "type" member, the
  // member is not a JSON integer, or its low 32 bits are not a kind code.
  //
  // An exception that the visitor operation throws, and `std::bad_alloc`,
  // pass to the caller unchanged, after the message is destroyed; the same
  // holds for `fromString`, which also releases its text and document.
  static bool fromDom(const Dom& document, Visitor& receiver);

  // Appends the message's JSON text, as UTF-16, to `out`: one object, laid
  // out with a tab per level and "\r\n" line breaks, without a terminator or
  // separator. What `out` held before is kept in front of it; if writing
  // fails, `out` is left exactly as it was. Memory exhaustion throws
  // `std::bad_alloc`, with `out` likewise unchanged.
  void toString(WideString& out) const;
  // Parses the NUL-terminated UTF-16 text `input` (only the part before the
  // first NUL unit is read) and dispatches it as `fromDom` does. Returns
  // false, calling nothing, for text that is not one JSON object naming a
  // kind, and for a null `input`. Ill-formed UTF-16 (an unpaired surrogate)
  // is read as U+FFFD.
  static bool fromString(const WideChar* input, Visitor& receiver);
  // The same for a text that need not be NUL-terminated: reads `input` up to
  // its first NUL unit, or the whole of it when it holds none, and returns
  // what the form above returns for those units.
  static bool fromString(WideStringView input, Visitor& receiver);
  // Receiving carefully in one reading: deliver exactly as the forms above
  // do and, unless `examination` is null, replace `*examination` with what
  // `examineString` tells of the same `input` (a refused text included).
  // With a null `examination` these are the forms above. The examination is
  // filled before the visitor is called. Measured (bench/, Release), it
  // costs 1.1 times the plain `fromString` on a progress report, 1.0 to 1.1
  // times on a 1 KB log message and 1.0 times on a 1 MB one.
  static bool fromString(const WideChar* input, Visitor& receiver,
                         Examination* examination);
  static bool fromString(WideStringView input, Visitor& receiver,
                         Examination* examination);

  // Say what `fromDom` and `fromString` make of a document or text, without
  // building a message or calling a visitor: whether the input is refused
  // and why, or which kind it is delivered as and what is odd about its
  // members (see `Examination`). The verdict always agrees with the
  // dispatch: `Delivered()` is true exactly when `fromDom` (`fromString`)
  // returns true on the same input, and `Valid()` exactly when, in
  // addition, the kind's `from` returns true on it.
  //
  // `examineDom` reads `document` and changes nothing; it costs a lookup per
  // member, and allocates only the result's texts and problems.
  // `examineString` reads the UTF-16 text `input` as `fromString` does (up
  // to its first NUL unit, a NUL-terminated pointer or a view that may end
  // without one; a null pointer is refused as not JSON, at offset 0), in
  // the same single pass over its units, with no tree and no copy of the
  // text; it only checks the strings it does not need, and costs 1.2 times
  // `fromString` on a progress report, 0.9 times on a 1 KB log message and
  // 1.4 times on a 1 MB one (bench/, Release).
  // Memory exhaustion throws `std::bad_alloc`; nothing else is thrown.
  //
  //   const auto seen = quarn::Tervane::Message::examineString(text.c_str());
  //   for (const auto& problem : seen.problems) log(problem.text);
  static Examination examineDom(const Dom& document);
  static Examination examineString(const WideChar* input);
  static Examination examineString(WideStringView input);

 private:
  MsgCode type_;
};

// What `Message::examineDom` or `Message::examineString` found in one
// document or text: a plain value, copyable and movable, that the library
// fills and then no longer touches.
//
// Either the input is refused (`verdict` says why; no visitor operation
// would be called) or it is delivered as `kind`, and `problems` lists, in
// order, what a careful receiver may want to know about its members:
// - first a "type" member whose value needed narrowing (`kNarrowed`);
// - then each member the kind reads, in the order its `from` reads them:
//   a required member missing (`kMissing`), a member of another JSON type
//   (`kWrongType`: a required integer fails, an optional integer is
//   ignored, a text reads as ""), a value outside its enumeration
//   (`kOutOfRange`), an integer that does not fit 32 bits (`kNarrowed`, when
//   its low 32 bits pass), and a member present but left unread because
//   reading stopped at an earlier failure (`kNotRead`);
// - last each member the kind does not know (`kUnknownMember`), in document
//   order.
// At most one problem is found per member. `problems` is empty exactly when
// the kind's `from` returns true, every member is one the kind knows, of the
// JSON type it reads, and every integer fits 32 bits.
//
// The result stays small whatever the input holds: of each problem code, the
// first `kProblemLimit` (16) problems are listed in full, and the rest are
// only counted in `unlisted_problems`. Only unknown members can come in such
// numbers (a kind reads at most a handful of members), so every problem that
// `fails` is listed. A key repeated in a text is one member, as in a
// document; `examineString` tells the first 2,048 distinct unknown keys of
// a text apart this way (in 32 KiB), and past them counts every member of
// another unknown key, repeated or not.
struct Message::Examination {
  enum Verdict : std::int32_t {
    kDelivered = 0,       // a visitor operation is called
    kNotJson = 1,         // refused: not one JSON text
    kNotObject = 2,       // refused: the JSON value is not an object
    kNoType = 3,          // refused: the object has no "type" member
    kTypeNotInteger = 4,  // refused: "type" is not a JSON integer
    kUnknownKind = 5,     // refused: the low 32 bits of "type" are no MsgCode
  };

  struct Problem {
    enum Code : std::int32_t {
      kMissing = 0,        // a required member is absent
      kWrongType = 1,      // a member is not of the JSON type the kind reads
      kOutOfRange = 2,     // the stored value is outside its enumeration
      kNarrowed = 3,       // an integer beyond 32 bits, kept as its low 32
      kNotRead = 4,        // left unread after an earlier failure
      kUnknownMember = 5,  // a member the kind does not read
    };

    Code code = kMissing;
    // True when this problem makes the kind's `from` return false: a
    // required member missing or not an integer, or a value out of range.
    bool fails = false;
    // The member's key, as the document holds it (UTF-8).
    std::string member;
    // For an integer member (`kOutOfRange`, `kNarrowed`): the value as read,
    // 64-bit, and as stored in the 32-bit field, its low 32 bits. 0 for the
    // other codes.
    long long read = 0;
    std::int32_t stored = 0;
    // One line for people, e.g. `stage 9 not in 0..2`.
    std::string text;
  };

  // The number of problems of one code listed in full.
  static constexpr std::size_t kProblemLimit = 16;

  Verdict verdict = kNotJson;
  // The kind the input names, as narrowed: the kind delivered, or for
  // `kUnknownKind` the code that is no kind. 0 for the other refusals.
  MsgCode kind = kImport;
  // For `kNotJson` from `examineString`: the JSON reader's reason, and the
  // number of UTF-16 units of the input before the point where the text
  // stops being JSON (the length read when it ends too early). Empty and 0
  // otherwise.
  std::string reader_message;
  std::size_t offset = 0;
  // Empty unless delivered.
  std::vector<Problem> problems;
  // The number of problems of one code listed in full (`kProblemLimit`),
  // and the number of problems found beyond it, which `problems` leaves
  // out (0 unless delivered).
  std::size_t problem_limit = kProblemLimit;
  std::size_t unlisted_problems = 0;
  // One line for people: "delivered as progress", "no type member",
  // "unknown kind 7", "not JSON at unit 12: " and the reader's reason, ...
  std::string text;

  // True when a visitor operation is called for the input.
  bool Delivered() const noexcept { return verdict == kDelivered; }
  // True when delivered and the kind's `from` returns true: no problem
  // `fails`.
  bool Valid() const noexcept {
    if (verdict != kDelivered) return false;
    for (const Problem& problem : problems) {
      if (problem.fails) return false;
    }
    return true;
  }
};

// The receiving side's interface: one operation per kind, each doing nothing
// unless overridden. Each receives a message that lives only for the call;
// the operation may read it, change it or move its texts out, and copies or
// moves it into storage of its own if it needs it afterwards. An operation
// may itself call `fromDom` or `fromString`.
class TERVANE_EXPORT Message::Visitor {
 public:
  Visitor() = default;
  Visitor(const Visitor& other) = default;
  Visitor& operator=(const Visitor& other) = default;
  virtual ~Visitor();

  // Each receives a message of kind 0, 1, 2, 3 or 4 respectively, as read,
  // and does nothing unless overridden.
  virtual void VisitImport(ImportMessage& message);
  virtual void VisitFinish(FinishMessage& message);
  virtual void VisitProgress(ProgressMessage& message);
  virtual void VisitMessage(MessageMessage& message);
  virtual void VisitCancel(CancelMessage& message);
};

// A visitor for a side that expects only some kinds (a host gets progress,
// log lines and the finish notice; a worker the import request and the
// cancellation). Each operation the subclass does not override hands the
// message to `VisitUnexpected`, which every subclass must define, so that
// no kind passes unnoticed:
//
//   struct Worker : quarn::Tervane::Message::StrictVisitor {
//     void VisitImport(quarn::Tervane::ImportMessage& m) override { Run(m); }
//     void VisitCancel(quarn::Tervane::CancelMessage&) override { Stop(); }
//     void VisitUnexpected(quarn::Tervane::Message& m) override {
//       std::cerr << "unexpected message of kind " << m.Type() << "\n";
//     }
//   };
//
// `fromString` and `fromDom` return true for a message handed to
// `VisitUnexpected` too: it was delivered. The five operations of
// `Message::Visitor` are unchanged; only their defaults differ here.
class TERVANE_EXPORT Message::StrictVisitor : public Message::Visitor {
 public:
  StrictVisitor() = default;
  StrictVisitor(const StrictVisitor& other) = default;
  StrictVisitor& operator=(const StrictVisitor& other) = default;
  ~StrictVisitor() override;

  // Each hands `message` to `VisitUnexpected` unless overridden.
  void VisitImport(ImportMessage& message) override;
  void VisitFinish(FinishMessage& message) override;
  void VisitProgress(ProgressMessage& message) override;
  void VisitMessage(MessageMessage& message) override;
  void VisitCancel(CancelMessage& message) override;

  // Receives a message of a kind whose operation the subclass does not
  // override, as read; it lives only for the call, like any delivered
  // message. `message.Type()` tells the kind.
  virtual void VisitUnexpected(Message& message) = 0;
};

// Asks the worker to stop the running job (kind 4). It has no members but
// "type". Copyable and movable.
class TERVANE_EXPORT CancelMessage : public Message {
 public:
  CancelMessage() noexcept : Message(kCancel) {}
  CancelMessage(const CancelMessage& other) = default;
  CancelMessage(CancelMessage&& other) noexcept = default;
  CancelMessage& operator=(const CancelMessage& other) = default;
  CancelMessage& operator=(CancelMessage&& other) noexcept = default;
  ~CancelMessage() override;

  // Equal when both hold the same kind code (only an assignment through
  // `Message` can change it).
  friend bool operator==(const CancelMessage& a,
                         const CancelMessage& b) noexcept {
    return a.Type() == b.Type();
  }
  friend bool operator!=(const CancelMessage& a,
                         const CancelMessage& b) noexcept {
    return !(a == b);
  }
};

// Asks the worker to run an import job (kind 0) with three files. The names
// are carried as given, in any script; the library neither interprets nor
// opens them, and accepts any text, the empty one included.
//
//   member          type     default  on reading
//   "type"          integer  0
//   "yalFile"       string   ""       optional
//   "projectFile"   string   ""       optional
//   "templateFile"  string   ""       optional
//
// `from` always returns true. Copyable and movable: a moved-from message has
// three empty texts that own no storage, and keeps its kind code.
class TERVANE_EXPORT ImportMessage : public Message {
 public:
  // Builds a request with three empty names.
  ImportMessage();
  // Builds a request for these three files, copied unchanged.
  ImportMessage(const WideString& yal_file, const WideString& project_file,
                const WideString& template_file);
  // The same, taking over the three texts instead of copying them (for
  // temporaries, or texts passed with std::move): each argument is left
  // empty. A call with any argument that is not an rvalue copies all three.
  ImportMessage(WideString&& yal_file, WideString&& project_file,
                WideString&& template_file) noexcept;
  // Builds a request for three files named in UTF-8, in this order: the
  // Yal file, the project file, the template file. Each is converted as
  // `ToUtf16` converts (each ill-formed part becomes U+FFFD; see
  // `IsWellFormedUtf8` to refuse such names instead):
  //
  //   const auto request = quarn::Tervane::ImportMessage::FromUtf8(
  //       "roads.yal", "city.prj", "roads.tpl");
  static ImportMessage FromUtf8(std::string_view yal_file,
                                std::string_view project_file,
                                std::string_view template_file);
  ImportMessage(const ImportMessage& other);
  ImportMessage(ImportMessage&& other) noexcept;
  ImportMessage& operator=(const ImportMessage& other);
  ImportMessage& operator=(ImportMessage&& other) noexcept;
  ~ImportMessage() override;

  // The Yal file: the data to import.
  const WideString& YalFile() const noexcept { return yal_file_; }
  // The project file the data is imported into.
  const WideString& ProjectFile() const noexcept { return project_file_; }
  // The template file the import follows.
  const WideString& TemplateFile() const noexcept { return template_file_; }

  // Equal when both hold the same kind code and the same three names, unit
  // for unit.
  friend bool operator==(const ImportMessage& a,
                         const ImportMessage& b) noexcept {
    return a.Type() == b.Type() && a.yal_file_ == b.yal_file_ &&
           a.project_file_ == b.project_file_ &&
           a.template_file_ == b.template_file_;
  }
  friend bool operator!=(const ImportMessage& a,
                         const ImportMessage& b) noexcept {
    return !(a == b);
  }

  // Writes "type" and the three names, empty ones included.
  void to(Dom& document) const override;
  // Reads each name whose member is present; returns true.
  bool from(const Dom& document) override;

 private:
  // The kind's description (src/kinds/kind_rules.h) reaches the fields.
  friend struct internal::KindAccess;

  WideString yal_file_;
  WideString project_file_;
  WideString template_file_;
};

// Reports how far a running job has come (kind 2): its stage, and a count of
// the work done out of a total. The library checks only the stage; it does
// not relate the count to the total.
//
//   member    type     default  on reading
//   "type"    integer  2
//   "stage"   integer  0        required; 0 to 2
//   "count"   integer  0        optional; read only when the stage passes
//   "total"   integer  -1       optional; read only when the stage passes
//
// `from` returns false when the stage is missing or not an integer (nothing
// changes) or outside 0 to 2 (the stage is stored; count and total are not
// read). Copyable and movable; moving copies.
class TERVANE_EXPORT ProgressMessage : public Message {
 public:
  // The stages of an import job.
  enum ProgressStage : std::int32_t {
    kLoadingProject = 0,     // opening the project and the template
    kImportingFeatures = 1,  // reading the Yal file's features into the project
    kSavingProject = 2,      // writing the imported project
  };

  // Builds a report of stage 0, count 0 and total -1 (no total known).
  ProgressMessage() noexcept;
  // Builds a report holding these values as given, without a range test.
  ProgressMessage(ProgressStage stage, int count, int total) noexcept;
  ProgressMessage(const ProgressMessage& other) = default;
  ProgressMessage(ProgressMessage&& other) noexcept = default;
  ProgressMessage& operator=(const ProgressMessage& other) = default;
  ProgressMessage& operator=(ProgressMessage&& other) noexcept = default;
  ~ProgressMessage() override;

  // The stage; a received report may hold a value outside the enumerators.
  ProgressStage Stage() const noexcept { return stage_; }
  // The work done so far, in the job's own units.
  int Count() const noexcept { return count_; }
  // The work of the whole stage; -1 when it is not known.
  int Total() const noexcept { return total_; }

  // Equal when both hold the same kind code, stage, count and total.
  friend bool operator==(const ProgressMessage& a,
                         const ProgressMessage& b) noexcept {
    return a.Type() == b.Type() && a.stage_ == b.stage_ &&
           a.count_ == b.count_ && a.total_ == b.total_;
  }
  friend bool operator!=(const ProgressMessage& a,
                         const ProgressMessage& b) noexcept {
    return !(a == b);
  }

  // Writes "type", "stage", "count" and "total", defaults included.
  void to(Dom& document) const override;
  // Reads and checks the members as the table above says.
  bool from(const Dom& document) override;

 private:
  // The kind's description (src/kinds/kind_rules.h) reaches the fields.
  friend struct internal::KindAccess;

  ProgressStage stage_;
  int count_;
  int total_;
};

// Carries one log line of a running job (kind 3): a severity and a text. The
// library adds no formatting and no length limit, and checks the severity.
//
//   member      type     default  on reading
//   "type"      integer  3
//   "severity"  integer  0        required; 0 to 3
//   "body"      string   ""       optional; read only when the severity passes
//
// `from` returns false when the severity is missing or not an integer
// (nothing changes) or outside 0 to 3 (the severity is stored; the body is
// not read). Copyable and movable: a moved-from message has an empty body
// that owns no storage, and keeps its severity and kind code.
class TERVANE_EXPORT MessageMessage : public Message {
 public:
  // How much a log line matters.
  enum MsgSeverity : std::int32_t {
    kInfo = 0,     // an account of normal work
    kWarning = 1,  // something was odd; the job goes on unharmed
    kError = 2,    // something failed; the job goes on with less
    kFatal = 3,    // the job cannot go on
  };

  // Builds an empty informational line.
  MessageMessage();
  // Builds a line of `severity`, stored as given, with a copy of `body`.
  MessageMessage(MsgSeverity severity, const WideString& body);
  // The same, taking over `body` instead of copying it (a temporary, or a
  // text passed with std::move), which is left empty.
  MessageMessage(MsgSeverity severity, WideString&& body) noexcept;
  // Builds a line of `severity` whose body is given in UTF-8 and converted
  // as `ToUtf16` converts:
  //
  //   const auto line = quarn::Tervane::MessageMessage::FromUtf8(
  //       quarn::Tervane::MessageMessage::kWarning, "3 features skipped");
  static MessageMessage FromUtf8(MsgSeverity severity, std::string_view body);
  MessageMessage(const MessageMessage& other);
  MessageMessage(MessageMessage&& other) noexcept;
  MessageMessage& operator=(const MessageMessage& other);
  MessageMessage& operator=(MessageMessage&& other) noexcept;
  ~MessageMessage() override;

  // The severity; a received line may hold a value outside the enumerators.
  MsgSeverity Severity() const noexcept { return severity_; }
  // The text of the line, UTF-16, without a terminating NUL unit.
  const WideString& Body() const noexcept { return body_; }

  // Equal when both hold the same kind code, severity and body, unit for
  // unit.
  friend bool operator==(const MessageMessage& a,
                         const MessageMessage& b) noexcept {
    return a.Type() == b.Type() && a.severity_ == b.severity_ &&
           a.body_ == b.body_;
  }
  friend bool operator!=(const MessageMessage& a,
                         const MessageMessage& b) noexcept {
    return !(a == b);
  }

  // Writes "type", "severity" and "body", an empty body included.
  void to(Dom& document) const override;
  // Reads and checks the members as the table above says.
  bool from(const Dom& document) override;

 private:
  // The kind's description (src/kinds/kind_rules.h) reaches the fields.
  friend struct internal::KindAccess;

  MsgSeverity severity_;
  WideString body_;
};

// Announces the end of a job (kind 1) and how it ended.
//
//   member    type     default  on reading
//   "type"    integer  1
//   "status"  integer  1        optional; the status held must be 0 to 2
//
// `from` returns false when the status it holds afterwards, read or kept, is
// outside 0 to 2. Copyable and movable; moving copies.
class TERVANE_EXPORT FinishMessage : public Message {
 public:
  // How a job ended.
  enum StatusCode : std::int32_t {
    kSucceeded = 0,  // everything was imported
    kFailed = 1,     // the job stopped on an error (the default)
    kCancelled = 2,  // the job stopped because it was asked to
  };

  // Builds a notice with status 1 (failed): a notice that says nothing else
  // does not claim success.
  FinishMessage() noexcept;
  // Builds a notice holding `status` as given, without a range test.
  explicit FinishMessage(StatusCode status) noexcept;
  FinishMessage(const FinishMessage& other) = default;
  FinishMessage(FinishMessage&& other) noexcept = default;
  FinishMessage& operator=(const FinishMessage& other) = default;
  FinishMessage& operator=(FinishMessage&& other) noexcept = default;
  ~FinishMessage() override;

  // The status; a received notice may hold a value outside the enumerators.
  StatusCode Status() const noexcept { return status_; }

  // Equal when both hold the same kind code and status.
  friend bool operator==(const FinishMessage& a,
                         const FinishMessage& b) noexcept {
    return a.Type() == b.Type() && a.status_ == b.status_;
  }
  friend bool operator!=(const FinishMessage& a,
                         const FinishMessage& b) noexcept {
    return !(a == b);
  }

  // Writes "type" and "status".
  void to(Dom& document) const override;
  // Reads the status when present and a JSON integer, then checks the status
  // it holds.
  bool from(const Dom& document) override;

 private:
  // The kind's description (src/kinds/kind_rules.h) reaches the fields.
  friend struct internal::KindAccess;

  StatusCode status_;
};

// The enumerations' ranges and names, for checks and logs.
//
// `IsDefined(value)` returns true when `value` is one of the enumerators of
// its enumeration; every kind's `from` tests its enumeration member this way
// (a negative value is never defined). `NameOf(value)` returns the
// enumerator's stable lower-case name, or "" for any other value; the text
// is static and never null. `ParseName(name, value)` stores the enumerator
// called `name` in `value` and returns true, or returns false and leaves
// `value` alone when no enumerator has that name (names are matched exactly,
// case included). The names:
//
//   Message::MsgCode                 import, finish, progress, log, cancel
//   ProgressMessage::ProgressStage   loading, importing, saving
//   MessageMessage::MsgSeverity      info, warning, error, fatal
//   FinishMessage::StatusCode        succeeded, failed, cancelled
//
//   if (!IsDefined(m.Stage())) std::cerr << "stage " << m.Stage() << "?";
//   std::cout << NameOf(m.Severity());  // "warning"
//
// None allocates, throws or keeps state; all are usable in constant
// expressions.
constexpr bool IsDefined(Message::MsgCode value) noexcept {
  return static_cast<std::uint32_t>(value) <=
         static_cast<std::uint32_t>(Message::kCancel);
}
constexpr bool IsDefined(ProgressMessage::ProgressStage value) noexcept {
  return static_cast<std::uint32_t>(value) <=
         static_cast<std::uint32_t>(ProgressMessage::kSavingProject);
}
constexpr bool IsDefined(MessageMessage::MsgSeverity value) noexcept {
  return static_cast<std::uint32_t>(value) <=
         static_cast<std::uint32_t>(MessageMessage::kFatal);
}
constexpr bool IsDefined(FinishMessage::StatusCode value) noexcept {
  return static_cast<std::uint32_t>(value) <=
         static_cast<std::uint32_t>(FinishMessage::kCancelled);
}

constexpr const char* NameOf(Message::MsgCode value) noexcept {
  switch (value) {
    case Message::kImport:
      return "import";
    case Message::kFinish:
      return "finish";
    case Message::kProgress:
      return "progress";
    case Message::kMessage:
      return "log";
    case Message::kCancel:
      return "cancel";
  }
  return "";
}
constexpr const char* NameOf(ProgressMessage::ProgressStage value) noexcept {
  switch (value) {
    case ProgressMessage::kLoadingProject:
      return "loading";
    case ProgressMessage::kImportingFeatures:
      return "importing";
    case ProgressMessage::kSavingProject:
      return "saving";
  }
  return "";
}
constexpr const char* NameOf(MessageMessage::MsgSeverity value) noexcept {
  switch (value) {
    case MessageMessage::kInfo:
      return "info";
    case MessageMessage::kWarning:
      return "warning";
    case MessageMessage::kError:
      return "error";
    case MessageMessage::kFatal:
      return "fatal";
  }
  return "";
}
constexpr const char* NameOf(FinishMessage::StatusCode value) noexcept {
  switch (value) {
    case FinishMessage::kSucceeded:
      return "succeeded";
    case FinishMessage::kFailed:
      return "failed";
    case FinishMessage::kCancelled:
      return "cancelled";
  }
  return "";
}

namespace internal {
// Finds `name` among the names of the enumerators first to last of `Enum`.
template <typename Enum>
constexpr bool ParseEnumeratorName(std::string_view name, Enum first, Enum last,
                                   Enum& value) noexcept {
  for (std::int32_t code = first; code <= last; ++code) {
    if (name == NameOf(static_cast<Enum>(code))) {
      value = static_cast<Enum>(code);
      return true;
    }
  }
  return false;
}
}  // namespace internal

constexpr bool ParseName(std::string_view name,
                         Message::MsgCode& value) noexcept {
  return internal::ParseEnumeratorName(name, Message::kImport, Message::kCancel,
                                       value);
}
constexpr bool ParseName(std::string_view name,
                         ProgressMessage::ProgressStage& value) noexcept {
  return internal::ParseEnumeratorName(name, ProgressMessage::kLoadingProject,
                                       ProgressMessage::kSavingProject, value);
}
constexpr bool ParseName(std::string_view name,
                         MessageMessage::MsgSeverity& value) noexcept {
  return internal::ParseEnumeratorName(name, MessageMessage::kInfo,
                                       MessageMessage::kFatal, value);
}
constexpr bool ParseName(std::string_view name,
                         FinishMessage::StatusCode& value) noexcept {
  return internal::ParseEnumeratorName(name, FinishMessage::kSucceeded,
                                       FinishMessage::kCancelled, value);
}

}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_TERVANE_MESSAGE_H_
