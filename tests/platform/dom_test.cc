// Tests of the document tree: kinds and fallbacks, how writing access
// reshapes nodes, member order and duplicate keys across the size at which
// objects start to keep an index, deep copies, moves that alias the tree, and
// deep trees that must not use the stack.

#include "quarn/dom.h"

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quarn
