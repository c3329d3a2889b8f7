// Fuzzes the JSON reader, and the writer on everything the reader accepts.
//
// Input: any bytes, taken as UTF-8 JSON text. Checked properties:
// - the reader accepts exactly what simdjson's DOM parser accepts (and no
//   text holding a NUL byte), gives one line naming what it expected and
//   at which byte within the text when it refuses, and builds the tree simdjson's result describes, member order, repeated
//   keys and the sign of zero included;
// - the length-taking and the NUL-terminated forms of the reader agree, and
//   the lexer on the text's UTF-16 units gives the same verdict;
// - a refused text leaves the document as it was and gives a reason;
// - an accepted document equals its copy, and is written by the writer
//   (which may not refuse it) into text that reads back as an equal tree,
//   both in the message layout and in a compact one;
// - one read holds at most kFixedBytes + kBytesPerByte times the text's
//   size on the heap at its peak (the tree it builds included), whichever
//   path reads it;
// - reading, copying, comparing, writing and destroying run in a thread
//   with a 64 KiB stack, so a text whose reading recursed would crash it.
//   (The comparison with simdjson's result, which recurses, runs on the
//   caller's thread.)
//
// The target replaces the global operator new and delete to count bytes
// (tests/support/global_new.cc).

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "fuzz/fuzz_support.h"
#include "quarn/dom.h"
#include "quarn/tervane/wide_string.h"
#include "src/platform/json_lexer.h"
#include "tests/platform/json_test_support.h"
#include "tests/support/global_new.h"

// --- Heap accounting ------------------------------------------------------------

namespace {

std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};

// Each block carries its size in a header as wide as the largest alignment,
// so the block's end is where the caller's bytes end (the sanitizers still
// see reads past it).
constexpr std::size_t kHeader = alignof(std::max_align_t);

}  // namespace

namespace quarn {
namespace testutil {

void* AllocateBlock(std::size_t size) noexcept {
  auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &size, sizeof size);
  const std::size_t now =
      g_current.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak &&
         !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return raw + kHeader;
}

void ReleaseBlock(void* block) noexcept {
  if (block == nullptr) return;
  unsigned char* raw = static_cast<unsigned char*>(block) - kHeader;
  std::size_t size;
  std::memcpy(&size, raw, sizeof size);
  g_current.fetch_sub(size, std::memory_order_relaxed);
  std::free(raw);
}

}  // namespace testutil
}  // namespace quarn

namespace {

// The heap one read may hold at its peak: a fixed part (the builder's first
// chunks of waiting entries and open containers) and a part per byte of
// text (a tree of one-byte values with their commas, or of empty nested
// containers, with the entries waiting to be placed: under 13 bytes per
// byte, as bench/memory_bounds.cc measures; the bound there is 16).
constexpr std::size_t kFixedBytes = 64 * 1024;
constexpr std::size_t kBytesPerByte = 16;

// Runs `work` on a thread with a 64 KiB stack (on Windows, on the caller's
// thread: the small-stack run is the POSIX builds' check). One such thread
// serves every input, so that fuzzing does not pay for a thread per run.
class SmallStackThread {
 public:
  template <typename Work>
  void Run(Work& work) {
#if defined(_WIN32)
    work();
#else
    pthread_mutex_lock(&mutex_);
    if (!started_) Start();
    job_ = [](void* w) { (*static_cast<Work*>(w))(); };
    argument_ = &work;
    pthread_cond_signal(&changed_);
    while (job_ != nullptr) pthread_cond_wait(&changed_, &mutex_);
    pthread_mutex_unlock(&mutex_);
#endif
  }

 private:
#if !defined(_WIN32)
  void Start() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    TERVANE_FUZZ_CHECK(pthread_attr_setstacksize(&attributes, 64 * 1024) == 0);
    pthread_t thread;
    TERVANE_FUZZ_CHECK(pthread_create(&thread, &attributes, Serve, this) == 0);
    pthread_detach(thread);
    pthread_attr_destroy(&attributes);
    started_ = true;
  }

  static void* Serve(void* self_pointer) {
    auto* self = static_cast<SmallStackThread*>(self_pointer);
    pthread_mutex_lock(&self->mutex_);
    for (;;) {
      while (self->job_ == nullptr) {
        pthread_cond_wait(&self->changed_, &self->mutex_);
      }
      self->job_(self->argument_);
      self->job_ = nullptr;
      pthread_cond_broadcast(&self->changed_);
    }
  }

  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
  bool started_ = false;
  void (*job_)(void*) = nullptr;
  void* argument_ = nullptr;
#endif
};

template <typename Work>
void OnSmallStack(Work& work) {
  static SmallStackThread thread;
  thread.Run(work);
}

