// Tests of the document tree: kinds and fallbacks, how writing access
// reshapes nodes, member order and duplicate keys across the size at which
// objects start to keep an index, keys with NUL bytes, deep copies, moves
// and assignments that alias the tree (run them under ASan), references that
// survive growth, deep trees that must not use the stack, and the keyed
// hash of the object index.

#include "quarn/dom.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "src/platform/dom_internal.h"

namespace quarn {
namespace {

static_assert(std::is_nothrow_move_constructible_v<Dom>);
static_assert(std::is_nothrow_move_assignable_v<Dom>);
static_assert(std::is_copy_constructible_v<Dom>);
static_assert(std::is_copy_assignable_v<Dom>);

// Positional read access; a literal 0 on a non-const node would also match
// the key overloads.
const Dom& At(const Dom& node, std::size_t index) { return node[index]; }

Dom MakeArray(std::vector<Dom> items) {
  Dom node;
  node.toArray();
  for (Dom& item : items) node.append() = std::move(item);
  return node;
}

TEST(DomTest, KindsAndFallbacks) {
  struct Case {
    const char* name;
    Dom node;
    Dom::Kind kind;
  };
  const Case cases[] = {
      {"null", Dom(), Dom::Kind::kNull},
      {"true", Dom(true), Dom::Kind::kBool},
      {"int", Dom(-7), Dom::Kind::kInt},
      {"long long max", Dom(std::numeric_limits<long long>::max()),
       Dom::Kind::kInt},
      {"whole double", Dom(3.0), Dom::Kind::kDouble},
      {"string", Dom(std::string("text")), Dom::Kind::kString},
      {"empty array", Dom().toArray(), Dom::Kind::kArray},
      {"empty object", Dom().toObject(), Dom::Kind::kObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Dom& node = c.node;
    EXPECT_EQ(node.kind(), c.kind);
    EXPECT_EQ(node.isNull(), c.kind == Dom::Kind::kNull);
    EXPECT_EQ(node.isBool(), c.kind == Dom::Kind::kBool);
    EXPECT_EQ(node.isInt(), c.kind == Dom::Kind::kInt);
    EXPECT_EQ(node.isDouble(), c.kind == Dom::Kind::kDouble);
    EXPECT_EQ(node.isString(), c.kind == Dom::Kind::kString);
    EXPECT_EQ(node.isArray(), c.kind == Dom::Kind::kArray);
    EXPECT_EQ(node.isObject(), c.kind == Dom::Kind::kObject);
    // Each accessor gives the fallback for every other kind.
    if (c.kind != Dom::Kind::kBool) {
      EXPECT_FALSE(node.asBool(false));
    }
    if (c.kind != Dom::Kind::kInt) {
      EXPECT_EQ(node.asInt(99), 99);
    }
    if (c.kind != Dom::Kind::kDouble) {
      EXPECT_EQ(node.asDouble(0.5), 0.5);
    }
    if (c.kind != Dom::Kind::kString) {
      EXPECT_EQ(node.asString("fallback"), "fallback");
      EXPECT_EQ(node.stringValue(), nullptr);
    }
    EXPECT_EQ(node.size(), 0u);
    EXPECT_FALSE(node.has("x"));
    EXPECT_TRUE(node["x"].isNull());
    EXPECT_TRUE(node[std::size_t{0}].isNull());
    EXPECT_EQ(node.keyAt(0), "");
  }
  EXPECT_TRUE(Dom(true).asBool(false));
  EXPECT_EQ(Dom(std::numeric_limits<long long>::min()).asInt(0),
            std::numeric_limits<long long>::min());
  EXPECT_EQ(Dom(2.5).asDouble(0), 2.5);
  EXPECT_EQ(Dom("abc").asString(""), "abc");
  const std::string with_nul("a\0b", 3);
  EXPECT_EQ(*Dom(with_nul).stringValue(), with_nul);
  // An empty string holds no storage: a string node all the same.
  for (const Dom& empty :
       {Dom(""), Dom(std::string()), Dom(static_cast<const char*>(nullptr))}) {
    EXPECT_TRUE(empty.isString());
    EXPECT_EQ(empty.stringValue(), nullptr);
    EXPECT_EQ(empty.asString("fallback"), "");
    EXPECT_EQ(empty, Dom(""));
    EXPECT_NE(empty, Dom("x"));
    EXPECT_NE(empty, Dom());
  }
}

TEST(DomTest, WritingAccessReplacesOtherKinds) {
  struct Case {
    const char* name;
    Dom node;
  };
  Dom object_with_member;
  object_with_member["old"] = Dom(1);
  const Case cases[] = {
      {"null", Dom()},
      {"int", Dom(5)},
      {"string", Dom("s")},
      {"array", MakeArray({Dom(1), Dom(2)})},
      {"object", object_with_member},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dom keyed = c.node;
    keyed["k"] = Dom(7);
    ASSERT_TRUE(keyed.isObject());
    EXPECT_EQ(keyed["k"].asInt(0), 7);
    EXPECT_EQ(keyed.size(), c.node.isObject() ? 2u : 1u);

    Dom appended = c.node;
    appended.append() = Dom(8);
    ASSERT_TRUE(appended.isArray());
    EXPECT_EQ(appended.size(), c.node.isArray() ? 3u : 1u);
    EXPECT_EQ(appended[appended.size() - 1].asInt(0), 8);

    Dom as_array = c.node;
    as_array.toArray();
    EXPECT_EQ(as_array, c.node.isArray() ? c.node : Dom().toArray());
    Dom as_object = c.node;
    as_object.toObject();
    EXPECT_EQ(as_object, c.node.isObject() ? c.node : Dom().toObject());
  }
}

TEST(DomTest, MissingMemberCreatesNullAndConstReadDoesNot) {
  Dom doc;
  Dom& created = doc["a"];
  EXPECT_TRUE(created.isNull());
  EXPECT_TRUE(doc.has("a"));
  EXPECT_TRUE(doc.has(std::string("a")));

  const Dom& view = doc;
  EXPECT_TRUE(view["missing"].isNull());
  EXPECT_TRUE(view[std::string("missing")].isNull());
  EXPECT_FALSE(doc.has("missing"));
  EXPECT_EQ(doc.size(), 1u);
  EXPECT_TRUE(view[std::size_t{1}].isNull());
  EXPECT_EQ(view.keyAt(1), "");
}

// The key may be text held by the node that is about to become an object.
TEST(DomTest, KeyTakenFromTheNodeItself) {
  Dom node("key text");
  node[node.stringValue()->c_str()] = Dom(1);
  ASSERT_TRUE(node.isObject());
  EXPECT_EQ(node.keyAt(0), "key text");
}

// Objects switch from linear search to an index past a handful of members;
// run the same checks on both sides of that switch and far beyond it.
TEST(DomTest, MembersKeepOrderAndLastValueWins) {
  for (int count : {1, 2, 8, 9, 10, 17, 100, 100000}) {
    SCOPED_TRACE(count);
    Dom doc;
    for (int i = 0; i < count; ++i) doc["k" + std::to_string(i)] = Dom(i);
    // Set every key again, in reverse, to new values.
    for (int i = count - 1; i >= 0; --i) {
      doc["k" + std::to_string(i)] = Dom(-i);
    }
    ASSERT_EQ(doc.size(), static_cast<std::size_t>(count));
    const Dom& view = doc;
    for (int i = 0; i < count; ++i) {
      const std::string key = "k" + std::to_string(i);
      ASSERT_EQ(view.keyAt(i), key);
      ASSERT_EQ(view[static_cast<std::size_t>(i)].asInt(1), -i);
      ASSERT_TRUE(view.has(key));
      ASSERT_EQ(view[key].asInt(1), -i);
    }
    EXPECT_FALSE(view.has("k" + std::to_string(count)));
    EXPECT_FALSE(view.has(""));

    // A copy keeps working as an index of its own.
    Dom copy = doc;
    copy["extra"] = Dom(1);
    copy["k0"] = Dom(42);
    EXPECT_EQ(copy.size(), doc.size() + 1);
    EXPECT_EQ(copy["k0"].asInt(0), 42);
    EXPECT_EQ(view["k0"].asInt(1), 0);
    EXPECT_FALSE(doc.has("extra"));
  }
}

TEST(DomTest, KeysAreCaseSensitiveAndMayBeEmpty) {
  Dom doc;
  doc[std::string("a")] = Dom(1);
  doc[std::string("A")] = Dom(2);
  doc[std::string("")] = Dom(3);
  EXPECT_EQ(doc.size(), 3u);
  EXPECT_EQ(doc["A"].asInt(0), 2);
  EXPECT_EQ(doc[""].asInt(0), 3);
}

// Keys given with a length keep it, NUL bytes included, in every overload;
// a `const char*` key ends at its first NUL.
TEST(DomTest, KeysWithNulBytesStayWhole) {
  const std::string a_nul_b("a\0b", 3);
  Dom doc;
  doc[a_nul_b] = Dom(1);
  doc[std::string("a")] = Dom(2);
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc.keyAt(0), std::string_view(a_nul_b));
  EXPECT_EQ(doc.keyAt(0).size(), 3u);
  const Dom& view = doc;
  EXPECT_EQ(view[doc.keyAt(0)].asInt(0), 1);
  EXPECT_EQ(view[a_nul_b].asInt(0), 1);
  EXPECT_EQ(view[std::string_view(a_nul_b)].asInt(0), 1);
  EXPECT_TRUE(doc.has(a_nul_b));
  EXPECT_TRUE(doc.has(doc.keyAt(0)));
  EXPECT_EQ(view["a\0b"].asInt(0), 2);  // a C string ends at the NUL
  EXPECT_FALSE(doc.has(std::string("a\0c", 3)));
  EXPECT_EQ(doc[doc.keyAt(0)].asInt(0), 1);  // writing access finds it too
  EXPECT_EQ(doc.size(), 2u);

  // The same through the reader, and past the size that builds an index.
  Dom read;
  ASSERT_TRUE(
      DomReaderJson::FromString(read, "{\"a\\u0000b\":1,\"a\":2}", nullptr));
  EXPECT_EQ(read[read.keyAt(0)].asInt(0), 1);
  EXPECT_EQ(read[read.keyAt(1)].asInt(0), 2);
  Dom many;
  for (int i = 0; i < 40; ++i) {
    many[std::string(static_cast<std::size_t>(i % 20), '\0') +
         std::to_string(i)] = Dom(i);
  }
  ASSERT_EQ(many.size(), 40u);
  for (std::size_t i = 0; i < many.size(); ++i) {
    ASSERT_EQ(many[many.keyAt(i)].asInt(-1), static_cast<long long>(i));
  }
}

// The right side of an assignment may be an entry of the container the left
// side grows, at every size: across the first block's room, the segments
// after it, the reader's exactly sized blocks and single entries, and the
// size at which objects build their index.
TEST(DomTest, AssignmentFromAnEntryOfTheGrowingContainer) {
  for (int count = 1; count <= 140; ++count) {
    SCOPED_TRACE(count);
    std::string array_text = "[\"first\"";
    std::string object_text = "{\"a\":\"first\"";
    for (int i = 1; i < count; ++i) {
      array_text += ",[" + std::to_string(i) + "]";
      object_text +=
          ",\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "]";
    }
    array_text += "]";
    object_text += "}";
    Dom read_array;
    Dom read_object;
    ASSERT_TRUE(
        DomReaderJson::FromString(read_array, array_text.c_str(), nullptr));
    ASSERT_TRUE(
        DomReaderJson::FromString(read_object, object_text.c_str(), nullptr));
    Dom built_array;
    Dom built_object;
    built_array.append() = Dom("first");
    built_object["a"] = Dom("first");
    for (int i = 1; i < count; ++i) {
      built_array.append().append() = Dom(i);
      built_object["k" + std::to_string(i)].append() = Dom(i);
    }
    for (Dom* array : {&read_array, &built_array}) {
      const Dom before = *array;
      array->append() = (*array)[0];
      array->append() = (*array)[array->size() - 2];
      ASSERT_EQ(array->size(), before.size() + 2);
      EXPECT_EQ((*array)[array->size() - 2].asString(""), "first");
      EXPECT_EQ((*array)[array->size() - 1], before[before.size() - 1]);
    }
    for (Dom* object : {&read_object, &built_object}) {
      const Dom before = *object;
      (*object)["e"] = (*object)["a"];
      (*object)["f"] = (*object)[object->keyAt(object->size() - 2)];
      ASSERT_EQ(object->size(), before.size() + 2);
      EXPECT_EQ((*object)["e"].asString(""), "first");
      EXPECT_EQ((*object)["f"], before[before.size() - 1]);
      EXPECT_EQ((*object)["a"].asString(""), "first");
    }
  }
}

// References to entries, keys and strings survive any number of insertions
// into the same container.
TEST(DomTest, ReferencesSurviveGrowth) {
  Dom read;
  ASSERT_TRUE(DomReaderJson::FromString(
      read, "{\"long key of a member\":[\"text\"],\"b\":2}", nullptr));
  Dom built;
  built["long key of a member"].append() = Dom("text");
  built["b"] = Dom(2);
  for (Dom* doc : {&read, &built}) {
    Dom& member = (*doc)["long key of a member"];
    const std::string_view key = doc->keyAt(0);
    const Dom& element = member[0];
    const std::string* text = element.stringValue();
    for (int i = 0; i < 5000; ++i) {
      (*doc)["m" + std::to_string(i)] = Dom(i);
      member.append() = Dom(i);
    }
    EXPECT_EQ(&member, &(*doc)["long key of a member"]);
    EXPECT_EQ(key, "long key of a member");
    EXPECT_EQ(key.data(), doc->keyAt(0).data());
    EXPECT_EQ(&element, &member[0]);
    EXPECT_EQ(text, member[0].stringValue());
    EXPECT_EQ(*text, "text");
  }
}

// A node cannot take a tree it lies in; such a move changes nothing and
// leaks nothing (LeakSanitizer would report the cycle it used to make).
TEST(DomTest, MoveIntoItsOwnTreeChangesNothing) {
  auto sample = [] {
    Dom doc;
    doc["a"]["b"].append() = Dom("deep");
    doc["c"] = Dom(3);
    return doc;
  };
  {
    Dom d = sample();
    d["x"] = std::move(d);
    Dom expected = sample();
    expected["x"];
    EXPECT_EQ(d, expected);
  }
  {
    Dom d = sample();
    d["a"]["b"].append() = std::move(d);
    Dom expected = sample();
    expected["a"]["b"].append();
    EXPECT_EQ(d, expected);
  }
  {
    Dom d = sample();
    d["a"]["new"] = std::move(d["a"]);
    Dom expected = sample();
    expected["a"]["new"];
    EXPECT_EQ(d, expected);
  }
  {
    Dom d;
    d.append().append().append();
    Dom& innermost = d.append();
    innermost = std::move(d);  // a chain of single entries
    EXPECT_EQ(d.size(), 2u);
  }
  {
    Dom d;
    ASSERT_TRUE(DomReaderJson::FromString(d, "[[[1]],[2,3]]", nullptr));
    Dom& inner = const_cast<Dom&>(d[0][0]);
    inner.append() = std::move(d);
    EXPECT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0][0].size(), 2u);
  }
  // Moves that do not nest a tree in itself still move.
  Dom d = sample();
  d["moved"] = std::move(d["a"]);
  EXPECT_TRUE(d["a"].isNull());
  EXPECT_EQ(d["moved"]["b"][0].asString(""), "deep");
  Dom other = sample();
  d["other"] = std::move(other);
  EXPECT_TRUE(other.isNull());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(d["other"]["c"].asInt(0), 3);
}

