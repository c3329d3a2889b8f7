/*
 * Builds the messages that the benchmarks run on and gives out one shared list of them. Each case
 * is made from a message and a hand-filled `Fields` with the same values. `Finish` then takes the
 * UTF-16 text from the message itself and derives the UTF-8 from that text, so both forms hold the
 * same content. The list is made on the first call of `Cases` and stays unchanged after that. The
 * `Sink` methods read a received message's fields so that the optimiser cannot drop the reads.
 */
#include "bench/bench_support.h"

#include <utility>

namespace tervane_bench {

namespace Tv = quarn::Tervane;

namespace {

// `message` must not be null, as its text is taken here.
Case Finish(std::string name, std::unique_ptr<Message> message, Fields fields) {
  Case c;
  c.name = std::move(name);
  c.message = std::move(message);
  c.fields = std::move(fields);
  c.message->toString(c.text);
  c.utf8 = ToUtf8(c.text);
  return c;
}

std::vector<Case> BuildCases() {
  std::vector<Case> cases;
  {
    Fields f;
    f.type = Tv::Message::kProgress;
    f.stage = Tv::ProgressMessage::kImportingFeatures;
    f.count = 40;
    f.total = 100;
    // The numbers are given twice, here and in `f`; a change to one must be made to the other.
    cases.push_back(
        Finish("progress",
               std::make_unique<Tv::ProgressMessage>(
                   Tv::ProgressMessage::kImportingFeatures, 40, 100),
               std::move(f)));
  }
  {
    // Three paths of about 60 units each, in three scripts.
    Fields f;
    f.type = Tv::Message::kImport;
    f.yal_file = TERVANE_WIDE(
        "C:\\Users\\Zoë Müller\\Projekte\\Straßenbau 2026\\Süd.yal");
    f.project_file = TERVANE_WIDE(
        "D:\\プロジェクト\\東京都\\道路台帳_2026年度\\測量データ_第三区画_"
        "最終版_改訂_確認済み.qgz");
    f.template_file =
        TERVANE_WIDE("\\\\сервер\\шаблоны\\Кадастр\\Шаблон_участков_2026.qpt");
    // Made while `f` still holds its strings, since the next statement moves them away.
    auto message = std::make_unique<Tv::ImportMessage>(
        f.yal_file, f.project_file, f.template_file);
    cases.push_back(Finish("import", std::move(message), std::move(f)));
  }
  cases.push_back(MakeLogCase("log_100B", 100));
  cases.push_back(MakeLogCase("log_1KB", 1024));
  cases.push_back(MakeLogCase("log_1MB", 1024 * 1024));
  {
    Fields f;
    f.type = Tv::Message::kFinish;
    f.status = Tv::FinishMessage::kSucceeded;
    cases.push_back(Finish(
        "finish",
        std::make_unique<Tv::FinishMessage>(Tv::FinishMessage::kSucceeded),
        std::move(f)));
  }
  {
    Fields f;
    f.type = Tv::Message::kCancel;
    cases.push_back(
        Finish("cancel", std::make_unique<Tv::CancelMessage>(), std::move(f)));
  }
  return cases;
}

}  // namespace

// A unit is two bytes, so 100 bytes give a body of 50 units, and an odd size rounds down. The size
// is also the seed, so bodies of different sizes come from different random sequences.
Case MakeLogCase(const std::string& name, std::size_t body_bytes) {
  Fields f;
  f.type = Tv::Message::kMessage;
  f.severity = Tv::MessageMessage::kWarning;
  f.body = MakeLogBody(body_bytes / 2, body_bytes);
  auto message = std::make_unique<Tv::MessageMessage>(
      Tv::MessageMessage::kWarning, f.body);
  return Finish(name, std::move(message), std::move(f));
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = BuildCases();
  return cases;
}

// Only the pointers are handed over; the characters behind them are not read.
void Sink::VisitImport(Tv::ImportMessage& message) {
  benchmark::DoNotOptimize(message.YalFile().data());
  benchmark::DoNotOptimize(message.ProjectFile().data());
  benchmark::DoNotOptimize(message.TemplateFile().data());
}

void Sink::VisitFinish(Tv::FinishMessage& message) {
  benchmark::DoNotOptimize(message.Status());
}

void Sink::VisitProgress(Tv::ProgressMessage& message) {
  benchmark::DoNotOptimize(message.Stage());
  benchmark::DoNotOptimize(message.Count());
  benchmark::DoNotOptimize(message.Total());
}

void Sink::VisitMessage(Tv::MessageMessage& message) {
  benchmark::DoNotOptimize(message.Severity());
  benchmark::DoNotOptimize(message.Body().data());
}

void Sink::VisitCancel(Tv::CancelMessage& message) {
  benchmark::DoNotOptimize(message.Type());
}

}  // namespace tervane_bench
