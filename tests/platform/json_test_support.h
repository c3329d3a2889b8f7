// What the JSON reader's tests and fuzz target share: a lexer handler that
// keeps nothing but a count, and the folder of the JSON parsing corpus.

#ifndef QUARN_TESTS_PLATFORM_JSON_TEST_SUPPORT_H_
#define QUARN_TESTS_PLATFORM_JSON_TEST_SUPPORT_H_

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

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
