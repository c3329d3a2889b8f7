// Helpers shared by the fuzz targets: a check that aborts with a message, a
// visitor that records the delivered message's kind and fields, and
// independent reference definitions of well-formed UTF-8 and UTF-16 and
// of U+FFFD substitution, written from the Unicode Standard's tables
// rather than from the library's converter, so the targets can judge it.

#ifndef QUARN_FUZZ_FUZZ_SUPPORT_H_
#define QUARN_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"

namespace quarn {
namespace fuzz {

// Aborts the run when `condition` is false, naming what failed, so the
// fuzzer records the input as a crash.
#define TERVANE_FUZZ_CHECK(condition)                                       \
  do {                                                                      \
    if (!(condition)) {                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                   #condition);                                             \
      std::abort();                                                         \
    }                                                                       \
  } while (false)

using Units = std::vector<Tervane::WideChar>;

// Records each delivered message as its kind code and fields, text fields
// as their units, and counts the calls; Delivered then sees the message.
class MessageRecorder : public Tervane::Message::Visitor {
 public:
  void VisitImport(Tervane::ImportMessage& m) override {
    Record(m, "import " + Hex(m.YalFile()) + Hex(m.ProjectFile()) +
                  Hex(m.TemplateFile()));
  }
  void VisitFinish(Tervane::FinishMessage& m) override {
    Record(m, "finish " + std::to_string(static_cast<int>(m.Status())));
  }
  void VisitProgress(Tervane::ProgressMessage& m) override {
    Record(m, "progress " + std::to_string(static_cast<int>(m.Stage())) + " " +
                  std::to_string(m.Count()) + " " + std::to_string(m.Total()));
  }
  void VisitMessage(Tervane::MessageMessage& m) override {
    Record(m, "log " + std::to_string(static_cast<int>(m.Severity())) + " " +
                  Hex(m.Body()));
  }
  void VisitCancel(Tervane::CancelMessage& m) override { Record(m, "cancel"); }

  int calls = 0;
  std::string fields;  // kind and fields of the last message

 protected:
  // Called after each message is recorded; does nothing unless overridden.
  virtual void Delivered(const Tervane::Message& /*m*/) {}

 private:
  // A field's units, each as four hex digits, then a separator.
  static std::string Hex(const Tervane::WideString& value) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const auto unit : value) {
      const auto u = static_cast<std::uint32_t>(unit);
      out += kHex[(u >> 12) & 0xF];
      out += kHex[(u >> 8) & 0xF];
      out += kHex[(u >> 4) & 0xF];
      out += kHex[u & 0xF];
    }
    return out + "|";
  }
  void Record(const Tervane::Message& m, const std::string& what) {
    ++calls;
    fields = std::to_string(static_cast<int>(m.Type())) + " " + what;
    Delivered(m);
  }
};

inline bool IsHighSurrogate(std::uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool IsLowSurrogate(std::uint32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The UTF-16 units of `data`, two bytes each, little-endian; an odd last
// byte is dropped.
inline Units UnitsFromBytes(const std::uint8_t* data, std::size_t size) {
  Units units(size / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] =
        static_cast<Tervane::WideChar>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  return units;
}

// `units` with every unpaired surrogate replaced by U+FFFD: in UTF-16 each
// maximal ill-formed subpart is one unit.
inline Units SubstituteUtf16(const Units& units) {
  Units out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t unit = units[i];
    if (IsHighSurrogate(unit) && i + 1 < units.size() &&
        IsLowSurrogate(units[i + 1])) {
      out.push_back(units[i]);
      out.push_back(units[i + 1]);
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      out.push_back(static_cast<Tervane::WideChar>(0xFFFD));
    } else {
      out.push_back(units[i]);
    }
  }
  return out;
}

inline bool IsWellFormedUtf16(const Tervane::WideChar* units,
                              std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t unit = units[i];
    if (IsHighSurrogate(unit)) {
      if (i + 1 >= count || !IsLowSurrogate(units[i + 1])) return false;
      ++i;
    } else if (IsLowSurrogate(unit)) {
      return false;
    }
  }
  return true;
}

// Appends `code_point` to `out` as UTF-16.
inline void AppendUtf16(Units& out, std::uint32_t code_point) {
  if (code_point >= 0x10000) {
    code_point -= 0x10000;
    out.push_back(static_cast<Tervane::WideChar>(0xD800 + (code_point >> 10)));
    out.push_back(
        static_cast<Tervane::WideChar>(0xDC00 + (code_point & 0x3FF)));
  } else {
    out.push_back(static_cast<Tervane::WideChar>(code_point));
  }
}

// Decodes UTF-8 the way the Unicode Standard recommends (chapter 3, "U+FFFD
// Substitution of Maximal Subparts"), following its table of well-formed
// byte sequences: each maximal ill-formed subpart becomes one U+FFFD.
// Returns the UTF-16 result; `well_formed` tells whether nothing was
// replaced.
inline Units DecodeUtf8(const std::uint8_t* bytes, std::size_t size,
                        bool* well_formed) {
  Units out;
  bool clean = true;
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t trail = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;  // range of the first trailing byte
    std::uint32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2;
      value = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3;
      value = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out.push_back(0xFFFD);
      clean = false;
      ++i;
      continue;
    }
    std::size_t taken = 1;
    bool ok = true;
    for (std::size_t k = 0; k < trail; ++k) {
      if (i + taken >= size) {
        ok = false;
        break;
      }
      const std::uint8_t byte = bytes[i + taken];
      const std::uint8_t lo = k == 0 ? low : 0x80;
      const std::uint8_t hi = k == 0 ? high : 0xBF;
      if (byte < lo || byte > hi) {
        ok = false;
        break;
      }
      value = (value << 6) | (byte & 0x3F);
      ++taken;
    }
    if (ok) {
      AppendUtf16(out, value);
    } else {
      out.push_back(0xFFFD);
      clean = false;
    }
    i += taken;
  }
  if (well_formed != nullptr) *well_formed = clean;
  return out;
}

inline bool IsWellFormedUtf8(const char* text, std::size_t size) {
  bool clean = false;
  (void)DecodeUtf8(reinterpret_cast<const std::uint8_t*>(text), size, &clean);
  return clean;
}

}  // namespace fuzz
}  // namespace quarn

#endif  // QUARN_FUZZ_FUZZ_SUPPORT_H_