// Whether `node` is the tree simdjson's result describes: the same kinds and
// values (a double's sign included), object members in the order of their
// first appearance with the last value given, keys compared whole (NUL
// bytes too). The recursion is bounded by simdjson's depth limit.
bool Same(const quarn::Dom& node, simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::ARRAY: {
      const simdjson::dom::array items = element.get_array().value_unsafe();
      if (!node.isArray()) return false;
      std::size_t i = 0;
      for (simdjson::dom::element child : items) {
        if (i >= node.size() || !Same(node[i], child)) return false;
        ++i;
      }
      return i == node.size();
    }
    case element_type::OBJECT: {
      const simdjson::dom::object object = element.get_object().value_unsafe();
      std::vector<std::pair<std::string_view, simdjson::dom::element>> members;
      std::unordered_map<std::string_view, std::size_t> position;
      for (simdjson::dom::key_value_pair member : object) {
        const auto found = position.find(member.key);
        if (found != position.end()) {
          members[found->second].second = member.value;
        } else {
          position.emplace(member.key, members.size());
          members.emplace_back(member.key, member.value);
        }
      }
      if (!node.isObject() || node.size() != members.size()) return false;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (node.keyAt(i) != members[i].first) return false;
        if (!Same(node[i], members[i].second)) return false;
      }
      return true;
    }
    case element_type::INT64:
      return node.isInt() &&
             node.asInt(0) == element.get_int64().value_unsafe();
    case element_type::UINT64:
      return node.isDouble() &&
             node.asDouble(0) ==
                 static_cast<double>(element.get_uint64().value_unsafe());
    case element_type::DOUBLE: {
      const double value = element.get_double().value_unsafe();
      return node.isDouble() && node.asDouble(0) == value &&
             std::signbit(node.asDouble(0)) == std::signbit(value);
    }
    case element_type::STRING:
      return node.isString() &&
             node.asString("") == element.get_string().value_unsafe();
    case element_type::BOOL:
      return node.isBool() &&
             node.asBool(false) == element.get_bool().value_unsafe();
    case element_type::NULL_VALUE:
      return node.isNull();
  }
  return false;
}

void CheckRoundTrip(const quarn::Dom& document,
                    const quarn::DomWriterJson::Settings& settings) {
  std::string text = "prefix";
  TERVANE_FUZZ_CHECK(quarn::DomWriterJson::ToString(text, document, settings));
  TERVANE_FUZZ_CHECK(text.compare(0, 6, "prefix") == 0);
  quarn::Dom again;
  std::string error;
  TERVANE_FUZZ_CHECK(quarn::DomReaderJson::FromString(again, text.data() + 6,
                                                      text.size() - 6, &error));
  TERVANE_FUZZ_CHECK(again == document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const quarn::Dom marker("unchanged by a failed parse");
  const bool has_nul = std::memchr(text, 0, size) != nullptr;

  quarn::Dom document;
  std::string error;
  bool accepted = false;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  simdjson::error_code code = simdjson::SUCCESS;
  auto read = [&] {
    document = marker;
    const std::size_t before = g_current.load(std::memory_order_relaxed);
    g_peak.store(before, std::memory_order_relaxed);
    accepted = quarn::DomReaderJson::FromString(document, text, size, &error);
    const std::size_t peak = g_peak.load(std::memory_order_relaxed) - before;
    TERVANE_FUZZ_CHECK(peak <= kFixedBytes + kBytesPerByte * size);

    // The NUL-terminated form reads the text up to its first NUL byte.
    const std::string terminated(text, size);
    quarn::Dom by_terminator = marker;
    const bool accepted_by_terminator = quarn::DomReaderJson::FromString(
        by_terminator, terminated.c_str(), nullptr);
    if (!has_nul) {
      TERVANE_FUZZ_CHECK(accepted == accepted_by_terminator);
      if (accepted) TERVANE_FUZZ_CHECK(by_terminator == document);
    } else {
      TERVANE_FUZZ_CHECK(!accepted);
    }

    // The same text in UTF-16, where it is well-formed UTF-8: the lexer on
    // its units gives the same verdict.
    if (!has_nul &&
        quarn::Tervane::IsWellFormedUtf8(std::string_view(text, size))) {
      const quarn::Tervane::WideString units =
          quarn::Tervane::ToUtf16(std::string_view(text, size));
      quarn::testutil::CountingHandler<quarn::Tervane::WideChar> counting;
      quarn::internal::JsonLexer<quarn::Tervane::WideChar> lexer(units.data(),
                                                                 units.size());
      TERVANE_FUZZ_CHECK(lexer.Read(counting) == accepted);
      if (!accepted) {
        TERVANE_FUZZ_CHECK(lexer.refusal().offset <= units.size());
      }
    }

    // simdjson's own verdict on the same bytes.
    code = parser.parse(text, size, /*realloc_if_needed=*/true).get(root);
    TERVANE_FUZZ_CHECK(accepted == (code == simdjson::SUCCESS && !has_nul));
    if (!accepted) {
      TERVANE_FUZZ_CHECK(error.rfind("expected ", 0) == 0);
      TERVANE_FUZZ_CHECK(error.find('\n') == std::string::npos);
      const std::size_t at = error.rfind(" at byte ");
      TERVANE_FUZZ_CHECK(at != std::string::npos);
      TERVANE_FUZZ_CHECK(std::strtoull(error.c_str() + at + 9, nullptr, 10) <=
                         size);
    }
    if (!accepted) {
      TERVANE_FUZZ_CHECK(document == marker);
      TERVANE_FUZZ_CHECK(!error.empty());
      return;
    }
    const quarn::Dom copy = document;
    TERVANE_FUZZ_CHECK(copy == document);
    CheckRoundTrip(document, {"\t", "\r\n"});
    CheckRoundTrip(document, {"", ""});
  };
  OnSmallStack(read);
  if (accepted) TERVANE_FUZZ_CHECK(Same(document, root));
  auto destroy = [&document] { document = quarn::Dom(); };
  OnSmallStack(destroy);
  return 0;
}
