// The frame codec: a 12-byte header ("TVF1", then the text's byte count as
// unsigned 64-bit little-endian) followed by the text's UTF-16 units, low
// byte first. The format and its limits are described in
// include/quarn/tervane/frame.h and docs/protocol.md.

#include "quarn/tervane/frame.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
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

// The heap bytes `text` holds, its terminator included: none while its
// capacity is the one an empty string has inside the object.
template <typename String>
std::uint64_t HeapBytes(const String& text) noexcept {
  const std::size_t inside = String().capacity();
  return text.capacity() > inside ? (std::uint64_t{text.capacity()} + 1) *
                                        sizeof(typename String::value_type)
                                  : 0;
}

// The text bytes `Next` queues from the bytes `Feed` kept before it stops
// and hands them out: each is held twice, in the kept block and as a text,
// until the block is done with.
constexpr std::uint64_t kKeptTextBudget = 8 << 10;

bool GoesOn(FrameError::Kind kind) {
  return kind == FrameError::kOversized || kind == FrameError::kOddLength;
}

// The line an error's reason gives, from the numbers its record keeps.
std::string Reason(FrameError::Kind kind, std::uint64_t offset,
                   std::uint64_t announced, std::uint64_t detail,
                   std::uint64_t limit) {
  switch (kind) {
    case FrameError::kBadHeader: {
      const auto place = static_cast<std::size_t>(detail >> 8);
      return "bad frame header" + At(offset) + ": byte " +
             std::to_string(place) + " is " +
             Hex(static_cast<unsigned>(detail & 0xFF)) + " where a frame has " +
             Hex(static_cast<unsigned char>(kFrameMarker[place])) +
             " (a frame starts with \"TVF1\")";
    }
    case FrameError::kOversized:
      return "oversized frame" + At(offset) + ": " + std::to_string(announced) +
             " bytes announced, the limit is " + std::to_string(limit);
    case FrameError::kOddLength:
      return "bad frame" + At(offset) + ": " + std::to_string(announced) +
             " bytes announced, an odd count, which cannot hold UTF-16 units";
    case FrameError::kTruncated:
      // Every frame whose header is whole announces a count above 0, or it
      // would have been whole at once.
      if (announced == 0) {
        return "truncated frame" + At(offset) + ": the stream ended after " +
               std::to_string(detail) + " of " +
               std::to_string(kFrameHeaderSize) + " header bytes";
      }
      return "truncated frame" + At(offset) + ": " + std::to_string(announced) +
             " bytes announced, the stream ended after " +
             std::to_string(detail);
    case FrameError::kNone:
      break;
  }
  return std::string();
}

}  // namespace

void AppendFrame(WideStringView text, std::string& out) {
  // A text of n units already takes 2n bytes of memory, so 2n + 12 cannot
  // overflow a size.
  const std::size_t text_bytes = 2 * text.size();
  const std::uint64_t count = text_bytes;
  char header[kFrameHeaderSize];
  std::copy(kFrameMarker, kFrameMarker + kFrameMarkerSize, header);
  for (std::size_t i = 0; i < 8; ++i) {
    header[kFrameMarkerSize + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  }
  const std::size_t start = out.size();
  const std::size_t size = start + kFrameHeaderSize + text_bytes;
  if (size > out.capacity()) {
    // All the room at once, growing geometrically as appends do, so that
    // nothing after this allocates: `out` stays as it was if memory runs
    // out, and a string framed into again and again grows in linear time.
    out.reserve(std::max(size, std::min(out.max_size(), 2 * out.capacity())));
  }
  out.append(header, kFrameHeaderSize);
  if (internal::kLittleEndianHost) {
    out.append(reinterpret_cast<const char*>(text.data()), text_bytes);
  } else {
    out.resize(size);
    internal::StoreUnitsLowByteFirst(text.data(), text.size(),
                                     &out[start + kFrameHeaderSize]);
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
  return ready_bytes_ + std::uint64_t{ready_.capacity()} * sizeof(Ready) +
         HeapBytes(kept_) + HeapBytes(text_);
}

// Queues a text or an error. The queue grows by doubling up to its length,
// and never past it: `Read` stops one short of it, which leaves room for
// the error `Finish` may add.
void FrameDecoder::Queue(Ready item) {
  if (ready_.size() == ready_.capacity()) {
    ready_.reserve(std::min(kFrameQueueLength,
                            std::max<std::size_t>(1, 2 * ready_.capacity())));
  }
  const std::uint64_t stored = HeapBytes(item.text);
  ready_.push_back(std::move(item));
  ready_bytes_ += stored;
}

void FrameDecoder::Fail(FrameError::Kind kind, std::uint64_t announced,
                        std::uint64_t detail) {
  Queue(Ready{WideString(), kind, frame_start_, announced, detail});
  failed_ = failed_ || !GoesOn(kind);
}

// Empties the queue once everything in it is taken; its room goes too,
// unless kept bytes are about to fill it again.
void FrameDecoder::ReleaseQueue() noexcept {
  if (kept_.empty()) {
    std::vector<Ready>().swap(ready_);
  } else {
    ready_.clear();
  }
  taken_ = 0;
  ready_bytes_ = 0;
}

// Stops the decoder when an exception (memory running out) leaves a call
// that reads the stream: its place in the stream is lost, and what was
// queued before stays available.
class FrameDecoder::StopOnThrow {
 public:
  explicit StopOnThrow(FrameDecoder& decoder) : decoder_(decoder) {}
  StopOnThrow(const StopOnThrow&) = delete;
  StopOnThrow& operator=(const StopOnThrow&) = delete;
  ~StopOnThrow() {
    if (!done_) {
      decoder_.state_ = State::kStopped;
      decoder_.failed_ = true;
      WideString().swap(decoder_.text_);
      std::string().swap(decoder_.kept_);
      decoder_.kept_at_ = 0;
    }
  }
  void Done() { done_ = true; }

 private:
  FrameDecoder& decoder_;
  bool done_ = false;
};

bool FrameDecoder::Feed(std::string_view bytes) {
  if (state_ == State::kStopped || ended_) return false;
  StopOnThrow guard(*this);
  // Bytes kept from before come first: read on through them as far as the
  // queue lets, so that a frame they begin grows in its own storage.
  ReadKept();
  if (state_ == State::kStopped) {
    // Stopped by what was kept: these bytes are never read.
  } else if (!kept_.empty()) {
    // The queue is full: these wait behind what is left.
    kept_.erase(0, kept_at_);
    kept_at_ = 0;
    kept_.append(bytes);
  } else {
    // A frame begun in an earlier chunk is read on the plain way, its
    // header first, so that the whole frames after it can be kept.
    std::size_t used = 0;
    if (state_ == State::kHeader && header_size_ > 0) {
      used = Read(bytes.data(),
                  std::min(kFrameHeaderSize - header_size_, bytes.size()),
                  ~std::uint64_t{0});
    }
    if (state_ == State::kText || state_ == State::kSkip) {
      used += Read(bytes.data() + used,
                   static_cast<std::size_t>(
                       std::min<std::uint64_t>(left_, bytes.size() - used)),
                   ~std::uint64_t{0});
    }
    if (used == bytes.size() || !KeepWholeFrames(bytes.substr(used))) {
      used += Read(bytes.data() + used, bytes.size() - used, ~std::uint64_t{0});
      if (used < bytes.size() && state_ != State::kStopped) {
        // The queue is full: keep the rest, in a block of its exact size.
        std::string(bytes.substr(used)).swap(kept_);
      }
    }
  }
  guard.Done();
  return true;
}

// Keeps `bytes` as they are, for `Next` to take each text straight into its
// caller's string (`TakeWholeFrame`), when the decoder stands between
// frames and `bytes` are frames the plain path would read without an error
// (`OnlyGoodFrames`). Returns false, keeping nothing, otherwise, and when
// there is no memory for the copy: the plain path then reads them, queueing
// what it can before memory runs out.
bool FrameDecoder::KeepWholeFrames(std::string_view bytes) noexcept {
  if (state_ != State::kHeader || header_size_ != 0 || !OnlyGoodFrames(bytes)) {
    return false;
  }
  try {
    std::string(bytes).swap(kept_);
  } catch (const std::bad_alloc&) {
    return false;
  }
  kept_at_ = 0;
  return true;
}

// Whether `bytes`, read from the start of a header, are frames of good
// headers (the marker, an even count within the limit) one after another,
// the last of which may be cut anywhere, even inside its header (whose
// bytes so far then match the marker): what the plain path reads without
// an error.
bool FrameDecoder::OnlyGoodFrames(std::string_view bytes) const noexcept {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t rest = bytes.size() - at;
    const std::size_t marker = std::min(rest, kFrameMarkerSize);
    for (std::size_t i = 0; i < marker; ++i) {
      if (data[at + i] != static_cast<unsigned char>(kFrameMarker[i])) {
        return false;
      }
    }
    if (rest < kFrameHeaderSize) return true;
    const std::uint64_t count =
        internal::LoadLittleEndian64(data + at + kFrameMarkerSize);
    if (count > max_frame_bytes_ || count % 2 != 0) return false;
    if (count >= rest - kFrameHeaderSize) return true;
    at += kFrameHeaderSize + static_cast<std::size_t>(count);
  }
  return true;
}

// With nothing left in the queue and the decoder between frames: when the
// kept bytes hold the next frame whole, decodes its text straight into
// `text` (which keeps its room) and steps over it, as the plain path would
// have queued it and handed it out. Returns false, changing nothing,
// otherwise.
bool FrameDecoder::TakeWholeFrame(WideString& text) {
  if (state_ != State::kHeader || header_size_ != 0) return false;
  const std::size_t rest = kept_.size() - kept_at_;
  if (rest < kFrameHeaderSize) return false;
  const auto* data =
      reinterpret_cast<const unsigned char*>(kept_.data() + kept_at_);
  for (std::size_t i = 0; i < kFrameMarkerSize; ++i) {
    if (data[i] != static_cast<unsigned char>(kFrameMarker[i])) return false;
  }
  const std::uint64_t count =
      internal::LoadLittleEndian64(data + kFrameMarkerSize);
  if (count > max_frame_bytes_ || count % 2 != 0 ||
      count > rest - kFrameHeaderSize) {
    return false;
  }
  const auto units = static_cast<std::size_t>(count / 2);
  {
    // Memory running out stops the decoder, as in the plain path.
    StopOnThrow guard(*this);
    text.resize(units);
    guard.Done();
  }
  const unsigned char* in = data + kFrameHeaderSize;
  if (internal::kLittleEndianHost) {
    std::memcpy(&text[0], in, 2 * units);
  } else {
    internal::LoadUnitsLowByteFirst(in, units, &text[0]);
  }
  const std::size_t frame = kFrameHeaderSize + 2 * units;
  frame_start_ = position_;
  position_ += frame;
  announced_ = count;
  kept_at_ += frame;
  if (kept_at_ == kept_.size()) {
    std::string().swap(kept_);
    kept_at_ = 0;
    if (ended_) End();
  }
  return true;
}

// Reads frames from `bytes` until they run out, the decoder stops, the
// queue is full or its texts hold more than `text_budget` bytes; returns the
// number of bytes read.
std::size_t FrameDecoder::Read(const char* bytes, std::size_t size,
                               std::uint64_t text_budget) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t done = 0;
  while (done < size && state_ != State::kStopped &&
         ready_.size() + 1 < kFrameQueueLength && ready_bytes_ <= text_budget) {
    std::size_t used = 0;
    switch (state_) {
      case State::kHeader:
        used = ReadHeader(data + done, size - done);
        break;
      case State::kText:
        used = ReadText(data + done, size - done);
        break;
      case State::kSkip:
        used = static_cast<std::size_t>(
            std::min<std::uint64_t>(left_, size - done));
        left_ -= used;
        position_ += used;
        if (left_ == 0) state_ = State::kHeader;
        break;
      case State::kStopped:
        break;
    }
    done += used;
  }
  return done;
}

