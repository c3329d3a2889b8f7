// The JSON writer. It renders the whole tree into one std::string and only
// then hands it on, so the stream sees a single write and a failure leaves
// nothing half-written behind in the caller's string.
//
// Layout, for a node at nesting level L (the root is level 1): an object or
// array that is not empty writes its opener, then for each member or element
// the newline string, L copies of the indent string and the value, with a
// comma directly after every value but the last, then the newline string,
// L - 1 indents and the closer. Members are `"key": value`.
//
// A node at a level above 1024 is refused, matching the reader, which
// rejects any value nested deeper than that, so everything the writer
// produces reads back. The walk keeps its open containers on the heap and
// stops at the first node too deep, so a deeper tree is refused without
// descending further.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quarn/dom.h"
#include "src/platform/dom_internal.h"
#include "src/platform/json_escapes.h"
#include "src/platform/json_scan.h"
#include "src/platform/json_string.h"
#include "src/platform/utf8_rules.h"

namespace quarn {

namespace {

constexpr std::size_t kMaxLevel = 1024;

}  // namespace

void internal::AppendJsonString(std::string_view text, std::string& out) {
  out += '"';
  const char* run = text.data();  // start of the bytes not yet copied
  const char* const end = run + text.size();
  for (;;) {
    const char* const p = internal::FindSpecial(run, end);
    out.append(run, p);
    if (p == end) break;
    // A special byte is below 0x20, or '"' or '\\'.
    const unsigned char byte = static_cast<unsigned char>(*p);
    out.append(internal::kJsonEscapes.escape[byte],
               internal::kJsonEscapes.length[byte]);
    run = p + 1;
  }
  out += '"';
}

namespace {

class Writer {
 public:
  Writer(std::string& out, const DomWriterJson::Settings& settings)
      : out_(out), settings_(settings), start_(out.size()) {}

  // Writes `root` at level 1. Open containers wait on a stack on the heap,
  // so the depth of the tree costs no stack.
  [[nodiscard]] bool Write(const Dom& root) {
    if (!WriteValue(root, 1)) return false;
    while (!open_.empty()) {
      Open& top = open_.back();
      const Dom& node = *top.node;
      const std::size_t level = open_.size();
      if (top.next == top.size) {
        Break(level - 1);
        out_ += top.object ? '}' : ']';
        open_.pop_back();
        continue;
      }
      const std::size_t i = top.next++;
      if (i != 0) out_ += ',';
      Break(level);
      const Dom* value;
      if (top.object) {
        const internal::DomMember& member =
            internal::EntryAt<internal::DomMember>(node, i);
        if (!WriteString(member.key.view())) return false;
        out_ += ": ";
        value = &member.value;
      } else {
        value = &internal::EntryAt<Dom>(node, i);
      }
      // May open a container, growing `open_`: `top` is not used after it.
      if (!WriteValue(*value, level + 1)) return false;
    }
    return true;
  }

 private:
  struct Open {
    const Dom* node;
    std::size_t next;  // the entry to write next
    std::size_t size;
    bool object;
  };

  void Break(std::size_t indents) {
    out_ += settings_.newline;
    for (std::size_t i = 0; i < indents; ++i) out_ += settings_.indent;
  }

  // Writes a scalar whole, an empty container whole, and the opener of any
  // other container, which then waits on `open_`.
  [[nodiscard]] bool WriteValue(const Dom& node, std::size_t level) {
    if (level > kMaxLevel) return false;
    switch (node.kind()) {
      case Dom::Kind::kNull:
        out_ += "null";
        return true;
      case Dom::Kind::kBool:
        out_ += node.asBool(false) ? "true" : "false";
        return true;
      case Dom::Kind::kInt:
        WriteInt(node.asInt(0));
        return true;
      case Dom::Kind::kDouble:
        return WriteDouble(node.asDouble(0.0));
      case Dom::Kind::kString: {
        const std::string* text = node.stringValue();
        if (text == &out_) {
          // The output is this very string node. The text it held when the
          // call began is its first `start_` bytes, which writing only
          // appends to; copied first, as appending may move them.
          const std::string held = out_.substr(0, start_);
          return WriteString(held);
        }
        return WriteString(text == nullptr ? std::string_view()
                                           : std::string_view(*text));
      }
      case Dom::Kind::kArray:
      case Dom::Kind::kObject:
        if (node.size() == 0) {
          out_ += node.isObject() ? "{}" : "[]";
          return true;
        }
        out_ += node.isObject() ? '{' : '[';
        open_.push_back(Open{&node, 0, node.size(), node.isObject()});
        return true;
    }
    return false;
  }

  void WriteInt(long long value) {
    char digits[24];
    const std::to_chars_result result =
        std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
  }

  [[nodiscard]] bool WriteDouble(double value) {
    if (!std::isfinite(value)) return false;
    char digits[32];
    const std::to_chars_result result =
        std::to_chars(digits, digits + sizeof digits, value);
    if (result.ec != std::errc()) return false;
    out_.append(digits, result.ptr);
    // A whole number must still read back as a double, not an integer.
    const std::size_t length = static_cast<std::size_t>(result.ptr - digits);
    if (std::memchr(digits, '.', length) == nullptr &&
        std::memchr(digits, 'e', length) == nullptr &&
        std::memchr(digits, 'E', length) == nullptr) {
      out_ += ".0";
    }
    return true;
  }

  [[nodiscard]] bool WriteString(std::string_view text) {
    if (!internal::IsAscii(text.data(), text.size()) &&
        internal::FindIllFormedUtf8(text.data(), text.data() + text.size()) !=
            text.data() + text.size()) {
      return false;
    }
    internal::AppendJsonString(text, out_);
    return true;
  }

  std::string& out_;
  const DomWriterJson::Settings& settings_;
  const std::size_t start_;  // the size of `out_` when the call began
  std::vector<Open> open_;
};

// Cuts `text` back to its first `size` bytes unless committed, also when an
// exception passes.
class Rollback {
 public:
  Rollback(std::string& text) : text_(text), size_(text.size()) {}
  Rollback(const Rollback&) = delete;
  Rollback& operator=(const Rollback&) = delete;
  ~Rollback() {
    if (!committed_) text_.resize(size_);
  }
  void Commit() { committed_ = true; }

 private:
  std::string& text_;
  std::size_t size_;
  bool committed_ = false;
};

}  // namespace

bool DomWriterJson::ToStream(std::ostream& out, const Dom& document,
                             const Settings& settings) {
  std::string text;
  if (!Writer(text, settings).Write(document)) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return !out.fail();
}

bool DomWriterJson::ToString(std::string& out, const Dom& document,
                             const Settings& settings) {
  if (&settings.indent == &out || &settings.newline == &out) {
    // The layout strings must not grow with the text they lay out: the
    // copy is the point.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const Settings held = settings;
    return ToString(out, document, held);
  }
  Rollback rollback(out);
  if (!Writer(out, settings).Write(document)) return false;
  rollback.Commit();
  return true;
}

}  // namespace quarn
