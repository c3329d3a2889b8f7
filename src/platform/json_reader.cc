// The JSON reader: simdjson's DOM parser checks the text (RFC 8259 grammar,
// UTF-8, depth at most 1024) and produces its own tape, which is then copied
// into a `Dom`. A parser is made for each call, so no state is shared.
//
// Numbers, as simdjson classifies them: a number without fraction or exponent
// in [-2^63, 2^63) is an integer node ("-0" is the integer 0); one in
// [2^63, 2^64) becomes the nearest double; an integer outside both ranges,
// and any number whose magnitude overflows a double (1e400), is rejected.
// "-0.0" is the double -0.0; underflowing numbers (1e-400) become 0.0.

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <simdjson.h>

#include "quarn/dom.h"
#include "src/platform/dom_internal.h"

namespace quarn {

namespace {

// Copies `element` into the null node `out`. The recursion is bounded by the
// parser's depth limit.
void Build(simdjson::dom::element element, Dom& out) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::ARRAY: {
      const simdjson::dom::array array = element.get_array().value_unsafe();
      // size() saturates for huge arrays; it is only a capacity hint.
      auto& target = DomAccess::MakeArray(out, array.size());
      for (simdjson::dom::element child : array) {
        target.items.emplace_back();
        Build(child, target.items.back());
      }
      break;
    }
    case element_type::OBJECT: {
      const simdjson::dom::object object =
          element.get_object().value_unsafe();
      auto& target = DomAccess::MakeObject(out, object.size());
      for (simdjson::dom::key_value_pair member : object) {
        Dom value;
        Build(member.value, value);
        // A repeated key replaces the earlier value in its first position.
        target.Set(std::string(member.key), std::move(value));
      }
      break;
    }
    case element_type::INT64:
      out = Dom(static_cast<long long>(element.get_int64().value_unsafe()));
      break;
    case element_type::UINT64:
      // Only values above INT64_MAX are classified as unsigned.
      out = Dom(static_cast<double>(element.get_uint64().value_unsafe()));
      break;
    case element_type::DOUBLE:
      out = Dom(element.get_double().value_unsafe());
      break;
    case element_type::STRING: {
      const std::string_view text = element.get_string().value_unsafe();
      out = Dom(std::string(text));
      break;
    }
    case element_type::BOOL:
      out = Dom(element.get_bool().value_unsafe());
      break;
    case element_type::NULL_VALUE:
      break;
  }
}

bool Fail(std::string* error, const char* reason) {
  if (error != nullptr) *error = reason;
  return false;
}

}  // namespace

bool DomReaderJson::FromString(Dom& document, const char* text,
                               std::string* error) {
  if (text == nullptr) return Fail(error, "no text given");
  return FromString(document, text, std::strlen(text), error);
}

bool DomReaderJson::FromString(Dom& document, const char* text,
                               std::size_t length, std::string* error) {
  if (text == nullptr) return Fail(error, "no text given");
  // A raw NUL is never valid JSON; reject it outright rather than depend on
  // where in the text the parser would notice it.
  if (std::memchr(text, 0, length) != nullptr) {
    return Fail(error, "the text holds a NUL byte");
  }
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  // The text carries no padding, so let the parser copy it into a padded
  // buffer of its own.
  const simdjson::error_code code =
      parser.parse(text, length, /*realloc_if_needed=*/true).get(root);
  if (code != simdjson::SUCCESS) {
    return Fail(error, simdjson::error_message(code));
  }
  Dom result;
  Build(root, result);
  document = std::move(result);
  return true;
}

}  // namespace quarn
