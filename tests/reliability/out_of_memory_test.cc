// Running out of memory while reading is an exception, never a verdict: on
// every shape the reader takes (the rows once read by a second reader
// included), a failed allocation reaches the caller as
// std::bad_alloc, with the document as it was and nothing leaked; a text is
// never called invalid for want of memory.
//
// This binary replaces the global operator new and delete (the nothrow forms
// too; tests/support/global_new.cc) to make the n-th allocation from a chosen point
// fail, for every n until a run completes without one failing. Under a tool
// that puts its own allocator in their place (valgrind), the failures never
// happen; the test then skips itself.

#include <cstddef>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "tests/kinds/recording_visitor.h"
#include "tests/support/global_new.h"

namespace {

// Allocations left before one fails; negative: none fails.
long g_countdown = -1;
// Allocations seen while counting down.
long g_seen = 0;

bool NextFails() noexcept {
  if (g_countdown < 0) return false;
  ++g_seen;
  if (g_countdown == 0) {
    g_countdown = -1;
    return true;
  }
  --g_countdown;
  return false;
}

// True when the allocations of this binary go through NextFails (not
// under a tool that puts its own allocator in their place).
bool HeapIsWatched() {
  g_seen = 0;
  g_countdown = 1000;
  delete new int(1);
  g_countdown = -1;
  return g_seen != 0;
}

}  // namespace

void* quarn::testutil::AllocateBlock(std::size_t size) noexcept {
  return NextFails() ? nullptr : MallocBlock(size);
}
void quarn::testutil::ReleaseBlock(void* block) noexcept { FreeBlock(block); }

namespace quarn {
namespace Tervane {
namespace {

using testutil::RecordingVisitor;

std::string Repeat(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

struct Case {
  const char* name;
  std::string text;
};

// Texts of both paths, each a message that is delivered when memory lasts.
const Case kCases[] = {
    {"direct: a log message",
     "{\"type\":3,\"severity\":1,\"body\":\"a body longer than fifteen\"}"},
    {"direct: large containers, long keys, an index",
     "{\"type\":4,\"list\":[" + Repeat("[1,\"two\"],", 100) +
         "{}],\"a key longer than fifteen bytes\":{" + Repeat("\"k\":1,", 3) +
         "\"x\":{\"y\":[\"\\n\\u00e9\"]}}," +
         "\"m1\":1,\"m2\":2,\"m3\":3,\"m4\":4,\"m5\":5,\"m6\":6,\"m7\":7," +
         "\"m8\":8,\"m9\":9,\"m1\":10}"},
    {"direct: fractions and exponents",
     "{\"type\":4,\"x\":[1.5,2e3,-0.25,0.0,1E-7,{\"y\":6.02e23}]}"},
    {"-0, 20 digits, a fraction and an exponent",
     "{\"type\":2,\"stage\":1,\"count\":-0,\"total\":5,"
     "\"x\":[1.5,2e3,12345678901234567890,\"text\"],\"y\":{\"z\":null}}"},
    {"-0.0 deeper than a reader's own stack once was",
     "{\"type\":4,\"x\":" + std::string(100, '[') + "-0.0" +
         std::string(100, ']') + "}"},
};

TEST(OutOfMemoryTest, TheReaderThrowsOnBothPaths) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Dom expected;
    ASSERT_TRUE(DomReaderJson::FromString(expected, c.text.c_str(), nullptr));
    const Dom marker("as it was");
    long failures = 0;
    for (long n = 0;; ++n) {
      Dom document = marker;
      std::string error;
      bool accepted = false;
      bool threw = false;
      g_seen = 0;
      g_countdown = n;
      try {
        accepted = DomReaderJson::FromString(document, c.text.c_str(),
                                             c.text.size(), &error);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool none_failed = g_countdown >= 0;
      g_countdown = -1;
      if (n == 0 && g_seen == 0) GTEST_SKIP() << "the allocator is not ours";
      if (threw) {
        ++failures;
        ASSERT_EQ(document, marker) << "allocation " << n;
        continue;
      }
      ASSERT_TRUE(accepted)
          << "refused when allocation " << n << " failed: " << error;
      EXPECT_EQ(document, expected);
      if (none_failed) break;
    }
    EXPECT_GT(failures, 0);
  }
}

TEST(OutOfMemoryTest, FromStringThrowsOnBothPaths) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const WideString text(c.text.begin(), c.text.end());
    RecordingVisitor reference;
    ASSERT_TRUE(Message::fromString(text.c_str(), reference));
    if (!HeapIsWatched()) GTEST_SKIP() << "the allocator is not ours";
    for (long n = 0;; ++n) {
      RecordingVisitor receiver;
      bool delivered = false;
      bool threw = false;
      g_seen = 0;
      g_countdown = n;
      try {
        delivered = Message::fromString(text.c_str(), receiver);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool none_failed = g_countdown >= 0;
      g_countdown = -1;
      if (threw) continue;
      ASSERT_TRUE(delivered)
          << "not delivered when allocation " << n << " failed";
      EXPECT_EQ(receiver.log(), reference.log());
      if (none_failed) break;
    }
  }
}

// An insertion that runs out of memory leaves the container as it was,
// at each point where it allocates: the first block, each new segment, and
// each time an object's index is made or grows (members 9, 17, 33, 65).
TEST(OutOfMemoryTest, AnInsertionIsWholeOrAbsent) {
  for (int size : {0, 4, 8, 16, 32, 36, 64, 100}) {
    SCOPED_TRACE(size);
    Dom object;
    Dom array;
    array.toArray();
    object.toObject();
    for (int i = 0; i < size; ++i) {
      object["key number " + std::to_string(i)] = Dom(i);
      array.append() = Dom(i);
    }
    const Dom object_before = object;
    const Dom array_before = array;
    const std::string key = "key number " + std::to_string(size);
    for (long n = 0;; ++n) {
      bool threw = false;
      g_seen = 0;
      g_countdown = n;
      try {
        object[key] = Dom(size);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool none_failed = g_countdown >= 0;
      g_countdown = -1;
      if (n == 0 && g_seen == 0) GTEST_SKIP() << "the allocator is not ours";
      if (!threw) {
        ASSERT_EQ(object.size(), object_before.size() + 1);
        EXPECT_EQ(object[key].asInt(-1), size);
        for (std::size_t i = 0; i < object.size(); ++i) {
          ASSERT_TRUE(object.has(object.keyAt(i))) << object.keyAt(i);
        }
        break;
      }
      ASSERT_EQ(object, object_before) << "allocation " << n;
      for (std::size_t i = 0; i < object.size(); ++i) {
        ASSERT_TRUE(object.has(object.keyAt(i))) << object.keyAt(i);
      }
      ASSERT_FALSE(object.has(key));
      if (none_failed) break;
    }
    for (long n = 0;; ++n) {
      bool threw = false;
      g_countdown = n;
      try {
        array.append() = Dom(size);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      g_countdown = -1;
      if (!threw) {
        ASSERT_EQ(array.size(), array_before.size() + 1);
        break;
      }
      ASSERT_EQ(array, array_before) << "allocation " << n;
    }
  }
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn
