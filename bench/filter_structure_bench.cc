// Candidate structures for the feature filter's class map, compared on the
// operations the filter needs: `Passes` on random probes (hits, misses of a
// feature in a held class, misses of the class) and `Add` of many pairs.
//
// Every candidate keeps classes and features in ascending order and can hold
// a class without features. The flat sorted vectors are the reference:
// binary search is hard to beat for lookups, but their insertion moves the
// tail, so `Add` is linear per pair.
//
//   filter_structure_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
//       --benchmark_enable_random_interleaving=true

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "absl/container/btree_map.h"
#include "absl/container/btree_set.h"
#include "bench/filter_peers.h"
#include "benchmark/benchmark.h"
#include "quarn/tervane/feature_filter.h"

namespace {

using Id = std::int64_t;

// (a) Node-based standard containers, and (c) flat sorted vectors, binary
// search: the reference (bench/filter_peers.h).
using StdMapSet = tervane_bench::StdMapSetFilter;
using Flat = tervane_bench::FlatFilter;

// (b) Abseil B-trees with their defaults (linear search inside a node for
// integer keys).
struct AbslBtree {
  absl::btree_map<Id, absl::btree_set<Id>> classes;
  void Add(Id c, Id f) { classes[c].insert(f); }
  bool Passes(Id c, Id f) const {
    if (classes.empty()) return true;
    auto it = classes.find(c);
    return it != classes.end() && it->second.contains(f);
  }
};

// (d1) Abseil B-trees searching each node by bisection instead.
struct BisectLess {
  using absl_btree_prefer_linear_node_search = std::false_type;
  bool operator()(Id a, Id b) const { return a < b; }
};
struct AbslBtreeBisect {
  absl::btree_map<Id, absl::btree_set<Id, BisectLess>, BisectLess> classes;
  void Add(Id c, Id f) { classes[c].insert(f); }
  bool Passes(Id c, Id f) const {
    if (classes.empty()) return true;
    auto it = classes.find(c);
    return it != classes.end() && it->second.contains(f);
  }
};

// (d2) One B-tree of (class, feature) pairs, with a second one for the
// classes (which may have no features).
struct AbslPairSet {
  absl::btree_set<Id> classes;
  absl::btree_set<std::pair<Id, Id>> pairs;
  void Add(Id c, Id f) {
    classes.insert(c);
    pairs.insert({c, f});
  }
  bool Passes(Id c, Id f) const {
    if (classes.empty()) return true;
    return pairs.contains({c, f});
  }
};

// (d3) Abseil B-trees whose nodes hold more ids than the default 256 bytes
// do: fewer levels, each still one short linear scan.
template <int kNodeBytes>
using WideSet = absl::container_internal::btree_set_container<
    absl::container_internal::btree<absl::container_internal::set_params<
        Id, std::less<Id>, std::allocator<Id>, kNodeBytes, false>>>;
template <int kNodeBytes>
struct AbslBtreeWide {
  absl::btree_map<Id, WideSet<kNodeBytes>> classes;
  void Add(Id c, Id f) { classes[c].insert(f); }
  bool Passes(Id c, Id f) const {
    if (classes.empty()) return true;
    auto it = classes.find(c);
    return it != classes.end() && it->second.contains(f);
  }
};

// The library's filter itself, called through the shared object.
struct Tervane {
  quarn::Tervane::FeatureFilter filter;
  void Add(Id c, Id f) { filter.Add(c, f); }
  bool Passes(Id c, Id f) const { return filter.Passes(c, f); }
};

struct Probe {
  Id c;
  Id f;
};

// 64 Ki probes: far more than any branch predictor learns, and small enough
// to stream from cache while the filter itself does not fit in L2.
constexpr std::size_t kProbeCount = std::size_t{1} << 16;

enum class ProbeKind { kHit, kMissFeature, kMissClass, kMixed };

struct Fixture {
  std::vector<std::pair<Id, std::vector<Id>>> content;  // sorted, distinct
  std::vector<Probe> probes[4];
};

// Classes and features are random, distinct, spread over the whole range;
// misses use values that no class or no feature of that class holds.
Fixture MakeFixture(int class_count, int feature_count) {
  std::mt19937_64 rng(42);
  Fixture fx;
  std::set<Id> class_ids;
  while (static_cast<int>(class_ids.size()) < class_count) {
    class_ids.insert(static_cast<Id>(rng()));
  }
  for (Id c : class_ids) {
    std::set<Id> features;
    while (static_cast<int>(features.size()) < feature_count) {
      features.insert(static_cast<Id>(rng()));
    }
    fx.content.emplace_back(c,
                            std::vector<Id>(features.begin(), features.end()));
  }
  auto random_class = [&]() -> const std::pair<Id, std::vector<Id>>& {
    return fx.content[rng() % fx.content.size()];
  };
  auto hit = [&]() {
    const auto& cl = random_class();
    return Probe{cl.first, cl.second[rng() % cl.second.size()]};
  };
  auto miss_feature = [&]() {
    const auto& cl = random_class();
    for (;;) {
      Id f = static_cast<Id>(rng());
      if (!std::binary_search(cl.second.begin(), cl.second.end(), f)) {
        return Probe{cl.first, f};
      }
    }
  };
  auto miss_class = [&]() {
    for (;;) {
      Id c = static_cast<Id>(rng());
      if (class_ids.count(c) == 0) return Probe{c, static_cast<Id>(rng())};
    }
  };
  for (std::size_t i = 0; i < kProbeCount; ++i) {
    fx.probes[0].push_back(hit());
    fx.probes[1].push_back(miss_feature());
    fx.probes[2].push_back(miss_class());
    switch (rng() % 3) {
      case 0:
        fx.probes[3].push_back(hit());
        break;
      case 1:
        fx.probes[3].push_back(miss_feature());
        break;
      default:
        fx.probes[3].push_back(miss_class());
        break;
    }
  }
  return fx;
}

const Fixture& GetFixture(int classes) {
  static const Fixture big = MakeFixture(1000, 1000);
  static const Fixture small = MakeFixture(10, 10);
  return classes >= 1000 ? big : small;
}

template <typename S>
void BM_Passes(benchmark::State& state) {
  const Fixture& fx = GetFixture(static_cast<int>(state.range(0)));
  const auto& probes = fx.probes[state.range(1)];
  // Inserted in shuffled order, as a filter read from a document or built
  // by a caller would be; the layout of the nodes then is a typical one.
  std::vector<Probe> pairs;
  for (const auto& cl : fx.content) {
    for (Id f : cl.second) pairs.push_back({cl.first, f});
  }
  std::shuffle(pairs.begin(), pairs.end(), std::mt19937_64(7));
  S s;
  for (const Probe& p : pairs) s.Add(p.c, p.f);
  std::size_t i = 0;
  for (auto _ : state) {
    const Probe& p = probes[i];
    benchmark::DoNotOptimize(s.Passes(p.c, p.f));
    i = (i + 1) & (kProbeCount - 1);
  }
}

void PassesArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "probe"});
  for (int n : {1000, 10}) {
    for (int kind = 0; kind < 4; ++kind) b->Args({n, kind});
  }
}

