// The usage sketches of the public headers, each copied here verbatim into
// the names it assumes, so that they compile and do what their comments say.
// tests/check_examples.py fails when a sketch in a header is not found here
// word for word: edit a sketch and this file together.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "quarn/dom.h"
#include "quarn/tervane/feature_filter.h"
#include "quarn/tervane/frame.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/message_frames.h"
#include "quarn/tervane/version.h"
#include "quarn/tervane/wide_string.h"

namespace {

using quarn::Tervane::FeatureFilter;
using quarn::Tervane::FinishMessage;
using quarn::Tervane::IsDefined;
using quarn::Tervane::Message;
using quarn::Tervane::MessageMessage;
using quarn::Tervane::NameOf;
using quarn::Tervane::ProgressMessage;

// A visitor that counts what it is handed.
struct Counter : Message::Visitor {
  void VisitProgress(ProgressMessage&) override { ++delivered; }
  void VisitFinish(FinishMessage&) override { ++delivered; }
  void VisitCancel(quarn::Tervane::CancelMessage&) override { ++delivered; }
  int delivered = 0;
};

TEST(HeaderExamplesTest, Dom) {
  // quarn/dom.h
  quarn::Dom doc;
  doc["type"] = quarn::Dom(4);
  std::ostringstream text;
  quarn::DomWriterJson::ToStream(text, doc, {"\t", "\r\n"});
  EXPECT_EQ(text.str(), "{\r\n\t\"type\": 4\r\n}");
}

TEST(HeaderExamplesTest, FeatureFilter) {
  // quarn/tervane/feature_filter.h
  testing::internal::CaptureStdout();
  FeatureFilter filter;
  filter.Add(-2, 5);
  filter.Add(7, 9);
  filter.Passes(-2, 5);  // true
  filter.Passes(-2, 6);  // false
  filter.ForEachPair([](std::int64_t c, std::int64_t f) {
    std::cout << c << ":" << f << "\n";  // -2:5, then 7:9
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "-2:5\n7:9\n");
  EXPECT_TRUE(filter.Passes(-2, 5));
  EXPECT_FALSE(filter.Passes(-2, 6));
}

TEST(HeaderExamplesTest, Frame) {
  // quarn/tervane/frame.h: the sender's part, then the receiver's.
  const quarn::Tervane::WideString text = TERVANE_WIDE("{\"type\": 4}");
  std::string sent;
  {
    std::string wire;
    quarn::Tervane::AppendFrame(text, wire);  // then write `wire` out
    sent = wire + "TVF2";                     // and a header that is no frame's
  }
  Counter receiver;
  const char* const buffer = sent.data();
  const ssize_t got = static_cast<ssize_t>(sent.size());
  testing::internal::CaptureStderr();
  {
    quarn::Tervane::FrameDecoder decoder;  // limit: 64 MiB a frame
    decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    quarn::Tervane::WideString text;
    for (;;) {
      auto result = decoder.Next(text);
      if (result == quarn::Tervane::FrameDecoder::kNeedMore) break;
      if (result == quarn::Tervane::FrameDecoder::kError) {
        std::cerr << decoder.Error().reason << "\n";
        if (!decoder.Error().can_go_on) break;  // the stream is lost
      } else {
        quarn::Tervane::Message::fromString(text.c_str(), receiver);
      }
    }
    decoder.Finish();  // at the end of the stream,
                       // then Next again
  }
  // The frame, then the refused header after its 12 + 22 bytes.
  EXPECT_EQ(receiver.delivered, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(
                "bad frame header at byte 34:", 0),
            0u);
}

TEST(HeaderExamplesTest, MessageFrames) {
  // quarn/tervane/message_frames.h: the sender's part, then the receiver's.
  const ProgressMessage progress(ProgressMessage::kImportingFeatures, 1, 2);
  std::string sent;
  {
    std::string wire;
    quarn::Tervane::AppendMessageFrame(progress, wire);
    // ... write `wire` to the pipe
    sent = wire;
  }
  Counter receiver;
  const char* const buffer = sent.data();
  const ssize_t got = static_cast<ssize_t>(sent.size());
  quarn::Tervane::FrameDecoder decoder;
  decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
  const bool going = quarn::Tervane::DeliverFrames(
      decoder, receiver, [](const quarn::Tervane::FrameRefusal& refusal) {
        std::cerr << refusal.reason << "\n";
      });
  EXPECT_TRUE(going);
  EXPECT_EQ(receiver.delivered, 1);
}

TEST(HeaderExamplesTest, Message) {
  // quarn/tervane/message.h
  testing::internal::CaptureStdout();
  quarn::Tervane::WideString text;
  quarn::Tervane::ProgressMessage(
      quarn::Tervane::ProgressMessage::kImportingFeatures, 40, 100)
      .toString(text);
  // ... the text travels over the caller's channel
  struct Receiver : quarn::Tervane::Message::Visitor {
    void VisitProgress(quarn::Tervane::ProgressMessage& m) override {
      std::cout << m.Count() << " of " << m.Total() << "\n";  // 40 of 100
    }
  } receiver;
  bool delivered = quarn::Tervane::Message::fromString(text.c_str(), receiver);
  EXPECT_TRUE(delivered);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "40 of 100\n");
}

TEST(HeaderExamplesTest, EnumerationNames) {
  // quarn/tervane/message.h, on the names of the enumerations.
  struct {
    ProgressMessage::ProgressStage Stage() const {
      return static_cast<ProgressMessage::ProgressStage>(7);
    }
    MessageMessage::MsgSeverity Severity() const {
      return MessageMessage::kWarning;
    }
  } m;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  if (!IsDefined(m.Stage())) std::cerr << "stage " << m.Stage() << "?";
  std::cout << NameOf(m.Severity());  // "warning"
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "stage 7?");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning");
}

