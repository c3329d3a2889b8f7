// The frame codec: a 12-byte header ("TVF1", then the text's byte count as
// unsigned 64-bit little-endian) followed by the text's UTF-16 units, low
// byte first. The format and its limits are described in
// include/quarn/tervane/frame.h and docs/protocol.md.

#include "quarn/tervane/frame.h"

#include <algorithm>
#include <utility>

#include "src/channel/frame_format.h"

namespace quarn {
namespace Tervane {

namespace {

using internal::kFrameMarker;
using internal::kFrameMarkerSize;

std::string Hex(unsigned value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "0x";
  out += kDigits[(value >> 4) & 0xF];
  out += kDigits[value & 0xF];
  return out;
}

std::string At(std::uint64_t offset) {
  return " at byte " + std::to_string(offset);
}

// Makes room in `text` for `units` in all. The first block holds what has
// arrived; later growth is geometric so that feeding a frame a byte at a
// time stays linear, but never past `cap`, the units the frame announced,
// unless `units` itself is more.
void Reserve(WideString& text, std::size_t units, std::size_t cap) {
  const std::size_t current = text.capacity();
  if (units <= current) return;
  const bool inside = current <= WideString().capacity();
  const std::size_t doubled =
      inside ? 0 : (current > cap / 2 ? cap : 2 * current);
  const std::size_t wanted = std::max(units, doubled);
  if (inside || wanted / 2 >= current) {
    text.reserve(wanted);
    return;
  }
  // Some implementations grow a string to at least twice its capacity
  // whatever was asked; a fresh string takes the size asked for.
  WideString grown;
  grown.reserve(wanted);
  grown.append(text);
  text.swap(grown);
}

// The units of storage `text` holds outside itself: none while its
// capacity is the one an empty string has inside the object.
std::uint64_t StoredUnits(const WideString& text) {
  const std::size_t inside = WideString().capacity();
  return text.capacity() > inside ? text.capacity() : 0;
}

}  // namespace

void AppendFrame(WideStringView text, std::string& out) {
  // A text of n units already takes 2n bytes of memory, so 2n + 12 cannot
  // overflow a size.
  const std::uint64_t bytes = 2 * std::uint64_t{text.size()};
  const std::size_t start = out.size();
  out.resize(start + kFrameHeaderSize + 2 * text.size());
  char* p = &out[start];
  for (std::size_t i = 0; i < kFrameMarkerSize; ++i) *p++ = kFrameMarker[i];
  for (int shift = 0; shift < 64; shift += 8) {
    *p++ = static_cast<char>((bytes >> shift) & 0xFF);
  }
  for (const WideChar unit : text) {
    const auto value = static_cast<std::uint16_t>(unit);
    *p++ = static_cast<char>(value & 0xFF);
    *p++ = static_cast<char>(value >> 8);
  }
}

FrameDecoder::FrameDecoder(std::uint64_t max_frame_bytes) noexcept
    : max_frame_bytes_(max_frame_bytes) {}
FrameDecoder::FrameDecoder(const FrameDecoder& other) = default;
FrameDecoder::FrameDecoder(FrameDecoder&& other) noexcept = default;
FrameDecoder& FrameDecoder::operator=(const FrameDecoder& other) = default;
FrameDecoder& FrameDecoder::operator=(FrameDecoder&& other) noexcept = default;
FrameDecoder::~FrameDecoder() = default;

std::uint64_t FrameDecoder::HeldBytes() const noexcept {
  return ready_bytes_ + 2 * StoredUnits(text_);
}

void FrameDecoder::Fail(FrameError::Kind kind, bool can_go_on,
                        std::uint64_t announced, std::string reason) {
  failed_ = failed_ || !can_go_on;
  Ready item{true, WideString(), FrameError(), 0};
  item.error.kind = kind;
  item.error.can_go_on = can_go_on;
  item.error.offset = frame_start_;
  item.error.announced = announced;
  item.error.reason = std::move(reason);
  ready_.push_back(std::move(item));
}

// Stops the decoder when an exception (memory running out) leaves Feed or
// Finish: its place in the stream is lost, and what was queued before stays
// available.
class FrameDecoder::StopOnThrow {
 public:
  explicit StopOnThrow(FrameDecoder& decoder) : decoder_(decoder) {}
  StopOnThrow(const StopOnThrow&) = delete;
  StopOnThrow& operator=(const StopOnThrow&) = delete;
  ~StopOnThrow() {
    if (!done_) {
      decoder_.state_ = State::kStopped;
      decoder_.failed_ = true;
    }
  }
  void Done() { done_ = true; }

 private:
  FrameDecoder& decoder_;
  bool done_ = false;
};

bool FrameDecoder::Feed(std::string_view bytes) {
  if (state_ == State::kStopped) return false;
  StopOnThrow guard(*this);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  while (size > 0 && state_ != State::kStopped) {
    std::size_t used = 0;
    switch (state_) {
      case State::kHeader:
        used = ReadHeader(data, size);
        break;
      case State::kText:
        used = ReadText(data, size);
        break;
      case State::kSkip:
        used = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size));
        left_ -= used;
        position_ += used;
        if (left_ == 0) state_ = State::kHeader;
        break;
      case State::kStopped:
        break;
    }
    data += used;
    size -= used;
  }
  guard.Done();
  return true;
}

