// Runs the reader over the third-party JSON parsing corpus: every `y_` file
// is accepted, every `n_` file refused, and every `i_` file (which a reader
// may take either way) gets the answer pinned below. Each accepted `y_`
// document is written by our writer and read back to the same tree.
//
// The corpus folder comes from the environment variable
// TERVANE_CONFORMANCE_DIR when set, else from the path the build recorded.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "tests/platform/json_test_support.h"

namespace quarn {
namespace {

// The `i_` files the reader accepts; it refuses every other one. Numbers
// that underflow read as zero; lone or broken surrogates, invalid UTF-8,
// UTF-16 text, a byte order mark, integers beyond 64 bits and numbers that
// overflow a double are refused.
const std::set<std::string> kAcceptedImplementationDefined = {
    "i_number_double_huge_neg_exp.json",
    "i_number_real_underflow.json",
    "i_structure_500_nested_arrays.json",
};

std::string ReadBinary(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file),
                     std::istreambuf_iterator<char>());
}

TEST(JsonConformanceTest, ParsingCorpus) {
  const std::filesystem::path folder = testutil::JsonCorpusFolder();
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  ASSERT_GT(files.size(), 300u);

  std::set<std::string> accepted_implementation_defined;
  for (const std::filesystem::path& path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const std::string text = ReadBinary(path);
    Dom document;
    std::string error;
    const bool accepted =
        DomReaderJson::FromString(document, text.data(), text.size(), &error);
    switch (name[0]) {
      case 'y': {
        ASSERT_TRUE(accepted) << error;
        std::string written;
        ASSERT_TRUE(DomWriterJson::ToString(written, document, {"\t", "\r\n"}));
        Dom back;
        ASSERT_TRUE(DomReaderJson::FromString(back, written.data(),
                                              written.size(), &error))
            << error << "\n"
            << written;
        EXPECT_EQ(back, document) << written;
        break;
      }
      case 'n':
        EXPECT_FALSE(accepted);
        break;
      case 'i':
        if (accepted) accepted_implementation_defined.insert(name);
        break;
      default:
        ADD_FAILURE() << "unexpected file";
    }
  }
  EXPECT_EQ(accepted_implementation_defined, kAcceptedImplementationDefined);
}

}  // namespace
}  // namespace quarn