TEST(DomTest, CopiesAreDeep) {
  Dom original;
  original["list"].append() = Dom("x");
  original["list"].append()["inner"] = Dom(1.5);
  Dom copy(original);
  EXPECT_EQ(copy, original);
  copy["list"].append() = Dom(3);
  copy["list"].toArray();
  EXPECT_EQ(original["list"].size(), 2u);
  EXPECT_NE(copy, original);

  Dom assigned;
  assigned = original;
  EXPECT_EQ(assigned, original);
  EXPECT_NE(At(original["list"], 0).stringValue(),
            At(assigned["list"], 0).stringValue());
}

TEST(DomTest, MovesLeaveNullAndMayTakeFromOwnTree) {
  Dom source;
  source["a"] = Dom("text");
  Dom target(std::move(source));
  EXPECT_TRUE(source.isNull());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(target["a"].asString(""), "text");

  Dom other(5);
  other = std::move(target);
  EXPECT_TRUE(target.isNull());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(other["a"].asString(""), "text");

  Dom& self = other;
  other = std::move(self);
  EXPECT_EQ(other["a"].asString(""), "text");

  // Taking a node's own descendant, by move and by copy.
  Dom doc;
  doc["child"]["grandchild"] = Dom(9);
  doc = std::move(doc["child"]);
  EXPECT_EQ(doc["grandchild"].asInt(0), 9);
  EXPECT_EQ(doc.size(), 1u);
  doc = doc["grandchild"];
  EXPECT_EQ(doc.asInt(0), 9);
  Dom list = MakeArray({MakeArray({Dom(1)})});
  list = At(list, 0);
  EXPECT_EQ(list, MakeArray({Dom(1)}));
}

TEST(DomTest, Equality) {
  Dom ab;
  ab["a"] = Dom(1);
  ab["b"] = Dom(2);
  Dom ba;
  ba["b"] = Dom(2);
  ba["a"] = Dom(1);
  Dom ac;
  ac["a"] = Dom(1);
  ac["c"] = Dom(2);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Dom left;
    Dom right;
    bool equal;
  };
  const Case cases[] = {
      {"null", Dom(), Dom(), true},
      {"int and double", Dom(1), Dom(1.0), false},
      {"int and bool", Dom(1), Dom(true), false},
      {"zero and negative zero", Dom(0.0), Dom(-0.0), true},
      {"NaN", Dom(nan), Dom(nan), false},
      {"strings", Dom("a"), Dom("a"), true},
      {"string prefix", Dom("a"), Dom("ab"), false},
      {"null and empty array", Dom(), Dom().toArray(), false},
      {"empty array and object", Dom().toArray(), Dom().toObject(), false},
      {"member order", ab, ba, false},
      {"member key", ab, ac, false},
      {"same members", ab, Dom(ab), true},
      {"element count", MakeArray({Dom(1)}), MakeArray({Dom(1), Dom()}), false},
      {"nested difference", MakeArray({Dom(), ab}), MakeArray({Dom(), ac}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.left == c.right, c.equal);
    EXPECT_EQ(c.right == c.left, c.equal);
    EXPECT_EQ(c.left != c.right, !c.equal);
  }
}

