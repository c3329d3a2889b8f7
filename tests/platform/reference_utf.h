// A plain UTF-16 / UTF-8 converter, one code point at a time, for the
// converter's differential tests where ICU is not available (the Windows
// cross build). It substitutes as ICU's *WithSub functions do: U+FFFD for
// each unpaired surrogate, and for each maximal subpart of an ill-formed
// UTF-8 sequence (the practice the Unicode standard recommends in its
// chapter 3, "U+FFFD Substitution of Maximal Subparts").

#ifndef QUARN_TESTS_PLATFORM_REFERENCE_UTF_H_
#define QUARN_TESTS_PLATFORM_REFERENCE_UTF_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "quarn/tervane/wide_string.h"

namespace quarn {
namespace testutil {

inline void AppendUtf8(std::uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

inline std::string ReferenceToUtf8(const Tervane::WideString& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t unit = static_cast<std::uint16_t>(text[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
      const std::uint32_t next = static_cast<std::uint16_t>(text[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), &out);
        ++i;
        continue;
      }
    }
    AppendUtf8(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit, &out);
  }
  return out;
}

// Decodes `text` into `out`, U+FFFD in place of each maximal subpart;
// returns false when there was one.
inline bool ReferenceDecodeUtf8(const std::string& text,
                                Tervane::WideString* out) {
  bool well_formed = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out->push_back(static_cast<Tervane::WideChar>(lead));
      ++i;
      continue;
    }
    // The sequence's length, and the range its second byte must lie in.
    std::size_t length = 0;
    std::uint32_t c = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t taken = 1;
    while (length != 0 && taken < length && i + taken < text.size()) {
      const unsigned byte = static_cast<unsigned char>(text[i + taken]);
      if (byte < low || byte > high) break;
      c = (c << 6) | (byte & 0x3F);
      ++taken;
      low = 0x80;
      high = 0xBF;
    }
    i += taken;
    if (length == 0 || taken < length) {
      out->push_back(static_cast<Tervane::WideChar>(0xFFFD));
      well_formed = false;
    } else if (c >= 0x10000) {
      out->push_back(
          static_cast<Tervane::WideChar>(0xD800 + ((c - 0x10000) >> 10)));
      out->push_back(static_cast<Tervane::WideChar>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(static_cast<Tervane::WideChar>(c));
    }
  }
  return well_formed;
}

inline Tervane::WideString ReferenceToUtf16(const std::string& text) {
  Tervane::WideString out;
  ReferenceDecodeUtf8(text, &out);
  return out;
}

}  // namespace testutil
}  // namespace quarn

#endif  // QUARN_TESTS_PLATFORM_REFERENCE_UTF_H_
