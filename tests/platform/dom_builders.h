// Builders of small document trees for the JSON reader and writer tests.

#ifndef TESTS_PLATFORM_DOM_BUILDERS_H_
#define TESTS_PLATFORM_DOM_BUILDERS_H_

#include <utility>
#include <vector>

#include "quarn/dom.h"

namespace quarn {
namespace testing {

// An array of `items`, in order.
inline Dom Array(std::vector<Dom> items) {
  Dom node;
  node.toArray();
  for (Dom& item : items) node.append() = std::move(item);
  return node;
}

// An object of `members`, in order.
inline Dom Object(std::vector<std::pair<const char*, Dom>> members) {
  Dom node;
  node.toObject();
  for (auto& member : members) node[member.first] = std::move(member.second);
  return node;
}

}  // namespace testing
}  // namespace quarn

#endif  // TESTS_PLATFORM_DOM_BUILDERS_H_
