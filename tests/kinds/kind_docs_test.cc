// The kinds' documentation against their descriptions (kind_rules.h): the
// JSON Schema docs/tervane.schema.json and the member table of
// docs/messages.md name the members each kind reads, in its order, with
// their JSON types, whether they are required, their ranges and defaults.
// A member added to a description and not to the documents fails here.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "src/kinds/kind_rules.h"

namespace quarn {
namespace Tervane {
namespace {

using internal::KeyOf;
using internal::KindOf;
using internal::KindRules;
using internal::MemberRule;
using internal::MemberType;

std::string ReadDoc(const char* name) {
  std::ifstream file(std::string(TERVANE_DOCS_DIR) + "/" + name,
                     std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file),
                     std::istreambuf_iterator<char>());
}

// What a description says of one member, in the words the documents use.
struct Described {
  std::string key;
  std::string json_type;  // "integer" or "string"
  bool required;
  std::string range;          // "0 to 2", "any 32-bit" or "any text"
  std::string default_value;  // "1", "-1" or `""`
};

// The members of `kind` as its description gives them, with the defaults of
// a message built by the kind's default constructor.
std::vector<Described> DescribedMembers(const KindRules& kind) {
  struct Context {
    const KindRules& kind;
    std::vector<Described> members;
  } context{kind, {}};
  kind.with_default(
      [](Message& message, void* pointer) {
        Context& c = *static_cast<Context*>(pointer);
        for (std::size_t i = 0; i < c.kind.count; ++i) {
          const MemberRule& rule = c.kind.members[i];
          Described d;
          d.key = KeyOf(rule.slot);
          d.required = rule.required;
          if (rule.type == MemberType::kText) {
            d.json_type = "string";
            d.range = "any text";
            d.default_value = "\"" + ToUtf8(rule.text_of(message)) + "\"";
          } else {
            d.json_type = "integer";
            d.range = rule.last >= 0 ? "0 to " + std::to_string(rule.last)
                                     : "any 32-bit";
            d.default_value = std::to_string(rule.get(message));
          }
          c.members.push_back(d);
        }
      },
      &context);
  return context.members;
}

std::string Render(const std::vector<Described>& members) {
  std::string out;
  for (const Described& d : members) {
    out += d.key + " " + d.json_type + (d.required ? " required " : " ") +
           d.range + " default " + d.default_value + "\n";
  }
  return out;
}

std::string Trim(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::string Unquoted(const std::string& cell) {
  return cell.size() >= 2 && cell.front() == '`' && cell.back() == '`'
             ? cell.substr(1, cell.size() - 2)
             : cell;
}

// The rows of the table "Members of each kind" of docs/messages.md, by kind
// code.
std::vector<std::vector<Described>> TableMembers(const std::string& doc) {
  std::vector<std::vector<Described>> kinds(Message::kCancel + 1);
  const std::string header = "| Kind (code) | Key | JSON type | Default |";
  std::istringstream lines(doc.substr(doc.find(header)));
  std::string line;
  std::getline(lines, line);  // the header
  std::getline(lines, line);  // the rule under it
  int code = -1;
  while (std::getline(lines, line) && line.rfind("|", 0) == 0) {
    std::vector<std::string> cells;
    std::size_t at = 1;
    for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos;
         at = bar + 1) {
      cells.push_back(Trim(line.substr(at, bar - at)));
    }
    if (cells.size() < 6) {
      ADD_FAILURE() << "short row: " << line;
      continue;
    }
    if (!cells[0].empty()) {
      const std::size_t open = cells[0].find('(');
      code = std::stoi(cells[0].substr(open + 1));
    }
    if (cells[1] == "(none)") continue;
    Described d;
    d.key = Unquoted(cells[1]);
    d.json_type = cells[2];
    // "-1 (unknown)": the value, without its gloss.
    d.default_value = Unquoted(cells[3].substr(0, cells[3].find(" (")));
    d.required = cells[4] == "yes";
    d.range = cells[5];
    kinds.at(static_cast<std::size_t>(code)).push_back(d);
  }
  return kinds;
}

TEST(KindDocsTest, MessagesTableListsEachKindsMembers) {
  const std::string doc = ReadDoc("messages.md");
  ASSERT_FALSE(doc.empty());
  const std::vector<std::vector<Described>> table = TableMembers(doc);
  for (std::int32_t code = Message::kImport; code <= Message::kCancel; ++code) {
    SCOPED_TRACE(NameOf(static_cast<Message::MsgCode>(code)));
    EXPECT_EQ(Render(table[static_cast<std::size_t>(code)]),
              Render(DescribedMembers(*KindOf(code))));
  }
}

// The schema's definition of a kind, in the same words.
std::vector<Described> SchemaMembers(const Dom& schema, std::int32_t code) {
  const Dom& definitions = schema["$defs"];
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const Dom& definition = definitions[i];
    const Dom& properties = definition["properties"];
    if (!properties["type"]["const"].isInt() ||
        properties["type"]["const"].asInt(-1) != code) {
      continue;
    }
    std::vector<std::string> required;
    for (std::size_t r = 0; r < definition["required"].size(); ++r) {
      required.push_back(definition["required"][r].asString(""));
    }
    EXPECT_EQ(required.empty() ? "" : required[0], "type");
    std::vector<Described> members;
    for (std::size_t m = 0; m < properties.size(); ++m) {
      const std::string key(properties.keyAt(m));
      if (key == "type") continue;
      const Dom& property = properties[m];
      Described d;
      d.key = key;
      d.required = false;
      for (const std::string& name : required) d.required |= name == key;
      const std::string ref = property["$ref"].asString("");
      if (ref == "#/$defs/text") {
        d.json_type = "string";
        d.range = "any text";
      } else if (ref == "#/$defs/int32") {
        d.json_type = "integer";
        d.range = "any 32-bit";
      } else if (property["type"].asString("") == "integer" &&
                 property["minimum"].asInt(-1) == 0) {
        d.json_type = "integer";
        d.range = "0 to " + std::to_string(property["maximum"].asInt(-1));
      } else {
        d.json_type = "? " + ref;
      }
      // A default the schema leaves out is the type's own: "" or 0.
      const Dom& value = property["default"];
      d.default_value = value.isInt()      ? std::to_string(value.asInt(0))
                        : value.isString() ? "\"" + value.asString("") + "\""
                        : d.json_type == "string" ? "\"\""
                                                  : "0";
      members.push_back(d);
    }
    return members;
  }
  ADD_FAILURE() << "no definition of kind " << code;
  return {};
}

TEST(KindDocsTest, SchemaDefinesEachKindsMembers) {
  const std::string text = ReadDoc("tervane.schema.json");
  Dom schema;
  ASSERT_TRUE(DomReaderJson::FromString(schema, text.c_str(), nullptr));
  for (std::int32_t code = Message::kImport; code <= Message::kCancel; ++code) {
    SCOPED_TRACE(NameOf(static_cast<Message::MsgCode>(code)));
    EXPECT_EQ(Render(SchemaMembers(schema, code)),
              Render(DescribedMembers(*KindOf(code))));
  }
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn
