// Fuzzes the JSON reader, and the writer on everything the reader accepts.
//
// Input: any bytes, taken as UTF-8 JSON text. Checked properties:
// - the length-taking and the NUL-terminated forms of the reader agree;
// - a refused text leaves the document as it was and gives a reason;
// - an accepted document equals its copy, and is written by the writer
//   (which may not refuse it) into text that reads back as an equal tree,
//   both in the message layout and in a compact one.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "quarn/dom.h"

namespace {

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

  quarn::Dom document = marker;
  std::string error;
  const bool accepted =
      quarn::DomReaderJson::FromString(document, text, size, &error);

  // The NUL-terminated form reads the text up to its first NUL byte.
  const std::string terminated(text, size);
  quarn::Dom by_terminator = marker;
  const bool accepted_by_terminator = quarn::DomReaderJson::FromString(
      by_terminator, terminated.c_str(), nullptr);
  if (std::memchr(text, 0, size) == nullptr) {
    TERVANE_FUZZ_CHECK(accepted == accepted_by_terminator);
    if (accepted) TERVANE_FUZZ_CHECK(by_terminator == document);
  } else {
    TERVANE_FUZZ_CHECK(!accepted);
  }

  if (!accepted) {
    TERVANE_FUZZ_CHECK(document == marker);
    TERVANE_FUZZ_CHECK(!error.empty());
    return 0;
  }

  const quarn::Dom copy = document;
  TERVANE_FUZZ_CHECK(copy == document);
  CheckRoundTrip(document, {"\t", "\r\n"});
  CheckRoundTrip(document, {"", ""});
  return 0;
}