// Reads on through the bytes `Feed` kept, and ends the stream after them
// when `Finish` was called.
void FrameDecoder::ReadKept() {
  if (kept_.empty()) return;
  StopOnThrow guard(*this);
  kept_at_ +=
      Read(kept_.data() + kept_at_, kept_.size() - kept_at_, kKeptTextBudget);
  if (kept_at_ == kept_.size() || state_ == State::kStopped) {
    std::string().swap(kept_);
    kept_at_ = 0;
    if (ended_) End();
  }
  guard.Done();
}

std::size_t FrameDecoder::ReadHeader(const unsigned char* data,
                                     std::size_t size) {
  if (header_size_ == 0) frame_start_ = position_;
  std::size_t used = 0;
  if (header_size_ == 0 && size >= kFrameHeaderSize &&
      std::equal(kFrameMarker, kFrameMarker + kFrameMarkerSize, data,
                 [](char marker, unsigned char byte) {
                   return static_cast<unsigned char>(marker) == byte;
                 })) {
    // A whole header in one piece, as most are: taken at once. Any other
    // goes byte by byte below, which also places a wrong marker byte.
    std::copy(data, data + kFrameHeaderSize, header_);
    header_size_ = kFrameHeaderSize;
    used = kFrameHeaderSize;
  }
  while (used < size && header_size_ < kFrameHeaderSize) {
    const unsigned char byte = data[used];
    if (header_size_ < kFrameMarkerSize &&
        byte != static_cast<unsigned char>(kFrameMarker[header_size_])) {
      Fail(FrameError::kBadHeader, 0, std::uint64_t{header_size_} << 8 | byte);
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
  left_ = announced_;
  if (announced_ > max_frame_bytes_ || announced_ % 2 != 0) {
    Fail(announced_ > max_frame_bytes_ ? FrameError::kOversized
                                       : FrameError::kOddLength,
         announced_, 0);
    state_ = left_ == 0 ? State::kHeader : State::kSkip;
    return used;
  }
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
    // The whole units of this piece, written into room made for them at
    // once rather than pushed one by one (a loop the compiler turns into
    // wide loads).
    const std::size_t pairs = (used - i) / 2;
    const std::size_t old_size = text_.size();
    text_.resize(old_size + pairs);
    internal::LoadUnitsLowByteFirst(data + i, pairs, &text_[0] + old_size);
    i += 2 * pairs;
    if (i < used) {
      low_byte_ = data[i];
      odd_byte_ = true;
    }
    left_ -= used;
    position_ += used;
  }
  if (left_ == 0) {
    Queue(Ready{std::move(text_), FrameError::kNone, 0, 0, 0});
    WideString().swap(text_);
    state_ = State::kHeader;
  }
  return used;
}

// Whether the bytes `Feed` kept, read on from where the decoder stands, end
// between frames with no error that stops it. Reads headers only: a text's
// bytes, and those of a frame that would be skipped, are passed over alike.
bool FrameDecoder::KeptEndsBetweenFrames() const noexcept {
  std::size_t header_size = header_size_;
  unsigned char header[kFrameHeaderSize];
  std::copy(header_, header_ + kFrameHeaderSize, header);
  std::uint64_t left = state_ == State::kHeader ? 0 : left_;
  for (std::size_t at = kept_at_; at < kept_.size();) {
    if (left > 0) {
      const std::uint64_t used =
          std::min<std::uint64_t>(left, kept_.size() - at);
      left -= used;
      at += static_cast<std::size_t>(used);
      continue;
    }
    const auto byte = static_cast<unsigned char>(kept_[at++]);
    if (header_size < kFrameMarkerSize &&
        byte != static_cast<unsigned char>(kFrameMarker[header_size])) {
      return false;
    }
    header[header_size++] = byte;
    if (header_size == kFrameHeaderSize) {
      header_size = 0;
      left = internal::LoadLittleEndian64(header + kFrameMarkerSize);
    }
  }
  return left == 0 && header_size == 0;
}

// The end of the stream, once every byte before it has been read.
void FrameDecoder::End() {
  if (state_ == State::kHeader && header_size_ > 0) {
    Fail(FrameError::kTruncated, 0, header_size_);
  } else if (state_ == State::kText || state_ == State::kSkip) {
    Fail(FrameError::kTruncated, announced_, announced_ - left_);
  }
  state_ = State::kStopped;
  WideString().swap(text_);
  header_size_ = 0;
}

bool FrameDecoder::Finish() {
  if (state_ == State::kStopped) return !failed_;
  if (ended_) return KeptEndsBetweenFrames();
  ended_ = true;
  if (!kept_.empty()) return KeptEndsBetweenFrames();
  StopOnThrow guard(*this);
  End();
  guard.Done();
  return !failed_;
}

FrameDecoder::Result FrameDecoder::Next(WideString& text) {
  if (taken_ == ready_.size()) {
    ReleaseQueue();
    if (!kept_.empty() && TakeWholeFrame(text)) {
      if (kept_.empty()) ReleaseQueue();  // the queue's room goes too
      return kText;
    }
    ReadKept();
    if (ready_.empty()) {
      ReleaseQueue();  // its room too, once no kept byte is left
      return error_.kind != FrameError::kNone && !error_.can_go_on ? kError
                                                                   : kNeedMore;
    }
  }
  Ready& item = ready_[taken_];
  Result result = kText;
  if (item.kind != FrameError::kNone) {
    FrameError error;
    error.kind = item.kind;
    error.can_go_on = GoesOn(item.kind);
    error.offset = item.offset;
    error.announced = item.announced;
    error.reason = Reason(item.kind, item.offset, item.announced, item.detail,
                          max_frame_bytes_);
    error_ = std::move(error);
    result = kError;
  } else {
    ready_bytes_ -= HeapBytes(item.text);
    text.swap(item.text);
    WideString().swap(item.text);  // releases the caller's old text
  }
  if (++taken_ == ready_.size()) ReleaseQueue();
  return result;
}

}  // namespace Tervane
}  // namespace quarn
