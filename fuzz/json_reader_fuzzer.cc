// Fuzzes the JSON reader, and the writer on everything the reader accepts.
//
// Input: any bytes, taken as UTF-8 JSON text. Checked properties:
// - the reader accepts exactly what simdjson's DOM parser accepts (and no
//   text holding a NUL byte), gives simdjson's error text when it refuses,
//   and builds the tree simdjson's result describes, member order, repeated
//   keys and the sign of zero included;
// - the length-taking and the NUL-terminated forms of the reader agree;
// - a refused text leaves the document as it was and gives a reason;
// - an accepted document equals its copy, and is written by the writer
//   (which may not refuse it) into text that reads back as an equal tree,
//   both in the message layout and in a compact one.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "fuzz/fuzz_support.h"
#include "quarn/dom.h"

namespace {

// Whether `node` is the tree simdjson's result describes: the same kinds and
// values (a double's sign included), object members in the order of their
// first appearance with the last value given, keys compared whole (NUL
// bytes too). The recursion is bounded by simdjson's depth limit.
bool Same(const quarn::Dom& node, simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::ARRAY: {
      const simdjson::dom::array items = element.get_array().value_unsafe();
      if (!node.isArray()) return false;
      std::size_t i = 0;
      for (simdjson::dom::element child : items) {
        if (i >= node.size() || !Same(node[i], child)) return false;
        ++i;
      }
      return i == node.size();
    }
    case element_type::OBJECT: {
      const simdjson::dom::object object = element.get_object().value_unsafe();
      std::vector<std::pair<std::string_view, simdjson::dom::element>> members;
      std::unordered_map<std::string_view, std::size_t> position;
      for (simdjson::dom::key_value_pair member : object) {
        const auto found = position.find(member.key);
        if (found != position.end()) {
          members[found->second].second = member.value;
        } else {
          position.emplace(member.key, members.size());
          members.emplace_back(member.key, member.value);
        }
      }
      if (!node.isObject() || node.size() != members.size()) return false;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (node.keyAt(i) != members[i].first) return false;
        if (!Same(node[i], members[i].second)) return false;
      }
      return true;
    }
    case element_type::INT64:
      return node.isInt() &&
             node.asInt(0) == element.get_int64().value_unsafe();
    case element_type::UINT64:
      return node.isDouble() &&
             node.asDouble(0) ==
                 static_cast<double>(element.get_uint64().value_unsafe());
    case element_type::DOUBLE: {
      const double value = element.get_double().value_unsafe();
      return node.isDouble() && node.asDouble(0) == value &&
             std::signbit(node.asDouble(0)) == std::signbit(value);
    }
    case element_type::STRING:
      return node.isString() &&
             node.asString("") == element.get_string().value_unsafe();
    case element_type::BOOL:
      return node.isBool() &&
             node.asBool(false) == element.get_bool().value_unsafe();
    case element_type::NULL_VALUE:
      return node.isNull();
  }
  return false;
}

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

  // simdjson's own verdict on the same bytes.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  const simdjson::error_code code =
      parser.parse(text, size, /*realloc_if_needed=*/true).get(root);
  const bool has_nul = std::memchr(text, 0, size) != nullptr;
  TERVANE_FUZZ_CHECK(accepted == (code == simdjson::SUCCESS && !has_nul));
  if (!has_nul && code != simdjson::SUCCESS) {
    TERVANE_FUZZ_CHECK(error == simdjson::error_message(code));
  }

  if (!accepted) {
    TERVANE_FUZZ_CHECK(document == marker);
    TERVANE_FUZZ_CHECK(!error.empty());
    return 0;
  }
  TERVANE_FUZZ_CHECK(Same(document, root));

  const quarn::Dom copy = document;
  TERVANE_FUZZ_CHECK(copy == document);
  CheckRoundTrip(document, {"\t", "\r\n"});
  CheckRoundTrip(document, {"", ""});
  return 0;
}
