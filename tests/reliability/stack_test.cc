// Every operation on the deepest texts and trees the library accepts, and on
// deeper ones it refuses, run in a thread whose stack is 64 KiB: half of
// musl's default, an eighth of what a -O0 build of the recursive reader and
// writer once needed. Reading, writing, copying, comparing and destroying
// keep their work on the heap, so none of them may need more stack at depth
// 1024 than at depth 1.
//
// The thread's stack is mapped by the test, with a guard page below it (an
// overflow faults), and painted beforehand, so the test also reports how
// much of it the deepest run touched. This binary runs twice in ctest: on
// the library as built, and (reliability_stack_test_o0) on a copy of the
// library compiled at -O0, whose frames are the largest.
//
// The same 64 KiB serve the sanitizer builds: AddressSanitizer's redzones
// make the frames larger, yet the deepest run touches about 18 KiB there
// (about 10 KiB in the plain and -O0 builds), so no build needs a larger
// stack for these operations.

#include <sys/mman.h>
#include <unistd.h>

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

// memcheck marks a finished thread's stack unaddressable; the test reads
// the painted stack afterwards on purpose, and says so where it can.
#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define QUARN_TEST_MEMCHECK 1
#endif
#endif

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

constexpr std::size_t kStack = 64 * 1024;

constexpr unsigned char kPaint = 0xA5;

// Runs `work` on a thread with a stack of kStack bytes and returns how many
// bytes of that stack it touched.
template <typename Work>
std::size_t RunOnSmallStack(Work& work) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* const mapping = mmap(nullptr, kStack + page, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    ADD_FAILURE() << "mmap";
    return 0;
  }
  auto* const base = static_cast<unsigned char*>(mapping);
  EXPECT_EQ(mprotect(base, page, PROT_NONE), 0);  // the guard page
  unsigned char* const stack = base + page;
  std::memset(stack, kPaint, kStack);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  EXPECT_EQ(pthread_attr_setstack(&attributes, stack, kStack), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<Work*>(argument))();
    return nullptr;
  };
  EXPECT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);

#ifdef QUARN_TEST_MEMCHECK
  (void)VALGRIND_MAKE_MEM_DEFINED(stack, kStack);
#endif
  std::size_t untouched = 0;
  while (untouched < kStack && stack[untouched] == kPaint) ++untouched;
  munmap(mapping, kStack + page);
  return kStack - untouched;
}

std::string Repeat(const std::string& part, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += part;
  return text;
}

// `levels` arrays around `inside`.
std::string Arrays(std::size_t levels, const std::string& inside) {
  return std::string(levels, '[') + inside + std::string(levels, ']');
}

// `levels` objects, each holding the next under "k", around `inside`.
std::string Objects(std::size_t levels, const std::string& inside) {
  return Repeat("{\"k\":", levels) + inside + std::string(levels, '}');
}

// A tree `levels` arrays deep with a null at the bottom, built in code.
Dom DeepTree(std::size_t levels) {
  Dom root;
  Dom* node = &root;
  for (std::size_t i = 0; i < levels; ++i) node = &node->append();
  return root;
}

struct Results {
  std::string failures;  // one line per operation that went wrong
  void Check(bool ok, const std::string& what) {
    if (!ok) failures += what + "\n";
  }
};

// The deepest texts the reader accepts (a value inside 1,023 containers),
// on both of its paths, and the shallowest it refuses.
struct TextCase {
  const char* name;
  std::string text;
  bool accepted;
};

const TextCase* TextCases(std::size_t* count) {
  static const TextCase cases[] = {
      {"1024 empty arrays", Arrays(1024, ""), true},
      {"1023 arrays around a number", Arrays(1023, "1"), true},
      {"1023 arrays around a double", Arrays(1023, "1.5"), true},
      {"1023 arrays around -0.0 (once a second reader's)", Arrays(1023, "-0.0"),
       true},
      {"1024 objects, innermost empty", Objects(1023, "{}"), true},
      {"1023 objects around a string", Objects(1023, "\"s\""), true},
      {"1023 objects around -0 (once a second reader's)", Objects(1023, "-0"),
       true},
      {"arrays and objects in turn",
       Repeat("[{\"k\":", 511) + "[]" + Repeat("}]", 511), true},
      {"1025 empty arrays", Arrays(1025, ""), false},
      {"1024 arrays around a number", Arrays(1024, "1"), false},
      {"1024 objects around a number", Objects(1024, "1"), false},
      {"100000 arrays", Arrays(100000, ""), false},
      {"100000 unclosed objects", Repeat("{\"k\":", 100000), false},
  };
  *count = sizeof cases / sizeof cases[0];
  return cases;
}

