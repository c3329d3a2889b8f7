// Tests of the UTF-16 / UTF-8 converter: the third-party UTF-8 corpora,
// differential runs against ICU's substituting conversions, short
// destinations and NUL units. Every test runs on each path of the converter
// that the CPU runs (scalar, SSE2, SSSE3, AVX2); PathsAgree compares the
// paths with each other on long random texts. Where the target has no ICU
// (the Windows cross build), the plain converter of reference_utf.h stands in
// for it; where it has, every ICU result is checked against that converter
// too.

#include "src/platform/utf_convert.h"
#include "src/platform/utf8_rules.h"

#if TERVANE_TEST_HAVE_ICU
#include <unicode/ustring.h>
#include <unicode/utypes.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "quarn/tervane/wide_string.h"
#include "tests/platform/reference_utf.h"

namespace quarn {
namespace internal {
namespace {

using Tervane::WideChar;
using Tervane::WideString;

// The path the running test converts on: the parameter of the test.
UtfPath g_path = UtfPath::kScalar;

// The converters read from a copy of exactly the text's size, so that a
// read past its end is caught under AddressSanitizer.
std::string ToUtf8(const WideString& text) {
  const std::vector<WideChar> source(text.begin(), text.end());
  std::string out(3 * text.size(), '\0');
  const std::int64_t n = Utf8FromUnicodeOn(g_path, source.data(), source.size(),
                                           out.data(), out.size());
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

WideString ToUtf16(const std::string& text) {
  const std::vector<char> source(text.begin(), text.end());
  WideString out(text.size(), TERVANE_WIDE('\0'));
  const std::int64_t n = Utf8ToUnicodeOn(g_path, source.data(), source.size(),
                                         out.data(), out.size());
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

#if TERVANE_TEST_HAVE_ICU
static_assert(sizeof(UChar) == sizeof(WideChar), "ICU works in UTF-16 units");

const UChar* AsUChar(const WideChar* units) {
  return reinterpret_cast<const UChar*>(units);
}

// ICU's conversions, substituting U+FFFD for ill-formed input.
std::string IcuToUtf8(const WideString& text) {
  std::string out(3 * text.size() + 1, '\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     AsUChar(text.data()), static_cast<int32_t>(text.size()),
                     0xFFFD, nullptr, &error);
  EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
  out.resize(static_cast<std::size_t>(length));
  EXPECT_TRUE(out == testutil::ReferenceToUtf8(text)) << "reference differs";
  return out;
}

WideString IcuToUtf16(const std::string& text) {
  WideString out(text.size() + 1, TERVANE_WIDE('\0'));
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()),
                       static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &error);
  EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
  out.resize(static_cast<std::size_t>(length));
  EXPECT_TRUE(out == testutil::ReferenceToUtf16(text)) << "reference differs";
  return out;
}

// ICU's strict decoding: false for ill-formed UTF-8.
bool IcuStrictToUtf16(const std::string& text, WideString* out) {
  out->assign(text.size() + 1, TERVANE_WIDE('\0'));
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out->data()),
                static_cast<int32_t>(out->size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &error);
  out->resize(U_SUCCESS(error) ? static_cast<std::size_t>(length) : 0);
  WideString reference;
  EXPECT_EQ(static_cast<bool>(U_SUCCESS(error)),
            testutil::ReferenceDecodeUtf8(text, &reference));
  return U_SUCCESS(error);
}

#else
// The same three conversions by the reference converter.
std::string IcuToUtf8(const WideString& text) {
  return testutil::ReferenceToUtf8(text);
}

WideString IcuToUtf16(const std::string& text) {
  return testutil::ReferenceToUtf16(text);
}

bool IcuStrictToUtf16(const std::string& text, WideString* out) {
  out->clear();
  if (testutil::ReferenceDecodeUtf8(text, out)) return true;
  out->clear();
  return false;
}
#endif

bool IsWellFormedUtf16(const WideString& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const WideChar unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

std::string Hex(const WideString& units) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (WideChar unit : units) {
    if (!out.empty()) out += ' ';
    for (int shift = 12; shift >= 0; shift -= 4) {
      out += kDigits[(unit >> shift) & 0xF];
    }
  }
  return out;
}

// Bytes from hex digits; spaces are ignored and "nothing" is empty.
std::string Unhex(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  if (digits == "nothing") return "";
  std::string out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  EXPECT_EQ(digits.size() % 2, 0u) << text;
  return out;
}

std::string ConformanceFile(const std::string& name) {
  const char* from_environment = std::getenv("TERVANE_CONFORMANCE_DIR");
  const std::string folder = from_environment != nullptr && *from_environment
                                 ? from_environment
                                 : TERVANE_CONFORMANCE_DIR;
  std::ifstream file(folder + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << "cannot open " << folder << "/" << name;
  return std::string(std::istreambuf_iterator<char>(file),
                     std::istreambuf_iterator<char>());
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

class UtfConvertTest : public ::testing::TestWithParam<UtfPath> {
 protected:
  void SetUp() override {
    if (!CanRunUtfPath(GetParam())) GTEST_SKIP() << "the CPU lacks this path";
    g_path = GetParam();
  }
};

std::string PathName(const ::testing::TestParamInfo<UtfPath>& info) {
  static const char* const kNames[] = {"Scalar", "Sse2", "Ssse3", "Avx2"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Paths, UtfConvertTest,
                         ::testing::Values(UtfPath::kScalar, UtfPath::kSse2,
                                           UtfPath::kSsse3, UtfPath::kAvx2),
                         PathName);

// Every line of the substitution corpus: valid lines decode unchanged,
// invalid lines give exactly the "replacing" column.
TEST_P(UtfConvertTest, SubstitutionCorpusReplacingColumn) {
  const std::string corpus = ConformanceFile("utf8-substitution/utf8tests.txt");
  int valid = 0;
  int invalid = 0;
  for (const std::string& line : Split(corpus, '\n')) {
    if (line.empty() || line[0] == '#') continue;
    SCOPED_TRACE(line);
    const std::vector<std::string> fields = Split(line, ':');
    ASSERT_GE(fields.size(), 3u);
    const std::string kind = Trim(fields[1]);
    std::string input;
    std::string expected;
    if (kind == "valid") {
      input = expected = fields[2];
      ++valid;
    } else if (kind == "valid hex") {
      input = expected = Unhex(fields[2]);
      ++valid;
    } else {
      ASSERT_EQ(kind, "invalid hex");
      ASSERT_EQ(fields.size(), 5u);
      input = Unhex(fields[2]);
      expected = Unhex(fields[4]);
      ++invalid;
      WideString rejected;
      EXPECT_FALSE(IcuStrictToUtf16(input, &rejected));
    }
    WideString expected_units;
    ASSERT_TRUE(IcuStrictToUtf16(expected, &expected_units));
    EXPECT_EQ(Hex(ToUtf16(input)), Hex(expected_units));
    // ICU substitutes the same way on every line.
    EXPECT_EQ(Hex(IcuToUtf16(input)), Hex(expected_units));
  }
  EXPECT_EQ(valid, 77);
  EXPECT_EQ(invalid, 145);
}

// The decoder stress file: the whole file decodes to well-formed text with
// every line kept, and the correct and boundary lines decode exactly.
TEST_P(UtfConvertTest, StressFileDecodes) {
  const std::string file = ConformanceFile("utf8/UTF-8-test.txt");
  ASSERT_EQ(file.size(), 22835u);
  const WideString whole = ToUtf16(file);
  EXPECT_TRUE(IsWellFormedUtf16(whole));
  EXPECT_EQ(Hex(whole), Hex(IcuToUtf16(file)));
  EXPECT_EQ(std::count(whole.begin(), whole.end(), TERVANE_WIDE('\n')),
            std::count(file.begin(), file.end(), '\n'));
  EXPECT_NE(whole.find(TERVANE_WIDE("\nTHE END")), WideString::npos);

  const WideString r(1, TERVANE_WIDE('\uFFFD'));
  const struct {
    const char* label;
    WideString expected;
  } kLines[] = {
      {"You should see the Greek word",
       TERVANE_WIDE("\u03BA\u1F79\u03C3\u03BC\u03B5")},
      {"2.1.1 ", WideString(1, TERVANE_WIDE('\0'))},
      {"2.1.2 ", TERVANE_WIDE("\u0080")},
      {"2.1.3 ", TERVANE_WIDE("\u0800")},
      {"2.1.4 ", TERVANE_WIDE("\U00010000")},
      {"2.1.5 ", r + r + r + r + r},
      {"2.1.6 ", r + r + r + r + r + r},
      {"2.2.1 ", TERVANE_WIDE("\u007F")},
      {"2.2.2 ", TERVANE_WIDE("\u07FF")},
      {"2.2.3 ", TERVANE_WIDE("\uFFFF")},
      {"2.2.4 ", r + r + r + r},
      {"2.3.1 ", TERVANE_WIDE("\uD7FF")},
      {"2.3.2 ", TERVANE_WIDE("\uE000")},
      {"2.3.3 ", TERVANE_WIDE("\uFFFD")},
      {"2.3.4 ", TERVANE_WIDE("\U0010FFFF")},
      {"2.3.5 ", r + r + r + r},
  };
  for (const auto& line : kLines) {
    SCOPED_TRACE(line.label);
    const std::size_t start = file.find(std::string("\n") + line.label);
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = file.find('\n', start + 1);
    const std::size_t open = file.find('"', start);
    const std::size_t close = file.rfind('"', end);
    ASSERT_LT(open, close);
    const std::string quoted = file.substr(open + 1, close - open - 1);
    EXPECT_EQ(Hex(ToUtf16(quoted)), Hex(line.expected));
  }
}

// Every scalar value, all in one text, converts as ICU converts it, both
// ways; on a mismatch the first differing character is named.
TEST_P(UtfConvertTest, EveryScalarValueMatchesIcu) {
  WideString units;
  for (std::uint32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      units += static_cast<WideChar>(c);
    } else {
      units += static_cast<WideChar>(0xD7C0 + (c >> 10));
      units += static_cast<WideChar>(0xDC00 | (c & 0x3FF));
    }
  }
  const std::string bytes = ToUtf8(units);
  const std::string icu_bytes = IcuToUtf8(units);
  ASSERT_EQ(bytes.size(), icu_bytes.size());
  const auto byte_mismatch =
      std::mismatch(bytes.begin(), bytes.end(), icu_bytes.begin());
  EXPECT_TRUE(byte_mismatch.first == bytes.end())
      << "UTF-8 differs at byte " << (byte_mismatch.first - bytes.begin());

  const WideString back = ToUtf16(icu_bytes);
  ASSERT_EQ(back.size(), units.size());
  const auto unit_mismatch =
      std::mismatch(back.begin(), back.end(), units.begin());
  EXPECT_TRUE(unit_mismatch.first == back.end())
      << "UTF-16 differs at unit " << (unit_mismatch.first - back.begin());
}

// Named surrogate cases with their exact UTF-8.
TEST_P(UtfConvertTest, UnpairedSurrogatesBecomeReplacement) {
  const struct {
    const char* name;
    WideString input;
    std::string expected;
  } kCases[] = {
      {"lone high at start", TERVANE_WIDE("\xD800") TERVANE_WIDE("ab"),
       "EF BF BD 61 62"},
      {"lone high in middle", TERVANE_WIDE("a\xDBFF") TERVANE_WIDE("b"),
       "61 EF BF BD 62"},
      {"lone high at end", TERVANE_WIDE("ab\xD800"), "61 62 EF BF BD"},
      {"lone low at start", TERVANE_WIDE("\xDC00") TERVANE_WIDE("ab"),
       "EF BF BD 61 62"},
      {"lone low in middle", TERVANE_WIDE("a\xDFFF") TERVANE_WIDE("b"),
       "61 EF BF BD 62"},
      {"lone low at end", TERVANE_WIDE("ab\xDC00"), "61 62 EF BF BD"},
      {"reversed pair", TERVANE_WIDE("\xDC00\xD800"), "EF BF BD EF BF BD"},
      {"two highs then low", TERVANE_WIDE("\xD800\xD800\xDC00"),
       "EF BF BD F0 90 80 80"},
      {"pair then low", TERVANE_WIDE("\xDBFF\xDFFF\xDFFF"),
       "F4 8F BF BF EF BF BD"},
      {"high before non-ASCII", TERVANE_WIDE("\xD800\u00E9"), "EF BF BD C3 A9"},
      {"only high", TERVANE_WIDE("\xDBFF"), "EF BF BD"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(Hex(ToUtf8(test.input)), test.expected);
    EXPECT_EQ(Hex(IcuToUtf8(test.input)), test.expected);
  }
}

// Every sequence of up to four units drawn from ASCII, a two-byte
// character and the four edge surrogates: lone highs and lows at every
// place, reversed pairs and pairs next to stray halves.
TEST_P(UtfConvertTest, EverySurrogateCombinationMatchesIcu) {
  const WideChar kAlphabet[] = {
      TERVANE_WIDE('a'), 0x00E9, 0xD800, 0xDBFF, 0xDC00, 0xDFFF};
  constexpr int kSize = 6;
  for (int length = 1; length <= 4; ++length) {
    int combinations = 1;
    for (int i = 0; i < length; ++i) combinations *= kSize;
    for (int n = 0; n < combinations; ++n) {
      WideString input;
      for (int i = 0, rest = n; i < length; ++i, rest /= kSize) {
        input += kAlphabet[rest % kSize];
      }
      SCOPED_TRACE(Hex(input));
      const std::string bytes = ToUtf8(input);
      ASSERT_EQ(Hex(bytes), Hex(IcuToUtf8(input)));
      ASSERT_TRUE(IsWellFormedUtf16(ToUtf16(bytes)));
    }
  }
}

// One unusual character at every offset of a run of ASCII, and of a run of
// three-byte characters, so that it falls in every lane of the block-wise
// paths and at every block edge.
TEST_P(UtfConvertTest, CharacterAtEveryOffsetOfRunMatchesIcu) {
  const WideString kUnits[] = {
      TERVANE_WIDE("\u00E9"),
      TERVANE_WIDE("\u4E2D"),
      TERVANE_WIDE("\U0001F600"),
      TERVANE_WIDE("\xD800"),
      TERVANE_WIDE("\xDC00"),
      TERVANE_WIDE("\u007F"),
      WideString(1, TERVANE_WIDE('\0')),
      TERVANE_WIDE("\u0080"),
      TERVANE_WIDE("\u07FF"),
      TERVANE_WIDE("\u0800"),
      TERVANE_WIDE("\uD7FF"),
      TERVANE_WIDE("\uE000"),
      TERVANE_WIDE("\uFFFF"),
      TERVANE_WIDE("x"),
  };
  const std::string kBytes[] = {
      "\xC3\xA9",
      "\xE4\xB8\xAD",
      "\xF0\x9F\x98\x80",
      "\x80",
      "\xC3",
      "\xF0\x9F",
      "\xED\xA0\x80",
      "\xE0\x9F\xBF",
      "\xE4\xB8",
      "\xFF",
      std::string(1, '\0'),
      "\x7F",
      "\xEF\xBF\xBF",
      "x",
  };
  const WideString kRuns[] = {WideString(72, TERVANE_WIDE('x')),
                              WideString(72, TERVANE_WIDE('\u4E2D'))};
  for (const WideString& run : kRuns) {
    const std::string run_bytes = ToUtf8(run);
    for (std::size_t at = 0; at <= run.size(); ++at) {
      SCOPED_TRACE(Hex(run.substr(0, 1)) + " run, at " + std::to_string(at));
      for (const WideString& unit : kUnits) {
        WideString text = run;
        text.insert(at, unit);
        ASSERT_EQ(Hex(ToUtf8(text)), Hex(IcuToUtf8(text))) << Hex(unit);
      }
      for (const std::string& bytes : kBytes) {
        std::string text = run_bytes;
        text.insert(at * run_bytes.size() / run.size(), bytes);
        ASSERT_EQ(Hex(ToUtf16(text)), Hex(IcuToUtf16(text))) << Hex(bytes);
      }
    }
  }
}

// Random UTF-16 with runs of ASCII and of three-byte characters, other
// characters, pairs and stray surrogates: ICU converts it the same way, and
// the well-formed texts come back unchanged.
TEST_P(UtfConvertTest, RandomUtf16MatchesIcu) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    const bool well_formed = round % 2 == 0;
    WideString text;
    const int pieces = std::uniform_int_distribution<int>(0, 40)(random);
    for (int piece = 0; piece < pieces; ++piece) {
      const std::uint32_t unit = random() & 0xFFFF;
      switch (random() % 7) {
        case 0:
          text.append(random() % 40,
                      static_cast<WideChar>(0x20 + random() % 0x5F));
          break;
        case 1:
          for (int k = static_cast<int>(random() % 40); k > 0; --k) {
            text += static_cast<WideChar>(0x800 + random() % 0xD000);
          }
          break;
        case 2:
          text += static_cast<WideChar>(0x80 + unit % 0x780);
          break;
        case 3:
          text += static_cast<WideChar>(unit);
          if (well_formed && unit >= 0xD800 && unit <= 0xDFFF) text.pop_back();
          break;
        case 4:
          text += static_cast<WideChar>(0xD800 + unit % 0x400);
          text += static_cast<WideChar>(0xDC00 + (unit >> 6) % 0x400);
          break;
        case 5:
          if (!well_formed) {
            text += static_cast<WideChar>(0xD800 + unit % 0x800);
          }
          break;
        default:
          text += static_cast<WideChar>(random() % 0x80);
          break;
      }
    }
    SCOPED_TRACE(Hex(text));
    const std::string bytes = ToUtf8(text);
    ASSERT_EQ(Hex(bytes), Hex(IcuToUtf8(text)));
    if (well_formed) {
      ASSERT_TRUE(IsWellFormedUtf16(text));
      ASSERT_EQ(Hex(ToUtf16(bytes)), Hex(text));
    }
  }
}

// Every sequence of up to four bytes drawn from the edges of each byte class
// of the UTF-8 table (ASCII, continuation ranges, each kind of lead byte,
// bytes that never occur): ICU decodes each the same way.
TEST_P(UtfConvertTest, EveryShortByteSequenceMatchesIcu) {
  const unsigned char kBytes[] = {
      0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
      0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF,
  };
  constexpr int kSize = sizeof kBytes;
  for (int length = 1; length <= 4; ++length) {
    int combinations = 1;
    for (int i = 0; i < length; ++i) combinations *= kSize;
    for (int n = 0; n < combinations; ++n) {
      std::string text;
      for (int i = 0, rest = n; i < length; ++i, rest /= kSize) {
        text += static_cast<char>(kBytes[rest % kSize]);
      }
      const WideString units = ToUtf16(text);
      if (units != IcuToUtf16(text)) {
        ADD_FAILURE() << Hex(text) << " gives " << Hex(units) << ", ICU "
                      << Hex(IcuToUtf16(text));
        return;
      }
    }
  }
}

// Random bytes drawn from every class of the UTF-8 table, well-formed
// characters among them, in random order: ICU decodes them the same way.
TEST_P(UtfConvertTest, RandomUtf8MatchesIcu) {
  const std::vector<std::string> kPieces = {
      "a",
      "Zq",
      std::string(20, 'w'),
      std::string(1, '\0'),
      "\x80",
      "\xBF",
      "\xC0",
      "\xC1",
      "\xC2",
      "\xDF",
      "\xE0",
      "\xE1",
      "\xEC",
      "\xED",
      "\xEE",
      "\xEF",
      "\xF0",
      "\xF1",
      "\xF3",
      "\xF4",
      "\xF5",
      "\xF8",
      "\xFE",
      "\xFF",
      "\x8F",
      "\x90",
      "\x9F",
      "\xA0",
      "\xC3\xA9",
      "\xDF\xBF",
      "\xE0\xA0\x80",
      "\xED\x9F\xBF",
      "\xEF\xBF\xBF",
      "\xE4\xB8\xAD",
      "\xF0\x90\x80\x80",
      "\xF4\x8F\xBF\xBF",
      "\xF0\x9F\x98\x80",
  };
  std::mt19937 random(7);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const int pieces = std::uniform_int_distribution<int>(0, 30)(random);
    for (int piece = 0; piece < pieces; ++piece) {
      if (random() % 8 == 0) {
        text += static_cast<char>(random() & 0xFF);
      } else {
        text += kPieces[random() % kPieces.size()];
      }
    }
    SCOPED_TRACE(Hex(text));
    const WideString units = ToUtf16(text);
    ASSERT_EQ(Hex(units), Hex(IcuToUtf16(text)));
    ASSERT_TRUE(IsWellFormedUtf16(units));
  }
}

// A destination too small for the result gets the longest prefix of whole
// characters that fits, and nothing is written behind it.
TEST_P(UtfConvertTest, ShortDestinationGetsWholeCharacters) {
  const WideString kTexts[] = {
      WideString(40, TERVANE_WIDE('a')),
      TERVANE_WIDE("a\u00E9\u4E2D\U0001F600\xD800z\xDC00"),
      TERVANE_WIDE("\U0010FFFF\U00010000\u0800\u0080"),
      WideString(17, TERVANE_WIDE('b')) + TERVANE_WIDE("\u00E9") +
          WideString(17, TERVANE_WIDE('c')),
  };
  constexpr char kMarker = '\x5A';
  constexpr WideChar kUnitMarker = 0x5A5A;
  for (const WideString& text : kTexts) {
    const std::string full = ToUtf8(text);
    const WideString full_units = ToUtf16(full);
    for (std::size_t size = 0; size <= full.size(); ++size) {
      SCOPED_TRACE(Hex(text) + " into " + std::to_string(size) + " bytes");
      std::size_t whole = size;
      while (whole < full.size() && (full[whole] & 0xC0) == 0x80) --whole;
      std::string buffer(size + 8, kMarker);
      const std::int64_t n =
          ut_utf8_from_unicode(text.data(), text.size(), buffer.data(), size);
      ASSERT_EQ(n, static_cast<std::int64_t>(whole));
      EXPECT_EQ(buffer.substr(0, whole), full.substr(0, whole));
      EXPECT_EQ(buffer.substr(whole), std::string(size + 8 - whole, kMarker));
    }
    for (std::size_t size = 0; size <= full_units.size(); ++size) {
      SCOPED_TRACE(Hex(full) + " into " + std::to_string(size) + " units");
      std::size_t whole = size;
      if (whole < full_units.size() && full_units[whole] >= 0xDC00 &&
          full_units[whole] <= 0xDFFF) {
        --whole;
      }
      WideString buffer(size + 8, kUnitMarker);
      const std::int64_t n =
          ut_utf8_to_unicode(full.data(), full.size(), buffer.data(), size);
      ASSERT_EQ(n, static_cast<std::int64_t>(whole));
      EXPECT_EQ(buffer.substr(0, whole), full_units.substr(0, whole));
      EXPECT_EQ(buffer.substr(whole),
                WideString(size + 8 - whole, kUnitMarker));
    }
  }
}

// NUL units and bytes are characters like any other, counted in the result;
// a generous destination is not written past the result either.
TEST_P(UtfConvertTest, NulConvertsLikeAnyCharacter) {
  WideString units(20, TERVANE_WIDE('n'));
  units[0] = units[9] = units[19] = TERVANE_WIDE('\0');
  units += TERVANE_WIDE("\u00E9");
  units += WideString(1, TERVANE_WIDE('\0'));
  std::string expected(20, 'n');
  expected[0] = expected[9] = expected[19] = '\0';
  expected += "\xC3\xA9";
  expected += std::string(1, '\0');

  std::string bytes(100, 'X');
  ASSERT_EQ(ut_utf8_from_unicode(units.data(), units.size(), bytes.data(),
                                 bytes.size()),
            23);
  EXPECT_EQ(Hex(bytes.substr(0, 23)), Hex(expected));
  EXPECT_EQ(bytes.substr(23), std::string(77, 'X'));

  WideString back(100, TERVANE_WIDE('X'));
  ASSERT_EQ(ut_utf8_to_unicode(expected.data(), expected.size(), back.data(),
                               back.size()),
            22);
  EXPECT_EQ(Hex(back.substr(0, 22)), Hex(units));
  EXPECT_EQ(back.substr(22), WideString(78, TERVANE_WIDE('X')));
}

TEST_P(UtfConvertTest, EmptyOrNullConvertsNothing) {
  char bytes[4] = {'X', 'X', 'X', 'X'};
  WideChar units[4] = {TERVANE_WIDE('X'), TERVANE_WIDE('X'), TERVANE_WIDE('X'),
                       TERVANE_WIDE('X')};
  const WideChar* no_units = nullptr;
  EXPECT_EQ(ut_utf8_from_unicode(TERVANE_WIDE("ab"), 0, bytes, 4), 0);
  EXPECT_EQ(ut_utf8_from_unicode(no_units, 2, bytes, 4), 0);
  EXPECT_EQ(ut_utf8_from_unicode(TERVANE_WIDE("ab"), 2, nullptr, 4), 0);
  EXPECT_EQ(ut_utf8_to_unicode("ab", 0, units, 4), 0);
  EXPECT_EQ(ut_utf8_to_unicode(nullptr, 2, units, 4), 0);
  EXPECT_EQ(ut_utf8_to_unicode("ab", 2, nullptr, 4), 0);
  EXPECT_EQ(std::string(bytes, 4), "XXXX");
  EXPECT_EQ(WideString(units, 4), TERVANE_WIDE("XXXX"));
}

// The count of a text's UTF-8 bytes is the length of its conversion, and
// the conversion into room of exactly that length (which AddressSanitizer
// watches to its last byte) writes `bytes` and nothing past them.
// Both read from a copy of exactly the text's size.
void ExpectExactUtf8(const WideString& text, const std::string& bytes) {
  const std::vector<WideChar> source(text.begin(), text.end());
  ASSERT_EQ(Utf8Length(source.data(), source.size()), bytes.size())
      << Hex(text);
  std::vector<char> exact(bytes.size() + (bytes.empty() ? 1 : 0), '\x55');
  Utf8FromUnicodeExact(source.data(), source.size(), exact.data());
  ASSERT_EQ(Hex(std::string(exact.data(), bytes.size())), Hex(bytes));
  // Into room counted as for well-formed text (in a buffer that
  // AddressSanitizer watches to its last byte), the prefix up to the first
  // unpaired surrogate converts as the whole text does, and the count is
  // exact when there is none.
  const std::uint64_t counted =
      Utf8LengthIfWellFormed(source.data(), source.size());
  std::vector<char> room(counted + (counted == 0 ? 1 : 0), '\x55');
  const UtfProgress done = Utf8FromUnicodeWellFormedPrefix(
      source.data(), source.size(), room.data());
  ASSERT_EQ(done.read, Utf16WellFormedPrefix(source.data(), source.size()))
      << Hex(text);
  ASSERT_EQ(Hex(std::string(room.data(), done.written)),
            Hex(bytes.substr(0, done.written)));
  if (done.read == source.size()) {
    ASSERT_EQ(counted, bytes.size());
    ASSERT_EQ(done.written, bytes.size());
  } else {
    ASSERT_LT(counted, bytes.size());
  }
}

// Around the edges of the count's blocks (32 units) and of the converter's
// (8 and 16), a pair, a lone or a reversed surrogate at every offset of texts
// of every width: the count and the exact conversion follow the plain one.
TEST(UtfConvertChecksTest, Utf8LengthAtEveryOffset) {
  const WideChar kBackgrounds[] = {'a', 0xE9, 0x4E00};
  const WideString kPieces[] = {
      {WideChar{0xD83D}, WideChar{0xDE00}},  // a pair
      {WideChar{0xD83D}},                    // a lone high surrogate
      {WideChar{0xDE00}},                    // a lone low surrogate
      {WideChar{0xDE00}, WideChar{0xD83D}},  // a reversed pair
  };
  for (const WideChar background : kBackgrounds) {
    for (const WideString& piece : kPieces) {
      for (std::size_t at = 0; at < 140; ++at) {
        WideString text(140, background);
        text.replace(at, piece.size(), piece);
        text.resize(140);
        SCOPED_TRACE(at);
        ExpectExactUtf8(text, ToUtf8(text));
      }
    }
  }
}

// Long random texts in every mixture of widths (ASCII, two- and three-byte
// characters, pairs, unpaired surrogates; in UTF-8 also bytes flipped at
// random), converted on every path the CPU runs: each gives the scalar
// path's result, and the UTF-16 results match ICU's.
TEST(UtfConvertPathsTest, PathsAgree) {
  const UtfPath kPaths[] = {UtfPath::kSse2, UtfPath::kSsse3, UtfPath::kAvx2};
  std::mt19937 random(1612);
  const auto pick = [&random](std::uint32_t lowest, std::uint32_t highest) {
    return static_cast<WideChar>(lowest + random() % (highest - lowest + 1));
  };
  const auto encode = [](UtfPath path, const WideString& text) {
    std::string out(3 * text.size(), '\0');
    const std::int64_t n = Utf8FromUnicodeOn(path, text.data(), text.size(),
                                             out.data(), out.size());
    out.resize(static_cast<std::size_t>(n));
    return out;
  };
  const auto decode = [](UtfPath path, const std::string& text) {
    WideString out(text.size(), WideChar{0});
    const std::int64_t n =
        Utf8ToUnicodeOn(path, text.data(), text.size(), out.data(), out.size());
    out.resize(static_cast<std::size_t>(n));
    return out;
  };
  for (int round = 0; round < 4000; ++round) {
    // Each text favours a few kinds of piece, so that long runs of one
    // width and dense mixtures both occur.
    const unsigned kinds = 1 + random() % 63;
    const std::size_t length = random() % 700;
    WideString text;
    while (text.size() < length) {
      const int kind = static_cast<int>(random() % 6);
      if ((kinds >> kind & 1) == 0) continue;
      switch (kind) {
        case 0:
          text += pick(0, 0x7F);
          break;
        case 1:
          text += pick(0x80, 0x7FF);
          break;
        case 2:
          text +=
              random() % 2 == 0 ? pick(0x800, 0xD7FF) : pick(0xE000, 0xFFFF);
          break;
        case 3:
        case 4:
          text += pick(0xD800, 0xDBFF);
          text += pick(0xDC00, 0xDFFF);
          break;
        default:
          if (random() % 8 == 0) text += pick(0xD800, 0xDFFF);
          break;
      }
    }
    std::string bytes = encode(UtfPath::kScalar, text);
    SCOPED_TRACE(Hex(text));
    for (UtfPath path : kPaths) {
      if (!CanRunUtfPath(path)) continue;
      SCOPED_TRACE(static_cast<int>(path));
      ASSERT_EQ(encode(path, text), bytes);
    }
    ExpectExactUtf8(text, bytes);
    if (round % 2 == 1 && !bytes.empty()) {
      for (int flips = static_cast<int>(random() % 4); flips >= 0; --flips) {
        bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
      }
    }
    const WideString units = decode(UtfPath::kScalar, bytes);
    ASSERT_EQ(Hex(units), Hex(IcuToUtf16(bytes))) << Hex(bytes);
    for (UtfPath path : kPaths) {
      if (!CanRunUtfPath(path)) continue;
      SCOPED_TRACE(static_cast<int>(path));
      ASSERT_EQ(Hex(decode(path, bytes)), Hex(units)) << Hex(bytes);
      // Into room for exactly its units (a buffer that AddressSanitizer
      // watches to its last unit), nothing is written past them, and the
      // whole text is read.
      std::vector<WideChar> exact(units.size() + (units.empty() ? 1 : 0));
      const UtfProgress done = Utf8ToUnicodePrefixOn(
          path, bytes.data(), bytes.size(), exact.data(), units.size());
      ASSERT_EQ(done.read, bytes.size()) << Hex(bytes);
      ASSERT_EQ(Hex(WideString(exact.data(), done.written)), Hex(units));
    }
    // The counts and the checks follow the conversion's own rules.
    ASSERT_EQ(Utf16Length(bytes.data(), bytes.size()), units.size());
    WideString strict;
    const bool well_formed = IcuStrictToUtf16(bytes, &strict);
    ASSERT_EQ(FindIllFormedUtf8(bytes.data(), bytes.data() + bytes.size()) ==
                  bytes.data() + bytes.size(),
              well_formed)
        << Hex(bytes);
    if (well_formed) {
      ASSERT_EQ(Utf16LengthIfWellFormed(bytes.data(), bytes.size()),
                units.size());
    }
    ASSERT_EQ(Utf16WellFormedPrefix(text.data(), text.size()) == text.size(),
              IsWellFormedUtf16(text));
  }
}

// The longest well-formed prefix ends where the first replacement starts,
// and the exact length counts every replacement, also where the count for
// well-formed text goes wrong: a stray continuation byte makes a unit it
// does not count, a lead of F0..FF that starts no character one unit, not
// two.
TEST(UtfConvertChecksTest, PrefixesAndLengthsOfIllFormedText) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t prefix;   // well-formed bytes before the first subpart
    std::uint64_t units;    // what conversion writes
    std::uint64_t counted;  // Utf16LengthIfWellFormed
  };
  const std::string run(70, 'a');  // long enough for every block path
  const Case kCases[] = {
      {"well-formed", run + "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", 79, 74, 74},
      {"stray continuation", run + "\x80\x80", 70, 72, 70},
      {"lone lead F0", run + "\xF0", 70, 71, 72},
      {"F5 starts nothing", "\xF5" + run, 0, 71, 72},
      {"truncated four bytes", run + "\xF0\x9F\x98" + run, 70, 141, 142},
      {"overlong", "\xC0\xAF" + run, 0, 72, 71},
      {"encoded surrogate", run + "\xED\xA0\x80", 70, 73, 71},
      {"above U+10FFFF", run + "\xF4\x90\x80\x80", 70, 74, 72},
      // Four bytes or more with no lead of four in the block: a character
      // of three and a continuation byte of its own.
      {"CJK and a stray continuation", run + "\xE4\xB8\xAD\x80" + run, 73, 142,
       141},
      {"U+0800 and a stray continuation", run + "\xE0\xA0\x80\x80" + run, 73,
       142, 141},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        static_cast<std::uint64_t>(
            FindIllFormedUtf8(c.bytes.data(), c.bytes.data() + c.bytes.size()) -
            c.bytes.data()),
        c.prefix);
    EXPECT_EQ(Utf16Length(c.bytes.data(), c.bytes.size()), c.units);
    EXPECT_EQ(Utf16LengthIfWellFormed(c.bytes.data(), c.bytes.size()),
              c.counted);
    WideString out(c.bytes.size(), WideChar{0});
    EXPECT_EQ(static_cast<std::uint64_t>(ut_utf8_to_unicode(
                  c.bytes.data(), c.bytes.size(), out.data(), out.size())),
              c.units);
  }
}