std::size_t FrameDecoder::ReadHeader(const unsigned char* data,
                                     std::size_t size) {
  if (header_size_ == 0) frame_start_ = position_;
  std::size_t used = 0;
  while (used < size && header_size_ < kFrameHeaderSize) {
    const unsigned char byte = data[used];
    if (header_size_ < kFrameMarkerSize &&
        byte != static_cast<unsigned char>(kFrameMarker[header_size_])) {
      Fail(FrameError::kBadHeader, false, 0,
           "bad frame header" + At(frame_start_) + ": byte " +
               std::to_string(header_size_) + " is " + Hex(byte) +
               " where a frame has " +
               Hex(static_cast<unsigned char>(kFrameMarker[header_size_])) +
               " (a frame starts with \"TVF1\")");
      state_ = State::kStopped;
      position_ += used;
      return used;
    }
    header_[header_size_++] = byte;
    ++used;
  }
  position_ += used;
  if (header_size_ < kFrameHeaderSize) return used;

  header_size_ = 0;
  announced_ = internal::LoadLittleEndian64(header_ + kFrameMarkerSize);
  if (announced_ > max_frame_bytes_) {
    Fail(FrameError::kOversized, true, announced_,
         "oversized frame" + At(frame_start_) + ": " +
             std::to_string(announced_) + " bytes announced, the limit is " +
             std::to_string(max_frame_bytes_));
    left_ = announced_;
    state_ = left_ == 0 ? State::kHeader : State::kSkip;
    return used;
  }
  if (announced_ % 2 != 0) {
    Fail(FrameError::kOddLength, true, announced_,
         "bad frame" + At(frame_start_) + ": " + std::to_string(announced_) +
             " bytes announced, an odd count, which cannot hold UTF-16 "
             "units");
    left_ = announced_;
    state_ = State::kSkip;
    return used;
  }
  left_ = announced_;
  odd_byte_ = false;
  text_.clear();
  state_ = State::kText;
  if (left_ == 0) (void)ReadText(data, 0);  // an empty text is whole at once
  return used;
}

std::size_t FrameDecoder::ReadText(const unsigned char* data,
                                   std::size_t size) {
  const auto used =
      static_cast<std::size_t>(std::min<std::uint64_t>(left_, size));
  if (used > 0) {
    // The limit is below the largest size whenever a string could hold it,
    // so the count fits; a frame the platform cannot hold throws on reserve.
    const auto cap = static_cast<std::size_t>(
        std::min<std::uint64_t>(announced_ / 2, text_.max_size()));
    const std::size_t units = text_.size() + (used + (odd_byte_ ? 1 : 0)) / 2;
    Reserve(text_, units, cap);
    std::size_t i = 0;
    if (odd_byte_) {
      text_.push_back(static_cast<WideChar>(data[0] << 8 | low_byte_));
      odd_byte_ = false;
      i = 1;
    }
    for (; i + 1 < used; i += 2) {
      text_.push_back(static_cast<WideChar>(data[i + 1] << 8 | data[i]));
    }
    if (i < used) {
      low_byte_ = data[i];
      odd_byte_ = true;
    }
    left_ -= used;
    position_ += used;
  }
  if (left_ == 0) {
    const std::uint64_t stored = 2 * StoredUnits(text_);
    ready_.push_back(Ready{false, std::move(text_), FrameError(), stored});
    ready_bytes_ += stored;
    WideString().swap(text_);
    state_ = State::kHeader;
  }
  return used;
}

bool FrameDecoder::Finish() {
  if (state_ == State::kStopped) return !failed_;
  StopOnThrow guard(*this);
  bool clean = true;
  if (state_ == State::kHeader && header_size_ > 0) {
    Fail(FrameError::kTruncated, false, 0,
         "truncated frame" + At(frame_start_) + ": the stream ended after " +
             std::to_string(header_size_) + " of " +
             std::to_string(kFrameHeaderSize) + " header bytes");
    clean = false;
  } else if (state_ == State::kText || state_ == State::kSkip) {
    Fail(FrameError::kTruncated, false, announced_,
         "truncated frame" + At(frame_start_) + ": " +
             std::to_string(announced_) +
             " bytes announced, the stream ended after " +
             std::to_string(announced_ - left_));
    clean = false;
  }
  state_ = State::kStopped;
  WideString().swap(text_);
  header_size_ = 0;
  guard.Done();
  return clean;
}

FrameDecoder::Result FrameDecoder::Next(WideString& text) {
  if (taken_ == ready_.size()) {
    return error_.kind != FrameError::kNone && !error_.can_go_on ? kError
                                                                 : kNeedMore;
  }
  Ready& item = ready_[taken_++];
  Result result = kText;
  if (item.is_error) {
    error_ = std::move(item.error);
    result = kError;
  } else {
    ready_bytes_ -= item.stored_bytes;
    text.swap(item.text);
    WideString().swap(item.text);  // releases the caller's old text
  }
  // Taken items are empty shells; drop them once they are most of the queue.
  if (taken_ == ready_.size() || (result == kError && !error_.can_go_on)) {
    ready_.clear();
    taken_ = 0;
  } else if (taken_ > ready_.size() / 2) {
    ready_.erase(ready_.begin(),
                 ready_.begin() + static_cast<std::ptrdiff_t>(taken_));
    taken_ = 0;
  }
  return result;
}

}  // namespace Tervane
}  // namespace quarn