TEST(SmallStackTest, ReaderWriterCopyCompareAndDestroyAtTheDepthLimit) {
  std::size_t count = 0;
  const TextCase* cases = TextCases(&count);
  Results results;
  auto work = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      const TextCase& c = cases[i];
      const std::string name = c.name;
      Dom document;
      std::string error;
      const bool read = DomReaderJson::FromString(document, c.text.c_str(),
                                                  c.text.size(), &error);
      results.Check(read == c.accepted, name + ": read");
      if (!read) continue;
      const Dom copy = document;
      results.Check(copy == document, name + ": copy equals");
      std::string text = "kept";
      results.Check(DomWriterJson::ToString(text, document, {"\t", "\r\n"}),
                    name + ": ToString");
      std::ostringstream stream;
      results.Check(DomWriterJson::ToStream(stream, document, {"", ""}),
                    name + ": ToStream");
      Dom back;
      results.Check(
          DomReaderJson::FromString(back, stream.str().c_str(), nullptr) &&
              back == document,
          name + ": reads back");
    }  // every tree destroyed here, on the small stack

    // Trees built in code past what the writer accepts.
    for (std::size_t levels : {1024, 1025, 100000}) {
      const Dom deep = DeepTree(levels);
      const std::string name = std::to_string(levels) + " levels in code";
      Dom copy = deep;
      results.Check(copy == deep, name + ": copy equals");
      std::string text = "kept";
      results.Check(!DomWriterJson::ToString(text, deep, {"\t", "\r\n"}) &&
                        text == "kept",
                    name + ": refused by ToString");
      std::ostringstream stream;
      results.Check(!DomWriterJson::ToStream(stream, deep, {"", ""}),
                    name + ": refused by ToStream");
      copy = Dom();
    }
  };
  const std::size_t used = RunOnSmallStack(work);
  EXPECT_EQ(results.failures, "");
  std::printf("stack touched: %zu of %zu bytes\n", used, kStack);
  RecordProperty("stack_bytes_touched", static_cast<int>(used));
}

TEST(SmallStackTest, MessagesAtTheDepthLimit) {
  using testutil::RecordingVisitor;
  // The message object is the first level: 1,022 arrays inside it put the
  // value at level 1,024, the deepest the reader takes.
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"deepest", "{\"type\":4,\"x\":" + Arrays(1022, "1") + "}",
       "Cancel[4]\n"},
      {"deepest, around -0.0",
       "{\"type\":4,\"x\":" + Arrays(1022, "-0.0") + "}", "Cancel[4]\n"},
      {"one level deeper", "{\"type\":4,\"x\":" + Arrays(1023, "1") + "}",
       "refused"},
      {"100000 levels deeper", "{\"type\":4,\"x\":" + Arrays(100000, "1") + "}",
       "refused"},
  };
  std::string logs[sizeof cases / sizeof cases[0]];
  WideString written;
  auto work = [&] {
    std::size_t i = 0;
    for (const Case& c : cases) {
      const WideString text(c.text.begin(), c.text.end());
      RecordingVisitor receiver;
      const bool delivered = Message::fromString(text.c_str(), receiver);
      logs[i++] = delivered ? receiver.log() : "refused";
    }
    CancelMessage().toString(written);
  };
  const std::size_t used = RunOnSmallStack(work);
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(logs[i], cases[i].expected);
  }
  EXPECT_FALSE(written.empty());
  std::printf("stack touched: %zu of %zu bytes\n", used, kStack);
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn
