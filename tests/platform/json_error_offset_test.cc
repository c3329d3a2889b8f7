// Tests of the scan that places a JSON reader failure: where it stops on
// each kind of fault, and that it refuses exactly what the reader refuses,
// on hand-written texts and on the whole third-party parsing corpus.

#include "src/platform/json_error_offset.h"

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"

namespace quarn {
namespace internal {
namespace {

// Scan folds the two results of FindJsonError, its verdict and its offset, into one number, and
// ReaderAccepts gives the reader's verdict on the same bytes. The table test pins both for each
// text, while the corpus test compares verdicts and only bounds the offset. kAccepted is the
// largest size_t, so it cannot be taken for a real position, not even for the text's length, which
// is a valid answer when a text ends too early.
constexpr std::size_t kAccepted = static_cast<std::size_t>(-1);

// The scan's answer: kAccepted, or the offset of the failure.
std::size_t Scan(const std::string& text) {
  // A start value that shows whether the scan wrote to the offset: on an accepted text it must
  // still be there.
  std::size_t offset = 12345;
  if (!FindJsonError(text.data(), text.size(), &offset)) {
    EXPECT_EQ(offset, 12345u) << "an accepted text changed the offset";
    return kAccepted;
  }
  return offset;
}

// Passes the length, so a text with a NUL byte reaches the reader whole.
bool ReaderAccepts(const std::string& text) {
  Dom document;
  return DomReaderJson::FromString(document, text.data(), text.size(), nullptr);
}

// With an empty inner text the innermost array is empty: Nested(2, "") is [[]].
std::string Nested(std::size_t levels, const std::string& inner) {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(JsonErrorOffsetTest, StopsWhereTheTextStopsBeingJson) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t offset;
  };
  // Most offsets name the first byte that cannot continue the text, or the length when it ends
  // early: the 8 bytes of {"type": give 8. Some faults point back to where their token starts: a
  // number out of range to its first byte, a bad escape to its backslash, ill-formed UTF-8 to the
  // first byte of its sequence. A value inside 1024 arrays is one level too deep, and as the
  // brackets fill bytes 0 to 1023, it fails at 1024.
  const std::vector<Case> cases = {
      {"object", R"({"type": 4, "a": [1, -2.5e3, true, null, "x"]})",
       kAccepted},
      {"scalar with whitespace", " \t\r\n7 ", kAccepted},
      {"empty", "", 0},
      {"whitespace only", "  ", 2},
      {"word", "hello", 0},
      {"ends inside an object", R"({"type":)", 8},
      {"ends inside a string", R"({"ty)", 4},
      {"trailing comma in an object", R"({"type":1,})", 10},
      {"trailing comma in an array", "[1,]", 3},
      {"missing colon", R"({"type" 1})", 8},
      {"key not a string", "{type:1}", 1},
      {"second value", R"({"type":1} x)", 11},
      {"closer of the other kind", "[1}", 2},
      {"leading zero", "[01]", 2},
      {"lone minus", "-", 1},
      {"fraction without digits", "1.", 2},
      {"fraction first", ".5", 0},
      {"exponent without digits", "1e+", 3},
      {"letters after a number", "[12ab]", 3},
      {"broken literal", "[tru]", 4},
      {"control byte in a string", "[\"a\tb\"]", 3},
      {"unknown escape", R"(["ab\x"])", 4},
      {"short unicode escape", R"(["\u12"])", 2},
      {"lone high surrogate escape", R"(["\ud800"])", 2},
      {"lone low surrogate escape", R"(["\udc00"])", 2},
      {"high surrogate escape before a letter", R"(["\ud800\u0041"])", 2},
      {"surrogate pair escape", R"(["\ud83d\ude00"])", kAccepted},
      {"NUL escape", R"(["\u0000"])", kAccepted},
      {"smallest integer", "-9223372036854775808", kAccepted},
      {"below the smallest integer", "[-9223372036854775809]", 1},
      {"largest unsigned integer", "18446744073709551615", kAccepted},
      {"beyond 64 bits", "[1, 18446744073709551616]", 4},
      {"largest double", "1.7976931348623157e308", kAccepted},
      {"double overflow", "[0, 1e400]", 4},
      {"negative double overflow", "-1.8e308", 0},
      {"underflow becomes zero", "[1e-400, 0.000001e-330]", kAccepted},
      {"long mantissa", "1" + std::string(300, '0') + ".0", kAccepted},
      {"NUL byte", std::string("[1, \0]", 6), 4},
      {"ill-formed UTF-8", "[\"ab\xC0\x80\"]", 4},
      {"UTF-8 truncated at the end", "[\"\xE2\x82", 2},
      {"encoded surrogate", "[\"\xED\xA0\x80\"]", 2},
      {"well-formed UTF-8", "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]",
       kAccepted},
      {"1024 empty levels", Nested(1024, ""), kAccepted},
      {"1024 levels around a value", Nested(1024, "1"), 1024},
      {"1025 levels", Nested(1025, ""), 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Scan(c.text), c.offset);
    // Holds the table itself to the reader, so an offset cannot be pinned for a text the reader
    // accepts.
    EXPECT_EQ(ReaderAccepts(c.text), c.offset == kAccepted);
  }
}

TEST(JsonErrorOffsetTest, NoTextFailsAtTheStart) {
  // Starts at 9 so that the expected 0 must have been written by the call.
  std::size_t offset = 9;
  EXPECT_TRUE(FindJsonError(nullptr, 0, &offset));
  EXPECT_EQ(offset, 0u);
}

std::filesystem::path CorpusFolder() {
  const char* from_environment = std::getenv("TERVANE_CONFORMANCE_DIR");
  // An empty variable counts as unset and falls back to the macro of the same name.
  const std::string root = from_environment != nullptr && *from_environment
                               ? from_environment
                               : TERVANE_CONFORMANCE_DIR;
  return std::filesystem::path(root) / "json";
}

TEST(JsonErrorOffsetTest, RefusesExactlyWhatTheReaderRefusesInTheCorpus) {
  const std::filesystem::path folder = CorpusFolder();
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    // Binary mode keeps line ends as they are, since offsets count bytes.
    std::ifstream file(entry.path(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const std::size_t offset = Scan(text);
    EXPECT_EQ(offset == kAccepted, ReaderAccepts(text));
    if (offset != kAccepted) {
      EXPECT_LE(offset, text.size());
    }
  }
  // Without this a folder with no JSON files would pass with nothing compared.
  EXPECT_GT(files, 300u);
}

}  // namespace
}  // namespace internal
}  // namespace quarn
