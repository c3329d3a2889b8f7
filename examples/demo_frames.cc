#include "examples/demo_frames.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"

namespace demo {
namespace {

// Reads up to `size` bytes, stopping early only at the end of the input.
// Returns the count read, or -1 on a read error.
long ReadFull(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, data + done, size - done);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

}  // namespace

bool WriteFrame(int fd, const WideString& text, std::string* error) {
  if (text.size() > kMaxFrameUnits) {
    *error = "text of " + std::to_string(text.size()) +
             " units is longer than a frame allows";
    return false;
  }
  const auto units = static_cast<std::uint32_t>(text.size());
  std::string bytes;
  bytes.reserve(4 + 2 * text.size());
  for (int shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<char>((units >> shift) & 0xFF));
  }
  for (const auto unit : text) {
    const auto value = static_cast<std::uint16_t>(unit);
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      *error = errno == EPIPE
                   ? std::string("the peer has closed the pipe")
                   : std::string("write failed: ") + std::strerror(errno);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

ReadResult ReadFrame(int fd, WideString* text, std::string* error) {
  unsigned char prefix[4];
  const long got = ReadFull(fd, reinterpret_cast<char*>(prefix), 4);
  if (got < 0) {
    *error = std::string("read failed: ") + std::strerror(errno);
    return ReadResult::kError;
  }
  if (got == 0) return ReadResult::kEnd;
  if (got < 4) {
    *error = "truncated frame: the length prefix ends after " +
             std::to_string(got) + " of 4 bytes";
    return ReadResult::kError;
  }
  const std::uint32_t units =
      std::uint32_t{prefix[0]} | std::uint32_t{prefix[1]} << 8 |
      std::uint32_t{prefix[2]} << 16 | std::uint32_t{prefix[3]} << 24;
  if (units > kMaxFrameUnits) {
    *error = "oversized frame: " + std::to_string(units) +
             " units announced, the limit is " + std::to_string(kMaxFrameUnits);
    return ReadResult::kError;
  }
  std::string bytes(2 * std::size_t{units}, '\0');
  const long body = ReadFull(fd, &bytes[0], bytes.size());
  if (body < 0) {
    *error = std::string("read failed: ") + std::strerror(errno);
    return ReadResult::kError;
  }
  if (static_cast<std::size_t>(body) < bytes.size()) {
    *error = "truncated frame: " + std::to_string(units) +
             " units announced, the input ended after " + std::to_string(body) +
             " of " + std::to_string(bytes.size()) + " bytes";
    return ReadResult::kError;
  }
  text->clear();
  text->reserve(units);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const unsigned low = static_cast<unsigned char>(bytes[i]);
    const unsigned high = static_cast<unsigned char>(bytes[i + 1]);
    text->push_back(static_cast<quarn::Tervane::WideChar>(high << 8 | low));
  }
  return ReadResult::kFrame;
}

std::string ToUtf8(const WideString& text) {
  quarn::Dom document;
  quarn::Tervane::MessageMessage(quarn::Tervane::MessageMessage::kInfo, text)
      .to(document);
  return document[quarn::Tervane::JsonTag::kBodyTag].asString("");
}

WideString ToWide(const std::string& utf8) {
  quarn::Dom document;
  document[quarn::Tervane::JsonTag::kSeverityTag] = quarn::Dom(0);
  document[quarn::Tervane::JsonTag::kBodyTag] = quarn::Dom(utf8);
  quarn::Tervane::MessageMessage line;
  (void)line.from(document);  // severity 0 always passes
  return line.Body();
}

}  // namespace demo