// Adds 1,000,000 pairs: random pairs over 1,000 classes, or descending
// features into one class (for sorted vectors the worst order: every
// insertion moves the whole tail, so they only run the random case).
template <typename S>
void BM_Add(benchmark::State& state) {
  const bool descending = state.range(0) != 0;
  std::vector<Probe> pairs;
  std::mt19937_64 rng(3);
  for (int i = 0; i < 1000000; ++i) {
    if (descending) {
      pairs.push_back({1, -i});
    } else {
      pairs.push_back({static_cast<Id>(rng() % 1000), static_cast<Id>(rng())});
    }
  }
  for (auto _ : state) {
    S s;
    for (const Probe& p : pairs) s.Add(p.c, p.f);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(pairs.size()));
}

#define FILTER_STRUCTURE(S, max_order)                 \
  BENCHMARK_TEMPLATE(BM_Passes, S)->Apply(PassesArgs); \
  BENCHMARK_TEMPLATE(BM_Add, S)                        \
      ->ArgName("descending")                          \
      ->DenseRange(0, max_order)                       \
      ->Unit(benchmark::kMillisecond)

FILTER_STRUCTURE(StdMapSet, 1);
FILTER_STRUCTURE(AbslBtree, 1);
FILTER_STRUCTURE(Flat, 0);
FILTER_STRUCTURE(AbslBtreeBisect, 1);
FILTER_STRUCTURE(AbslPairSet, 1);
using AbslBtreeWide512 = AbslBtreeWide<512>;
using AbslBtreeWide1024 = AbslBtreeWide<1024>;
FILTER_STRUCTURE(AbslBtreeWide512, 1);
FILTER_STRUCTURE(AbslBtreeWide1024, 1);
FILTER_STRUCTURE(Tervane, 1);

}  // namespace

BENCHMARK_MAIN();
