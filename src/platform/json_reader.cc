// `DomReaderJson`: the lexer of json_lexer.h, reporting to a `TreeBuilder`.
//
// The builder sizes every container by what it holds and keeps the open
// containers on the heap, and the lexer keeps one bit per open container:
// neither recurses, so reading needs the same small stack at any depth. The
// result replaces the caller's document only once the whole text is read.

#include "src/platform/json_reader.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "quarn/dom.h"
#include "src/platform/dom_internal.h"
#include "src/platform/json_lexer.h"

namespace quarn {
namespace internal {

namespace {

// Hands what the lexer reads to the builder.
class DomHandler {
 public:
  explicit DomHandler(TreeBuilder& builder) noexcept : builder_(builder) {}

  void BeginObject() { builder_.BeginObject(); }
  void BeginArray() { builder_.BeginArray(); }
  void End() { builder_.End(); }
  void Key(std::string_view key) { builder_.Key(key); }
  std::string* StringSink(bool& /*room_for_rest*/) noexcept { return &text_; }
  void String(bool /*holds_nul*/) {
    builder_.Value(Dom(std::move(text_)));
    text_.clear();
  }
  void Integer(long long value) { builder_.Value(Dom(value)); }
  void Double(double value) { builder_.Value(Dom(value)); }
  void Bool(bool value) { builder_.Value(Dom(value)); }
  void Null() { builder_.Value(Dom()); }

 private:
  TreeBuilder& builder_;
  std::string text_;
};

}  // namespace

std::string JsonRefusalText(const JsonRefusal& refusal, const char* unit_name) {
  return std::string("expected ") + refusal.expected + " at " + unit_name +
         " " + std::to_string(refusal.offset);
}

bool ReadJsonText(Dom& document, const char* text, std::size_t length,
                  JsonRefusal& refusal) {
  TreeBuilder builder;
  {
    DomHandler handler(builder);
    JsonLexer<char> lexer(text, length);
    if (!lexer.Read(handler)) {
      refusal = lexer.refusal();
      return false;
    }
  }
  // The text may be a string inside `document`: it is replaced only now.
  Dom old;
  DomAccess::Relocate(document, old);
  DomAccess::Relocate(builder.root(), document);
  return true;
}

}  // namespace internal

bool DomReaderJson::FromString(Dom& document, const char* text,
                               std::string* error) {
  return FromString(document, text, text == nullptr ? 0 : std::strlen(text),
                    error);
}

bool DomReaderJson::FromString(Dom& document, const char* text,
                               std::size_t length, std::string* error) {
  if (text == nullptr) {
    if (error != nullptr) *error = "expected a text, given none";
    return false;
  }
  internal::JsonRefusal refusal;
  if (internal::ReadJsonText(document, text, length, refusal)) return true;
  if (error != nullptr) *error = internal::JsonRefusalText(refusal, "byte");
  return false;
}

}  // namespace quarn
