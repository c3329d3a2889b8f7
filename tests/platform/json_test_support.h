// What the JSON reader's tests and fuzz targets share: a lexer handler that
// keeps nothing but a count, one that keeps every string, a reading on a
// chosen path of string decoding, and the folder of the JSON parsing
// corpus.

#ifndef QUARN_TESTS_PLATFORM_JSON_TEST_SUPPORT_H_
#define QUARN_TESTS_PLATFORM_JSON_TEST_SUPPORT_H_

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/platform/json_lexer.h"

namespace quarn {
namespace testutil {

// A handler of the lexer (src/platform/json_lexer.h) that decodes every
// string into a sink it then drops (the last one stays in `text`), and
// counts the values it is told of.
template <typename Unit>
struct CountingHandler {
  using Text = std::basic_string<Unit>;
  void BeginObject() { ++values; }
  void BeginArray() { ++values; }
  void End() {}
  void Key(std::basic_string_view<Unit> /*key*/) {}
  Text* StringSink(bool& /*room_for_rest*/) {
    text.clear();
    return &text;
  }
  void String(bool /*holds_nul*/) { ++values; }
  void Integer(long long /*value*/) { ++values; }
  void Double(double /*value*/) { ++values; }
  void Bool(bool /*value*/) { ++values; }
  void Null() { ++values; }
  Text text;
  std::size_t values = 0;
};

// A handler that keeps every string, each decoded into room for the rest of
// the text (`room_for_rest`) or into room the lexer measures.
template <typename Unit>
struct KeepingHandler : CountingHandler<Unit> {
  using Text = std::basic_string<Unit>;
  explicit KeepingHandler(bool rest) : room_for_rest(rest) {}
  Text* StringSink(bool& rest) {
    rest = room_for_rest;
    strings.emplace_back();
    return &strings.back();
  }
  bool room_for_rest;
  std::vector<Text> strings;
};

// What the lexer made of a text: its verdict, every string, and the
// refusal of a refused text.
template <typename Unit>
struct Reading {
  bool read;
  std::vector<std::basic_string<Unit>> strings;
  std::string expected;
  std::size_t offset;
  bool operator==(const Reading& other) const {
    return read == other.read && strings == other.strings &&
           (read || (expected == other.expected && offset == other.offset));
  }
};

// Reads the `length` units at `text` with UTF-16 strings decoded on `path`.
template <typename Unit>
Reading<Unit> ReadOn(internal::UnescapePath path, const Unit* text,
                     std::size_t length, bool room_for_rest) {
  KeepingHandler<Unit> handler(room_for_rest);
  internal::JsonLexer<Unit> lexer(text, length);
  lexer.TEST_DecodeOn(path);
  const bool read = lexer.Read(handler);
  return {read, std::move(handler.strings), lexer.refusal().expected,
          lexer.refusal().offset};
}

// The block kernels of string decoding this CPU runs.
inline std::vector<internal::UnescapePath> Kernels() {
  std::vector<internal::UnescapePath> paths;
  if (internal::CpuHasSsse3()) paths.push_back(internal::UnescapePath::kSsse3);
  if (internal::CpuHasAvx2()) paths.push_back(internal::UnescapePath::kAvx2);
  return paths;
}

#ifdef TERVANE_CONFORMANCE_DIR
// The JSON parsing corpus: the folder json/ of TERVANE_CONFORMANCE_DIR, from
// the environment when set, else from the path the build recorded.
inline std::filesystem::path JsonCorpusFolder() {
  const char* from_environment = std::getenv("TERVANE_CONFORMANCE_DIR");
  const std::string root = from_environment != nullptr && *from_environment
                               ? from_environment
                               : TERVANE_CONFORMANCE_DIR;
  return std::filesystem::path(root) / "json";
}
#endif

}  // namespace testutil
}  // namespace quarn

#endif  // QUARN_TESTS_PLATFORM_JSON_TEST_SUPPORT_H_
