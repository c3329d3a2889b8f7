// Many threads using the library at once, each through objects of its own,
// and many threads reading one shared filter. Run under ThreadSanitizer by
// `make check` at full size; the ordinary test run uses a smaller count.
//
// The message count per thread and kind comes from the environment variable
// TERVANE_STRESS_MESSAGES (default 2,000; `make check` sets 100,000).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/feature_filter.h"
#include "quarn/tervane/message.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using testutil::Render;

constexpr int kThreads = 16;

long MessagesPerKind() {
  const char* value = std::getenv("TERVANE_STRESS_MESSAGES");
  if (value == nullptr || *value == '\0') return 2000;
  const long count = std::strtol(value, nullptr, 10);
  return count > 0 ? count : 2000;
}

// ASCII text followed by a few units outside ASCII, one a surrogate pair.
WideString Text(const std::string& ascii) {
  WideString text(ascii.begin(), ascii.end());
  text += static_cast<WideChar>(0x00E9);
  text += static_cast<WideChar>(0x4E2D);
  text += static_cast<WideChar>(0xD83D);
  text += static_cast<WideChar>(0xDE00);
  text += static_cast<WideChar>('"');
  return text;
}

// Renders whatever arrives, as the recording visitor does, but keeps only
// the last one so the memory stays flat over a long run.
class LastVisitor : public Message::Visitor {
 public:
  void VisitImport(ImportMessage& m) override { Set(Render(m), 0); }
  void VisitFinish(FinishMessage& m) override { Set(Render(m), 1); }
  void VisitProgress(ProgressMessage& m) override { Set(Render(m), 2); }
  void VisitMessage(MessageMessage& m) override { Set(Render(m), 3); }
  void VisitCancel(CancelMessage& m) override { Set(Render(m), 4); }

  std::string last;
  int kind = -1;

 private:
  void Set(std::string rendering, int k) {
    last = std::move(rendering);
    kind = k;
  }
};

struct ThreadResult {
  std::array<long, 5> delivered{};  // per kind code
  long mismatches = 0;
  std::string first_mismatch;
};

// Sends `message` through text and checks it arrives as sent.
template <typename Kind>
void RoundTrip(const Kind& message, int code, ThreadResult& result) {
  WideString text;
  message.toString(text);
  LastVisitor receiver;
  const bool delivered = Message::fromString(text.c_str(), receiver);
  if (delivered && receiver.kind == code) ++result.delivered[code];
  const std::string sent = Render(message);
  if (!delivered || receiver.last != sent) {
    if (result.mismatches++ == 0) {
      result.first_mismatch = sent + " arrived as " + receiver.last;
    }
  }
}

void SendAndReceive(int thread, long count, ThreadResult& result) {
  const std::string tag = "t" + std::to_string(thread) + "/";
  for (long i = 0; i < count; ++i) {
    const std::string n = tag + std::to_string(i);
    RoundTrip(
        ImportMessage(Text(n + ".yal"), Text("C:\\p\\" + n + ".prj"), Text(n)),
        Message::kImport, result);
    RoundTrip(FinishMessage(static_cast<FinishMessage::StatusCode>(i % 3)),
              Message::kFinish, result);
    RoundTrip(
        ProgressMessage(static_cast<ProgressMessage::ProgressStage>(i % 3),
                        static_cast<int>(i), static_cast<int>(i * 7) - thread),
        Message::kProgress, result);
    RoundTrip(MessageMessage(static_cast<MessageMessage::MsgSeverity>(i % 4),
                             Text("line " + n + "\r\n\ttab")),
              Message::kMessage, result);
    RoundTrip(CancelMessage(), Message::kCancel, result);
  }
}

TEST(ConcurrencyTest, ThreadsSendAndReceiveEveryKindThroughTheirOwnObjects) {
  const long count = MessagesPerKind();
  std::vector<ThreadResult> results(kThreads);
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, count, start, &results] {
      start.wait();
      SendAndReceive(t, count, results[t]);
    });
  }
  go.set_value();
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(results[t].mismatches, 0) << results[t].first_mismatch;
    for (int kind = 0; kind < 5; ++kind) {
      EXPECT_EQ(results[t].delivered[kind], count) << "kind " << kind;
    }
  }
}

// The pairs a shared filter is asked about: held ones, neighbours of held
// ones and classes it lacks.
struct Query {
  std::int64_t class_id;
  std::int64_t feature_id;
};

TEST(ConcurrencyTest, ThreadsReadOneSharedFilter) {
  FeatureFilter filter;
  std::vector<Query> queries;
  for (std::int64_t c = -60; c <= 60; c += 3) {
    for (std::int64_t k = 0; k < 20; ++k) {
      filter.Add(c, c * 1000 + k * k);
      queries.push_back({c, c * 1000 + k * k});
      queries.push_back({c, c * 1000 + k * k + 1});
    }
    filter.Add(c, INT64_MIN);
    queries.push_back({c + 1, 0});
  }
  filter.Add(32767, -1);  // a class with one feature
  queries.push_back({32767, -1});
  queries.push_back({32767, 0});

  // The answers and the document of one thread, before any sharing.
  std::vector<char> expected_answers;
  for (const Query& q : queries) {
    expected_answers.push_back(filter.Passes(q.class_id, q.feature_id) ? 1 : 0);
  }
  Dom expected_document;
  filter.to(expected_document);
  ASSERT_EQ(expected_document.size(), 42u);

  const long rounds = MessagesPerKind() / 20 + 1;
  struct Result {
    long answer_mismatches = 0;
    long document_mismatches = 0;
    long passed = 0;
  };
  std::vector<Result> results(kThreads);
  const FeatureFilter& shared = filter;
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.wait();
      Result& result = results[t];
      for (long r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < queries.size(); ++i) {
          const bool passes =
              shared.Passes(queries[i].class_id, queries[i].feature_id);
          if (passes) ++result.passed;
          if (passes != (expected_answers[i] != 0)) ++result.answer_mismatches;
        }
        Dom document;
        shared.to(document);
        if (document != expected_document) ++result.document_mismatches;
      }
    });
  }
  go.set_value();
  for (std::thread& thread : threads) thread.join();

  long expected_passed = 0;
  for (char answer : expected_answers) expected_passed += answer;
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(results[t].answer_mismatches, 0);
    EXPECT_EQ(results[t].document_mismatches, 0);
    EXPECT_EQ(results[t].passed, expected_passed * rounds);
  }
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn
