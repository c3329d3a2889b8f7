// The peers of the library's text transport, and the floor: the same
// messages, the same UTF-16 text in and out, written as a program that chose
// each of them would write it.
//
// - nlohmann/json: an `ordered_json` object per message, `dump(1, '\t')`,
//   then a pass that turns each line feed into "\r\n"; `parse` without
//   exceptions, members read with `find`.
// - RapidJSON: `PrettyWriter` with a tab indent and the same line-feed pass;
//   a `Document` parsed with kParseValidateEncodingFlag | kParseIterativeFlag
//   (checked UTF-8, no recursion), members read with `FindMember`.
// - the floor: a hand-written writer and a reader of flat objects of strings
//   and integers, with no tree and no avoidable cost: what any JSON text
//   transport following the same steps (fields to UTF-8, escaped JSON text,
//   UTF-16, and back) must at least do.
//
// All of them convert with the library's own converter code
// (bench_support.h), so only the JSON part differs. Each is a class with
// `Encode(fields, out)`, which appends the text to `out`, and
// `Decode(text, fields)`, which returns false for text that names no kind;
// the benchmarks keep one object of each for all their iterations.

#ifndef QUARN_BENCH_PEERS_H_
#define QUARN_BENCH_PEERS_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <nlohmann/json.hpp>

#include "bench/bench_support.h"
#include "quarn/tervane/json_tag.h"

namespace tervane_bench {

namespace Tag = quarn::Tervane::JsonTag;

inline std::size_t Length(const WideChar* text) {
  return std::char_traits<WideChar>::length(text);
}

// Turns every line feed of a text into "\r\n". JSON text holds raw line
// feeds only in its layout: inside strings they are escaped.
inline std::string LfToCrlf(std::string_view text) {
  std::size_t feeds = 0;
  for (char c : text) feeds += c == '\n';
  std::string out;
  out.reserve(text.size() + feeds);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline bool Same(const Fields& a, const Fields& b) {
  return a.type == b.type && a.stage == b.stage && a.count == b.count &&
         a.total == b.total && a.severity == b.severity &&
         a.status == b.status && a.yal_file == b.yal_file &&
         a.project_file == b.project_file &&
         a.template_file == b.template_file && a.body == b.body;
}

inline void Consume(const Fields& f) {
  benchmark::DoNotOptimize(f.type);
  benchmark::DoNotOptimize(f.stage);
  benchmark::DoNotOptimize(f.count);
  benchmark::DoNotOptimize(f.total);
  benchmark::DoNotOptimize(f.severity);
  benchmark::DoNotOptimize(f.status);
  benchmark::DoNotOptimize(f.yal_file.data());
  benchmark::DoNotOptimize(f.project_file.data());
  benchmark::DoNotOptimize(f.template_file.data());
  benchmark::DoNotOptimize(f.body.data());
}

// --- (a) nlohmann/json --------------------------------------------------------

struct Nlohmann {
  using Json = nlohmann::ordered_json;

  void Encode(const Fields& f, WideString& out) {
    Json j;
    j[Tag::kTypeTag] = f.type;
    switch (f.type) {
      case Message::kImport:
        j[Tag::kYalFileTag] = ToUtf8(f.yal_file);
        j[Tag::kProjectFileTag] = ToUtf8(f.project_file);
        j[Tag::kTemplateFileTag] = ToUtf8(f.template_file);
        break;
      case Message::kFinish:
        j[Tag::kStatusTag] = f.status;
        break;
      case Message::kProgress:
        j[Tag::kStageTag] = f.stage;
        j[Tag::kCountTag] = f.count;
        j[Tag::kTotalTag] = f.total;
        break;
      case Message::kMessage:
        j[Tag::kSeverityTag] = f.severity;
        j[Tag::kBodyTag] = ToUtf8(f.body);
        break;
      default:
        break;
    }
    AppendUtf16(out, LfToCrlf(j.dump(1, '\t')));
  }

  static void ReadInt(const Json& j, const char* key, int& field) {
    const auto it = j.find(key);
    if (it != j.end() && it->is_number_integer()) {
      field = static_cast<int>(it->get<std::int64_t>());
    }
  }
  static void ReadText(const Json& j, const char* key, WideString& field) {
    const auto it = j.find(key);
    if (it == j.end()) return;
    field = it->is_string() ? ToUtf16(it->get_ref<const std::string&>())
                            : WideString();
  }

  bool Decode(const WideChar* input, Fields& f) {
    const Json j = Json::parse(ToUtf8(input, Length(input)), nullptr,
                               /*allow_exceptions=*/false);
    if (!j.is_object()) return false;
    const auto type = j.find(Tag::kTypeTag);
    if (type == j.end() || !type->is_number_integer()) return false;
    f.type = static_cast<int>(type->get<std::int64_t>());
    switch (f.type) {
      case Message::kImport:
        ReadText(j, Tag::kYalFileTag, f.yal_file);
        ReadText(j, Tag::kProjectFileTag, f.project_file);
        ReadText(j, Tag::kTemplateFileTag, f.template_file);
        return true;
      case Message::kFinish:
        ReadInt(j, Tag::kStatusTag, f.status);
        return true;
      case Message::kProgress:
        ReadInt(j, Tag::kStageTag, f.stage);
        ReadInt(j, Tag::kCountTag, f.count);
        ReadInt(j, Tag::kTotalTag, f.total);
        return true;
      case Message::kMessage:
        ReadInt(j, Tag::kSeverityTag, f.severity);
        ReadText(j, Tag::kBodyTag, f.body);
        return true;
      case Message::kCancel:
        return true;
      default:
        return false;
    }
  }
};

// --- (b) RapidJSON ------------------------------------------------------------

struct RapidJson {
  using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;
  static constexpr unsigned kParseFlags =
      rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

  static void Text(Writer& writer, const WideString& text) {
    const std::string utf8 = ToUtf8(text);
    writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
  }

  void Encode(const Fields& f, WideString& out) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.SetIndent('\t', 1);
    writer.StartObject();
    writer.Key(Tag::kTypeTag);
    writer.Int(f.type);
    switch (f.type) {
      case Message::kImport:
        writer.Key(Tag::kYalFileTag);
        Text(writer, f.yal_file);
        writer.Key(Tag::kProjectFileTag);
        Text(writer, f.project_file);
        writer.Key(Tag::kTemplateFileTag);
        Text(writer, f.template_file);
        break;
      case Message::kFinish:
        writer.Key(Tag::kStatusTag);
        writer.Int(f.status);
        break;
      case Message::kProgress:
        writer.Key(Tag::kStageTag);
        writer.Int(f.stage);
        writer.Key(Tag::kCountTag);
        writer.Int(f.count);
        writer.Key(Tag::kTotalTag);
        writer.Int(f.total);
        break;
      case Message::kMessage:
        writer.Key(Tag::kSeverityTag);
        writer.Int(f.severity);
        writer.Key(Tag::kBodyTag);
        Text(writer, f.body);
        break;
      default:
        break;
    }
    writer.EndObject();
    AppendUtf16(
        out, LfToCrlf(std::string_view(buffer.GetString(), buffer.GetSize())));
  }

  static void ReadInt(const rapidjson::Document& d, const char* key,
                      int& field) {
    const auto it = d.FindMember(key);
    if (it != d.MemberEnd() && it->value.IsInt64()) {
      field = static_cast<int>(it->value.GetInt64());
    }
  }
  static void ReadText(const rapidjson::Document& d, const char* key,
                       WideString& field) {
    const auto it = d.FindMember(key);
    if (it == d.MemberEnd()) return;
    field = it->value.IsString()
                ? ToUtf16(std::string_view(it->value.GetString(),
                                           it->value.GetStringLength()))
                : WideString();
  }

  bool Decode(const WideChar* input, Fields& f) {
    const std::string utf8 = ToUtf8(input, Length(input));
    rapidjson::Document d;
    d.Parse<kParseFlags>(utf8.data(), utf8.size());
    if (d.HasParseError() || !d.IsObject()) return false;
    const auto type = d.FindMember(Tag::kTypeTag);
    if (type == d.MemberEnd() || !type->value.IsInt64()) return false;
    f.type = static_cast<int>(type->value.GetInt64());
    switch (f.type) {
      case Message::kImport:
        ReadText(d, Tag::kYalFileTag, f.yal_file);
        ReadText(d, Tag::kProjectFileTag, f.project_file);
        ReadText(d, Tag::kTemplateFileTag, f.template_file);
        return true;
      case Message::kFinish:
        ReadInt(d, Tag::kStatusTag, f.status);
        return true;
      case Message::kProgress:
        ReadInt(d, Tag::kStageTag, f.stage);
        ReadInt(d, Tag::kCountTag, f.count);
        ReadInt(d, Tag::kTotalTag, f.total);
        return true;
      case Message::kMessage:
        ReadInt(d, Tag::kSeverityTag, f.severity);
        ReadText(d, Tag::kBodyTag, f.body);
        return true;
      case Message::kCancel:
        return true;
      default:
        return false;
    }
  }
};

// --- (c) The floor: hand-written, no tree -------------------------------------

// Reads a flat JSON object of strings and integers from UTF-8 text that a
// converter made, so it is well-formed and needs no checking of its own.
class FlatReader {
 public:
  explicit FlatReader(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()) {}

  bool Consume(char c) {
    SkipSpace();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool AtEnd() {
    SkipSpace();
    return p_ == end_;
  }
  bool AtString() {
    SkipSpace();
    return p_ != end_ && *p_ == '"';
  }

  // Reads a string, its escapes resolved, into `out`.
  bool String(std::string& out) {
    out.clear();
    if (!Consume('"')) return false;
    for (;;) {
      const char* run = p_;
      while (p_ != end_ && *p_ != '"' && *p_ != '\\' &&
             static_cast<unsigned char>(*p_) >= 0x20) {
        ++p_;
      }
      out.append(run, p_);
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (*p_++ == '"') return true;
      if (p_ == end_) return false;
      switch (*p_++) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t c;
          if (!Hex4(c)) return false;
          if ((c & 0xFC00) == 0xDC00) return false;
          if ((c & 0xFC00) == 0xD800) {
            std::uint32_t low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!Hex4(low) || (low & 0xFC00) != 0xDC00) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, c);
          break;
        }
        default:
          return false;
      }
    }
  }

  // Reads an integer that fits in 64 bits; anything else fails.
  bool Integer(long long& value) {
    SkipSpace();
    const bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    std::uint64_t magnitude = 0;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
        const unsigned digit = static_cast<unsigned>(*p_ - '0');
        if (magnitude > (UINT64_MAX - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
        ++p_;
      }
    }
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (magnitude > limit) return false;
    value = negative ? static_cast<long long>(0 - magnitude)
                     : static_cast<long long>(magnitude);
    return true;
  }

 private:
  void SkipSpace() {
    while (p_ != end_ &&
           (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
      ++p_;
    }
  }

  bool Hex4(std::uint32_t& value) {
    if (end_ - p_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        digit = static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
      } else {
        return false;
      }
      value = value << 4 | digit;
    }
    return true;
  }

  static void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  const char* p_;
  const char* end_;
};

// For each byte: 0 when it stands as it is, otherwise the letter of its
// short escape, or 'u' for a \u00XX escape.
struct FloorEscapes {
  char code[256];
  constexpr FloorEscapes() : code() {
    for (int c = 0; c < 0x20; ++c) code[c] = 'u';
    code[static_cast<unsigned char>('\b')] = 'b';
    code[static_cast<unsigned char>('\f')] = 'f';
    code[static_cast<unsigned char>('\n')] = 'n';
    code[static_cast<unsigned char>('\r')] = 'r';
    code[static_cast<unsigned char>('\t')] = 't';
    code[static_cast<unsigned char>('"')] = '"';
    code[static_cast<unsigned char>('\\')] = '\\';
  }
};
inline constexpr FloorEscapes kFloorEscapes{};

// The floor keeps its own escaping rather than calling the library's writer:
// it stands for what a hand-written codec costs, so it must not share the
// code it is measured against, and the shared object exports no string
// escaping of its own. It keeps every buffer from one call to the next (they
// grow, and are filled, only when a text needs more room than before), finds
// runs of plain bytes with a table, and sizes nothing twice.
class Floor {
 public:
  void Encode(const Fields& f, WideString& out) {
    text_.clear();
    Member(Tag::kTypeTag, true);
    Integer(f.type);
    switch (f.type) {
      case Message::kImport:
        Member(Tag::kYalFileTag, false);
        Quoted(f.yal_file);
        Member(Tag::kProjectFileTag, false);
        Quoted(f.project_file);
        Member(Tag::kTemplateFileTag, false);
        Quoted(f.template_file);
        break;
      case Message::kFinish:
        Member(Tag::kStatusTag, false);
        Integer(f.status);
        break;
      case Message::kProgress:
        Member(Tag::kStageTag, false);
        Integer(f.stage);
        Member(Tag::kCountTag, false);
        Integer(f.count);
        Member(Tag::kTotalTag, false);
        Integer(f.total);
        break;
      case Message::kMessage:
        Member(Tag::kSeverityTag, false);
        Integer(f.severity);
        Member(Tag::kBodyTag, false);
        Quoted(f.body);
        break;
      default:
        break;
    }
    text_ += "\r\n}";
    AppendUtf16(out, text_);
  }

  bool Decode(const WideChar* input, Fields& f) {
    FlatReader reader(Utf8Into(utf8_, input, Length(input)));
    if (!reader.Consume('{')) return false;
    bool typed = false;
    if (!reader.Consume('}')) {
      do {
        if (!reader.String(key_) || !reader.Consume(':')) return false;
        if (reader.AtString()) {
          if (!reader.String(value_)) return false;
          WideString* field = key_ == Tag::kBodyTag           ? &f.body
                              : key_ == Tag::kYalFileTag      ? &f.yal_file
                              : key_ == Tag::kProjectFileTag  ? &f.project_file
                              : key_ == Tag::kTemplateFileTag ? &f.template_file
                                                              : nullptr;
          if (field != nullptr) {
            field->clear();
            AppendUtf16(*field, value_);
          }
        } else {
          long long value;
          if (!reader.Integer(value)) return false;
          const int low = static_cast<int>(value);
          if (key_ == Tag::kTypeTag) {
            f.type = low;
            typed = true;
          } else if (key_ == Tag::kStageTag) {
            f.stage = low;
          } else if (key_ == Tag::kCountTag) {
            f.count = low;
          } else if (key_ == Tag::kTotalTag) {
            f.total = low;
          } else if (key_ == Tag::kSeverityTag) {
            f.severity = low;
          } else if (key_ == Tag::kStatusTag) {
            f.status = low;
          }
        }
      } while (reader.Consume(','));
      if (!reader.Consume('}')) return false;
    }
    return reader.AtEnd() && typed && f.type >= 0 && f.type <= 4;
  }

 private:
  void Member(const char* key, bool first) {
    text_ += first ? "{\r\n\t\"" : ",\r\n\t\"";
    text_ += key;
    text_ += "\": ";
  }

  void Integer(int value) {
    char digits[16];
    const std::to_chars_result result =
        std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, result.ptr);
  }

  // Appends `text` as a JSON string: runs of plain bytes whole, `"`, `\\`
  // and bytes below 0x20 escaped.
  void Quoted(const WideString& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string_view utf8 = Utf8Into(utf8_, text.data(), text.size());
    text_ += '"';
    const char* run = utf8.data();
    const char* const end = run + utf8.size();
    for (const char* p = run; p != end; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      const char code = kFloorEscapes.code[c];
      if (code == 0) continue;
      text_.append(run, p);
      run = p + 1;
      if (code == 'u') {
        const char escape[] = {'\\', 'u',          '0',
                               '0',  kHex[c >> 4], kHex[c & 0xF]};
        text_.append(escape, sizeof escape);
      } else {
        const char escape[] = {'\\', code};
        text_.append(escape, sizeof escape);
      }
    }
    text_.append(run, end);
    text_ += '"';
  }

  std::string utf8_;   // the UTF-8 of a field or of the input text
  std::string text_;   // the JSON text being written
  std::string key_;    // the key being read
  std::string value_;  // the string member being read
};

}  // namespace tervane_bench

#endif  // QUARN_BENCH_PEERS_H_