TEST(HeaderExamplesTest, WideString) {
  // quarn/tervane/wide_string.h
  quarn::Tervane::WideString body = TERVANE_WIDE("caf\u00e9");
  const MessageMessage message(MessageMessage::kInfo, body);
  char name_argument[] = "caf\xc3\xa9";
  char* argv[] = {nullptr, name_argument};
  std::string line = quarn::Tervane::ToUtf8(message.Body());
  quarn::Tervane::WideString name = quarn::Tervane::ToUtf16(argv[1]);
  EXPECT_EQ(line, "caf\xc3\xa9");
  EXPECT_EQ(name, body);
}

// The strict visitor of message.h, with what its sketch assumes.
std::string worker_log;
void Run(quarn::Tervane::ImportMessage& m) {
  worker_log += quarn::Tervane::ToUtf8(m.YalFile()) + " ";
}
void Stop() { worker_log += "stop "; }

struct Worker : quarn::Tervane::Message::StrictVisitor {
  void VisitImport(quarn::Tervane::ImportMessage& m) override { Run(m); }
  void VisitCancel(quarn::Tervane::CancelMessage&) override { Stop(); }
  void VisitUnexpected(quarn::Tervane::Message& m) override {
    std::cerr << "unexpected message of kind " << m.Type() << "\n";
  }
};

TEST(HeaderExamplesTest, StrictVisitor) {
  Worker worker;
  testing::internal::CaptureStderr();
  quarn::Tervane::WideString text;
  quarn::Tervane::ImportMessage::FromUtf8("a.yal", "b.prj", "c.tpl")
      .toString(text);
  Message::fromString(text.c_str(), worker);
  text.clear();
  quarn::Tervane::CancelMessage().toString(text);
  Message::fromString(text.c_str(), worker);
  text.clear();
  ProgressMessage(ProgressMessage::kSavingProject, 1, 2).toString(text);
  EXPECT_TRUE(Message::fromString(text.c_str(), worker));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "unexpected message of kind 2\n");
  EXPECT_EQ(worker_log, "a.yal stop ");
}

TEST(HeaderExamplesTest, FromUtf8) {
  // quarn/tervane/message.h
  const auto request = quarn::Tervane::ImportMessage::FromUtf8(
      "roads.yal", "city.prj", "roads.tpl");
  const auto line = quarn::Tervane::MessageMessage::FromUtf8(
      quarn::Tervane::MessageMessage::kWarning, "3 features skipped");
  EXPECT_EQ(quarn::Tervane::ToUtf8(request.ProjectFile()), "city.prj");
  EXPECT_EQ(quarn::Tervane::ToUtf8(line.Body()), "3 features skipped");
}

// The check of wide_string.h before a name is sent.
int Refuse(const char*) { return 1; }
int CheckName(char** argv) {
  if (!quarn::Tervane::IsWellFormedUtf8(argv[1])) return Refuse(argv[1]);
  return 0;
}

TEST(HeaderExamplesTest, WellFormedName) {
  char good[] = "caf\xc3\xa9";
  char bad[] = "caf\xe9";
  char* good_argv[] = {nullptr, good};
  char* bad_argv[] = {nullptr, bad};
  EXPECT_EQ(CheckName(good_argv), 0);
  EXPECT_EQ(CheckName(bad_argv), 1);
}

// The README's check of the loaded library's version.
int CheckVersion() {
  if (std::strcmp(quarn::Tervane::Version(), TERVANE_VERSION) != 0) {
    return 1;  // built against other headers than the library loaded
  }
  return 0;
}

TEST(HeaderExamplesTest, Version) { EXPECT_EQ(CheckVersion(), 0); }

}  // namespace