TEST(UtfConvertChecksTest, Utf16PrefixEndsAtTheFirstUnpairedSurrogate) {
  struct Case {
    const char* name;
    WideString units;
    std::uint64_t prefix;
  };
  const Case kCases[] = {
      {"pair", TERVANE_WIDE("a\U0001F600b"), 4},
      {"lone high at the end",
       WideString(TERVANE_WIDE("ab")) + WideChar(0xD800), 2},
      {"lone low",
       WideString(TERVANE_WIDE("a")) + WideChar(0xDC00) + TERVANE_WIDE("b"), 1},
      {"reversed pair", WideString(1, WideChar(0xDC00)) + WideChar(0xD800), 0},
      {"two highs",
       WideString(TERVANE_WIDE("x")) + WideChar(0xDBFF) + WideChar(0xDBFF) +
           WideChar(0xDC00),
       1},
      // Long enough for steps of 8 units: a pair across steps, and the
      // first unpaired surrogate after them, or first of all.
      {"a high after pairs and a letter",
       WideString(TERVANE_WIDE("a\U0001F600\U0001F600\U0001F600\U0001F600"
                               "\U0001F600\U0001F600\U0001F600\U0001F600")) +
           WideChar(0xD800) + TERVANE_WIDE("bcdefghijk"),
       17},
      {"a low first in a long text",
       WideChar(0xDC00) + WideString(TERVANE_WIDE("abcdefghijklmnop")), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16WellFormedPrefix(c.units.data(), c.units.size()), c.prefix);
  }
}

}  // namespace
}  // namespace internal
}  // namespace quarn
