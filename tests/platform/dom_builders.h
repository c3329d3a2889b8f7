// Builders of small document trees for the JSON reader and writer tests.

#ifndef QUARN_TESTS_PLATFORM_DOM_BUILDERS_H_
#define QUARN_TESTS_PLATFORM_DOM_BUILDERS_H_

#include <utility>
#include <vector>

#include "quarn/dom.h"

namespace quarn {
namespace testutil {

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

}  // namespace testutil
}  // namespace quarn

#endif  // QUARN_TESTS_PLATFORM_DOM_BUILDERS_H_
