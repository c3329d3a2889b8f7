// The structures a caller would otherwise write for a feature filter, which
// the filter benchmarks measure the library against, and the pair they add. Each keeps classes and
// features in ascending order, holds a class without features, and passes
// everything while it holds no class.

#ifndef QUARN_BENCH_FILTER_PEERS_H_
#define QUARN_BENCH_FILTER_PEERS_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace tervane_bench {

// One class id and one feature id, as the filter benchmarks generate them.
struct FilterPair {
  std::int64_t c;
  std::int64_t f;
};

// Node-based standard containers.
struct StdMapSetFilter {
  std::map<std::int64_t, std::set<std::int64_t>> classes;
  void Add(std::int64_t c, std::int64_t f) { classes[c].insert(f); }
  bool Passes(std::int64_t c, std::int64_t f) const {
    if (classes.empty()) return true;
    auto it = classes.find(c);
    return it != classes.end() && it->second.count(f) != 0;
  }
};

// A sorted vector of classes, each with a sorted vector of features,
// searched by bisection: the reference for lookups (no node is cheaper to
// search than a sorted array), though its `Add` moves the tail of a vector.
class FlatFilter {
 public:
  void Add(std::int64_t c, std::int64_t f) {
    auto it = std::lower_bound(classes_.begin(), classes_.end(), c, Less);
    if (it == classes_.end() || it->id != c) it = classes_.insert(it, {c, {}});
    auto& fs = it->features;
    auto jt = std::lower_bound(fs.begin(), fs.end(), f);
    if (jt == fs.end() || *jt != f) fs.insert(jt, f);
  }
  bool Passes(std::int64_t c, std::int64_t f) const {
    if (classes_.empty()) return true;
    auto it = std::lower_bound(classes_.begin(), classes_.end(), c, Less);
    if (it == classes_.end() || it->id != c) return false;
    return std::binary_search(it->features.begin(), it->features.end(), f);
  }

 private:
  struct Class {
    std::int64_t id;
    std::vector<std::int64_t> features;
  };
  static bool Less(const Class& a, std::int64_t b) { return a.id < b; }
  std::vector<Class> classes_;
};

}  // namespace tervane_bench

#endif  // QUARN_BENCH_FILTER_PEERS_H_
