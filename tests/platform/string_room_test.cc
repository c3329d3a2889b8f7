// Tests of AppendWritten (src/platform/string_room.h): the text ends after
// the units written into the room, whatever the room, the text before it
// and the capacity it had; a room that cannot be had leaves it unchanged.

#include <cstddef>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "quarn/tervane/wide_string.h"
#include "src/platform/string_room.h"

namespace quarn {
namespace internal {
namespace {

template <typename Char>
void ExpectEndsAfterWhatWasWritten() {
  using Text = std::basic_string<Char>;
  struct Case {
    std::size_t before;    // units already in the text
    std::size_t reserved;  // its capacity asked for first
    std::size_t room;
    std::size_t written;
  };
  const Case cases[] = {
      {0, 0, 0, 0},        {0, 0, 5, 5},       {0, 0, 5, 0},
      {3, 0, 5, 2},        {3, 0, 100000, 99}, {20, 0, 100000, 100000},
      {3, 4096, 100, 100}, {3, 4096, 100, 1},  {0, 0, 1 << 20, 1 << 20},
      {40, 40, 1, 1},
  };
  for (const Case& c : cases) {
    Text text(c.before, Char('a'));
    text.reserve(c.reserved);
    const Char* const storage = text.data();
    const bool fits = text.capacity() >= c.before + c.room;
    std::size_t room_seen = 0;
    AppendWritten(text, c.room, [&](Char* first, std::size_t room) noexcept {
      room_seen = room;
      // Every unit of the room can be written.
      for (std::size_t i = 0; i < room; ++i) first[i] = Char('z');
      for (std::size_t i = 0; i < c.written; ++i) first[i] = Char('0' + i % 10);
      return c.written;
    });
    Text expected(c.before, Char('a'));
    for (std::size_t i = 0; i < c.written; ++i) expected += Char('0' + i % 10);
    EXPECT_EQ(room_seen, c.room);
    EXPECT_TRUE(text == expected) << c.before << " + " << c.written;
    EXPECT_EQ(text.c_str()[text.size()], Char(0));
    if (fits) {
      EXPECT_EQ(text.data(), storage) << "moved with room to spare";
    }
  }
}

template <typename Char>
void ExpectRoomThatCannotBeHadLeavesTheTextAsItWas() {
  using Text = std::basic_string<Char>;
  Text text(7, Char('a'));
  bool called = false;
  EXPECT_THROW(AppendWritten(text, text.max_size(),
                             [&](Char*, std::size_t) noexcept {
                               called = true;
                               return std::size_t{0};
                             }),
               std::length_error);
  EXPECT_FALSE(called);
  EXPECT_TRUE(text == Text(7, Char('a')));
}

TEST(StringRoomTest, EndsAfterWhatWasWritten) {
  ExpectEndsAfterWhatWasWritten<char>();
  ExpectEndsAfterWhatWasWritten<Tervane::WideChar>();
}

TEST(StringRoomTest, RoomThatCannotBeHadLeavesTheTextAsItWas) {
  ExpectRoomThatCannotBeHadLeavesTheTextAsItWas<char>();
  ExpectRoomThatCannotBeHadLeavesTheTextAsItWas<Tervane::WideChar>();
}

}  // namespace
}  // namespace internal
}  // namespace quarn