// A million levels, alternating arrays and objects: built in code, copied,
// compared and destroyed, all without recursion.
Dom BuildDeep(int depth, const char* leaf) {
  Dom root;
  Dom* node = &root;
  for (int i = 0; i < depth; ++i) {
    node = i % 2 == 0 ? &node->append() : &(*node)["k"];
  }
  *node = Dom(leaf);
  return root;
}

TEST(DomTest, VeryDeepTreesDoNotUseTheStack) {
  constexpr int kDepth = 1000000;
  const Dom deep = BuildDeep(kDepth, "leaf");
  Dom copy = deep;
  EXPECT_TRUE(copy == deep);
  const Dom other = BuildDeep(kDepth, "other leaf");
  EXPECT_FALSE(other == deep);
  copy = other;
  EXPECT_TRUE(copy == other);
  EXPECT_FALSE(copy == deep);
  copy = Dom();
  EXPECT_TRUE(copy.isNull());
}

// SipHash-1-3 under the key 00 01 .. 0f, for the messages 00, 00 01, ..,
// 00 01 .. 3e (lengths 0 to 63), the inputs of the published reference
// vectors. The expected values come from the straightforward SipHash-c-d
// below, written from the algorithm's description independently of the
// library's; it is itself checked against two published SipHash-2-4 values
// (the empty message, and the paper's 15-byte example), since the published
// table for SipHash-1-3 is not reproduced here.
std::uint64_t ReferenceSipHash(int c_rounds, int d_rounds,
                               const unsigned char key[16],
                               const unsigned char* message,
                               std::size_t length) {
  auto load = [](const unsigned char* p, std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
      value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    }
    return value;
  };
  auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  const std::uint64_t k0 = load(key, 8);
  const std::uint64_t k1 = load(key + 8, 8);
  std::uint64_t v[4] = {k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL,
                        k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};
  auto round = [&] {
    v[0] += v[1];
    v[1] = rotl(v[1], 13) ^ v[0];
    v[0] = rotl(v[0], 32);
    v[2] += v[3];
    v[3] = rotl(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = rotl(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = rotl(v[1], 17) ^ v[2];
    v[2] = rotl(v[2], 32);
  };
  // The message in 8-byte words, the last padded with zeros and carrying
  // the length in its top byte.
  std::vector<std::uint64_t> words;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) words.push_back(load(message + i, 8));
  words.push_back(load(message + i, length - i) |
                  (static_cast<std::uint64_t>(length & 0xff) << 56));
  for (const std::uint64_t m : words) {
    v[3] ^= m;
    for (int r = 0; r < c_rounds; ++r) round();
    v[0] ^= m;
  }
  v[2] ^= 0xff;
  for (int r = 0; r < d_rounds; ++r) round();
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

TEST(DomTest, SipHash13MatchesTheReferenceVectors) {
  unsigned char key[16];
  unsigned char message[64];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 64; ++i) message[i] = static_cast<unsigned char>(i);
  // The reference itself, as SipHash-2-4, against published values.
  EXPECT_EQ(ReferenceSipHash(2, 4, key, message, 0), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(ReferenceSipHash(2, 4, key, message, 15), 0xa129ca6149be45e5ULL);

  const std::uint64_t k[2] = {0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  for (std::size_t length = 0; length < 64; ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(internal::SipHash13(
                  k, std::string_view(reinterpret_cast<const char*>(message),
                                      length)),
              ReferenceSipHash(1, 3, key, message, length));
  }
}

}  // namespace
}  // namespace quarn
