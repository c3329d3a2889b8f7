#include "wire_text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"

namespace tervane_cli {

using quarn::Dom;
using quarn::Tervane::WideChar;
namespace JsonTag = quarn::Tervane::JsonTag;

void EscapeForOneLine(std::string& text) {
  std::string out;
  auto escape = [&out](unsigned code) {
    static const char kDigits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
      out += kDigits[(code >> shift) & 0xF];
  };
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = [&text, i](std::size_t k) {
      return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    std::size_t length = 0;
    unsigned code = 0;
    if (byte < 0x20 || byte == 0x7F) {
      length = 1;
      code = byte;
    } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
      length = 2;  // C1
      code = next(1);
    } else if (byte == 0xD8 && next(1) == 0x9C) {
      length = 2;  // U+061C
      code = 0x061C;
    } else if (byte == 0xE2 && next(1) == 0x80 &&
               ((next(2) >= 0x8E && next(2) <= 0x8F) ||
                (next(2) >= 0xA8 && next(2) <= 0xAE))) {
      length = 3;  // U+200E, U+200F, U+2028 to U+202E
      code = 0x2000 | (next(2) - 0x80);
    } else if (byte == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 &&
               next(2) <= 0xA9) {
      length = 3;  // U+2066 to U+2069
      code = 0x2040 | (next(2) - 0x80);
    }
    if (length == 0) continue;
    out.append(text, copied, i - copied);
    escape(code);
    i += length - 1;
    copied = i + 1;
  }
  if (copied == 0) return;
  out.append(text, copied, std::string::npos);
  text.swap(out);
}

std::string Quote(const std::string& utf8) {
  std::string out;
  if (!quarn::DomWriterJson::ToString(out, Dom(utf8), {"", ""})) {
    return "\"\"";  // not UTF-8: the library's own conversions never give it
  }
  EscapeForOneLine(out);
  return out;
}

const char* EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf8:
      return "UTF-8";
    case Encoding::kUtf16Le:
      return "UTF-16LE";
    case Encoding::kUtf16Be:
      return "UTF-16BE";
  }
  return "?";
}

const char kByteOrderRule[] =
    "UTF-16LE, UTF-16BE or UTF-8: a byte order mark names it; without one, an "
    "ASCII first character (as '{' or white space) followed by a NUL byte "
    "means UTF-16LE, preceded by one UTF-16BE, and anything else UTF-8";

DecodedInput DecodeBytes(const std::string& bytes) {
  DecodedInput input;
  std::size_t start = 0;
  auto at = [&bytes](std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
  };
  if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    input.encoding = Encoding::kUtf8;
    start = 3;
  } else if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
    input.encoding = Encoding::kUtf16Le;
    start = 2;
  } else if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
    input.encoding = Encoding::kUtf16Be;
    start = 2;
  } else if (bytes.size() >= 2 && at(0) != 0 && at(0) < 0x80 && at(1) == 0) {
    input.encoding = Encoding::kUtf16Le;
  } else if (bytes.size() >= 2 && at(0) == 0 && at(1) != 0 && at(1) < 0x80) {
    input.encoding = Encoding::kUtf16Be;
  } else {
    input.encoding = Encoding::kUtf8;
  }

  if (input.encoding == Encoding::kUtf8) {
    input.units =
        quarn::Tervane::ToUtf16(std::string_view(bytes).substr(start));
    return input;
  }
  const std::size_t length = bytes.size() - start;
  input.odd_byte = length % 2 != 0;
  input.units.reserve(length / 2);
  const bool little = input.encoding == Encoding::kUtf16Le;
  for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
    const unsigned low = little ? at(i) : at(i + 1);
    const unsigned high = little ? at(i + 1) : at(i);
    input.units.push_back(static_cast<WideChar>(high << 8 | low));
  }
  return input;
}

namespace {

// Besides JSON whitespace this accepts NUL and U+FEFF, so a byte order mark left between joined
// inputs does not become a text.
bool IsSpace(WideChar c) {
  return c == TERVANE_WIDE(' ') || c == TERVANE_WIDE('\t') ||
         c == TERVANE_WIDE('\r') || c == TERVANE_WIDE('\n') || c == 0 ||
         c == 0xFEFF;
}

}  // namespace

