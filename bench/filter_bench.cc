// The feature filter: `Passes` on random probes, `from` and `to` of a
// document of 100,000 feature ids, and `Add` of 1,000,000 pairs in random
// order. Beside it, the same operations on a flat filter of sorted vectors
// searched by bisection: the reference for lookups (no node is cheaper to
// search than a sorted array), though its `Add` moves the tail of a vector.
//
// Probes: "hit" asks for held pairs; "miss" asks, in equal parts, for a
// feature that a held class lacks and for a class the filter lacks. Both
// come in random order, 64 Ki of them, more than a branch predictor learns.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "bench/benchmarks.h"
#include "bench/filter_peers.h"
#include "quarn/dom.h"
#include "quarn/tervane/feature_filter.h"
#include "quarn/tervane/json_tag.h"

namespace tervane_bench {

namespace {

using Id = std::int64_t;
using quarn::Dom;
using quarn::Tervane::FeatureFilter;
namespace Tag = quarn::Tervane::JsonTag;

using Pair = FilterPair;

constexpr std::size_t kProbes = std::size_t{1} << 16;

struct Fixture {
  std::vector<Pair> pairs;  // every held pair, in random order
  std::vector<Pair> hits;
  std::vector<Pair> misses;
};

// `classes` random class ids (16-bit, so that documents keep them) with
// `features` random 64-bit feature ids each.
Fixture MakeFixture(int classes, int features) {
  std::mt19937_64 rng(static_cast<std::uint64_t>(classes) * 7 + 1);
  std::set<Id> class_ids;
  while (static_cast<int>(class_ids.size()) < classes) {
    class_ids.insert(static_cast<std::int16_t>(rng()));
  }
  std::vector<std::pair<Id, std::vector<Id>>> content;
  for (Id c : class_ids) {
    std::set<Id> ids;
    while (static_cast<int>(ids.size()) < features) {
      ids.insert(static_cast<Id>(rng()));
    }
    content.emplace_back(c, std::vector<Id>(ids.begin(), ids.end()));
  }
  Fixture fx;
  for (const auto& cl : content) {
    for (Id f : cl.second) fx.pairs.push_back({cl.first, f});
  }
  std::shuffle(fx.pairs.begin(), fx.pairs.end(), rng);
  for (std::size_t i = 0; i < kProbes; ++i) {
    const auto& cl = content[rng() % content.size()];
    fx.hits.push_back({cl.first, cl.second[rng() % cl.second.size()]});
    if (i % 2 == 0) {
      Id f;
      do {
        f = static_cast<Id>(rng());
      } while (std::binary_search(cl.second.begin(), cl.second.end(), f));
      fx.misses.push_back({cl.first, f});
    } else {
      Id c;
      do {
        c = static_cast<Id>(static_cast<std::int16_t>(rng()));
      } while (class_ids.count(c) != 0);
      fx.misses.push_back({c, static_cast<Id>(rng())});
    }
  }
  std::shuffle(fx.misses.begin(), fx.misses.end(), rng);
  return fx;
}

const Fixture& GetFixture(int classes) {
  static const Fixture big = MakeFixture(1000, 1000);
  static const Fixture small = MakeFixture(10, 10);
  return classes == 1000 ? big : small;
}

// The filter holding the fixture's pairs, added in random order; made once
// for all repetitions.
template <typename Filter>
const Filter& GetFilter(int classes) {
  static const Filter big = [] {
    Filter filter;
    for (const Pair& p : GetFixture(1000).pairs) filter.Add(p.c, p.f);
    return filter;
  }();
  static const Filter small = [] {
    Filter filter;
    for (const Pair& p : GetFixture(10).pairs) filter.Add(p.c, p.f);
    return filter;
  }();
  return classes == 1000 ? big : small;
}

template <typename Filter>
void Passes(benchmark::State& state, int classes, bool hits) {
  const Fixture& fx = GetFixture(classes);
  const Filter& filter = GetFilter<Filter>(classes);
  const std::vector<Pair>& probes = hits ? fx.hits : fx.misses;
  std::size_t i = 0;
  for (auto _ : state) {
    const Pair& p = probes[i];
    benchmark::DoNotOptimize(filter.Passes(p.c, p.f));
    i = (i + 1) & (kProbes - 1);
  }
}

// 100 classes of 1,000 features.
const Dom& FilterDocument() {
  static const Dom document = [] {
    const Fixture fx = MakeFixture(100, 1000);
    FeatureFilter filter;
    for (const Pair& p : fx.pairs) filter.Add(p.c, p.f);
    Dom d;
    filter.to(d);
    return d;
  }();
  return document;
}

void From(benchmark::State& state) {
  const Dom& document = FilterDocument();
  for (auto _ : state) {
    FeatureFilter filter;
    benchmark::DoNotOptimize(filter.from(document));
    benchmark::DoNotOptimize(filter);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          100000);
}

void FlatFrom(benchmark::State& state) {
  const Dom& document = FilterDocument();
  for (auto _ : state) {
    FlatFilter filter;
    for (std::size_t i = 0; i < document.size(); ++i) {
      const Dom& cl = document[i];
      const Id c = static_cast<std::int16_t>(cl[Tag::kClassIdTag].asInt(0));
      const Dom& ids = cl[Tag::kFeatureIdsTag];
      for (std::size_t j = 0; j < ids.size(); ++j) {
        filter.Add(c, ids[j].asInt(0));
      }
    }
    benchmark::DoNotOptimize(filter);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          100000);
}

void To(benchmark::State& state) {
  FeatureFilter filter;
  filter.from(FilterDocument());
  for (auto _ : state) {
    Dom document;
    filter.to(document);
    benchmark::DoNotOptimize(document);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          100000);
}

template <typename Filter>
void Add(benchmark::State& state) {
  std::vector<Pair> pairs;
  std::mt19937_64 rng(3);
  for (int i = 0; i < 1000000; ++i) {
    pairs.push_back({static_cast<Id>(rng() % 1000), static_cast<Id>(rng())});
  }
  for (auto _ : state) {
    Filter filter;
    for (const Pair& p : pairs) filter.Add(p.c, p.f);
    benchmark::DoNotOptimize(filter);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(pairs.size()));
}

template <typename Filter>
void RegisterPasses(const std::string& name) {
  for (int classes : {1000, 10}) {
    for (bool hits : {true, false}) {
      const std::string full = name + "/" +
                               (classes == 1000 ? "1000x1000" : "10x10") +
                               (hits ? "/hit" : "/miss");
      benchmark::RegisterBenchmark(full.c_str(),
                                   [classes, hits](benchmark::State& state) {
                                     Passes<Filter>(state, classes, hits);
                                   });
    }
  }
}

}  // namespace

void RegisterFilterBenchmarks() {
  RegisterPasses<FeatureFilter>("tervane_filter_Passes");
  RegisterPasses<FlatFilter>("flat_filter_Passes");
  benchmark::RegisterBenchmark("tervane_filter_from/100000", From)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("flat_filter_from/100000", FlatFrom)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("tervane_filter_to/100000", To)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("tervane_filter_Add/1000000", Add<FeatureFilter>)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("flat_filter_Add/1000000", Add<FlatFilter>)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace tervane_bench