// Each pass starts on a unit that is not a space and consumes at least that one, so the loop ends
// and no returned text is empty. Blank input gives an empty vector.
std::vector<WideString> SplitTexts(const WideString& units) {
  std::vector<WideString> texts;
  const std::size_t n = units.size();
  std::size_t i = 0;
  while (true) {
    while (i < n && IsSpace(units[i])) ++i;
    if (i == n) break;
    const std::size_t start = i;
    if (units[i] == TERVANE_WIDE('{') || units[i] == TERVANE_WIDE('[')) {
      // Both bracket kinds share one count, so this finds where a text ends without checking that
      // the kinds pair up.
      long depth = 0;
      bool in_string = false;
      bool escaped = false;
      for (; i < n; ++i) {
        const WideChar c = units[i];
        if (in_string) {
          // A backslash covers just the next unit: in `"\\"` the second one clears the flag, so
          // the quote after it closes the string.
          if (escaped) {
            escaped = false;
          } else if (c == TERVANE_WIDE('\\')) {
            escaped = true;
          } else if (c == TERVANE_WIDE('"')) {
            in_string = false;
          }
        } else if (c == TERVANE_WIDE('"')) {
          in_string = true;
        } else if (c == TERVANE_WIDE('{') || c == TERVANE_WIDE('[')) {
          ++depth;
        } else if (c == TERVANE_WIDE('}') || c == TERVANE_WIDE(']')) {
          if (--depth == 0) {
            // `break` skips the loop's increment, so step past the closing bracket here to keep it
            // in the text.
            ++i;
            break;
          }
        }
      }
      texts.push_back(units.substr(start, i - start));
    } else {
      // For example, `12 {"a":1}` yields `12` here, and the next pass yields the object.
      while (i < n && units[i] != TERVANE_WIDE('{') &&
             units[i] != TERVANE_WIDE('['))
        ++i;
      std::size_t end = i;
      while (end > start && IsSpace(units[end - 1])) --end;
      texts.push_back(units.substr(start, end - start));
    }
  }
  return texts;
}

namespace {

// Reads and closes a file descriptor the same way on every platform: read(2)
// elsewhere, _read on the binary-mode descriptor on Windows. Either returns
// what is there as soon as anything is, so that a live pipe's bytes arrive
// when they are written, not when a block fills.
#ifdef _WIN32
int ReadSome(int fd, char* buffer, std::size_t size) {
  return _read(fd, buffer, static_cast<unsigned>(size));
}
void CloseInput(int fd) { _close(fd); }
int OpenInput(const std::filesystem::path& path) {
  // Text mode would translate line endings and alter the bytes.
  return _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
}
constexpr int kStandardInput = 0;
#else
// A descriptor left non-blocking by whoever made it (standard input shared
// with such a parent, say) has nothing yet rather than an error: wait for it.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(fd, buffer, size);
    // An interrupted read is returned too; ReadChunks retries it.
    if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return got;
    pollfd ready{fd, POLLIN, 0};
    // Waits without a time limit; a signal just leads back to another read.
    if (poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
  }
}
void CloseInput(int fd) { close(fd); }
int OpenInput(const std::filesystem::path& path) {
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}
constexpr int kStandardInput = STDIN_FILENO;
#endif

}  // namespace

bool ReadChunks(const std::string& path,
                const std::function<bool(std::string_view)>& take,
                std::string* error) {
  const bool from_file = path != "-";
  int fd = kStandardInput;
  if (path.empty()) {
    *error = "cannot open '': the file name is empty";
    return false;
  }
  if (from_file) {
    // The path is UTF-8 (see console.h), which Windows takes for its ANSI
    // code page unless told.
    const std::filesystem::path file_path = std::filesystem::u8path(path);
    std::error_code ignored;
    if (std::filesystem::is_directory(file_path, ignored)) {
      *error = path + " is a directory";
      return false;
    }
    fd = OpenInput(file_path);
    if (fd < 0) {
      *error = "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  std::string chunk(64 * 1024, '\0');
  bool read_failed = false;
  for (;;) {
    const auto got = ReadSome(fd, &chunk[0], chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      read_failed = true;
      *error = "cannot read " +
               (from_file ? path : std::string("standard input")) + ": " +
               std::strerror(errno);
      break;
    }
    if (got == 0 ||
        !take(std::string_view(chunk.data(), static_cast<std::size_t>(got)))) {
      break;
    }
  }
  if (from_file) CloseInput(fd);
  return !read_failed;
}

bool ReadInput(const std::string& path, std::string* bytes,
               std::string* error) {
  std::string all;
  if (!ReadChunks(
          path,
          [&all](std::string_view chunk) {
            all.append(chunk);
            return true;
          },
          error)) {
    return false;
  }
  *bytes = std::move(all);
  return true;
}

}  // namespace tervane_cli
