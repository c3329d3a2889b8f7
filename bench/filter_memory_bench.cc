// Heap per pair of the feature filter, beside the structures a caller would
// otherwise write: `std::map<int64_t, std::set<int64_t>>` (the goal's
// reference) and flat sorted vectors. The library is the shared object, as
// users link it.
//
// Each case builds one filter of a shape (classes x features per class) and
// reports the heap it holds once built, in bytes per pair: the sum of the
// sizes asked of operator new, less what was given back (the allocator's own
// rounding and headers are left out, for every structure alike). Ids are
// random and distinct; class ids fit 16 bits, so that a filter read from a
// document holds the same pairs. Pairs arrive in random order (`Add` from a
// caller), or in ascending order (what `from` gets from a document that
// `to` wrote), or, for the library, through `from` itself.
//
// Only the counters mean something; the times include the counting.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench/filter_peers.h"
#include "benchmark/benchmark.h"
#include "quarn/dom.h"
#include "quarn/tervane/feature_filter.h"
#include "quarn/tervane/json_tag.h"
#include "tests/support/global_new.h"

// The binary replaces the global operator new and delete
// (tests/support/global_new.cc). Every allocation carries its size in a
// header in front of it, so that deletion can take it off the live count.
namespace {
constexpr std::size_t kHeader = alignof(std::max_align_t);
std::atomic<long long> live_bytes{0};

}  // namespace

namespace quarn {
namespace testutil {

void* AllocateBlock(std::size_t size) noexcept {
  void* raw = std::malloc(size + kHeader);
  if (!raw) return nullptr;
  *static_cast<std::size_t*>(raw) = size;
  live_bytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
  return static_cast<char*>(raw) + kHeader;
}

void ReleaseBlock(void* p) noexcept {
  if (!p) return;
  void* raw = static_cast<char*>(p) - kHeader;
  live_bytes.fetch_sub(static_cast<long long>(*static_cast<std::size_t*>(raw)),
                       std::memory_order_relaxed);
  std::free(raw);
}

}  // namespace testutil
}  // namespace quarn

namespace {

using Id = std::int64_t;
using quarn::Dom;
using quarn::Tervane::FeatureFilter;
namespace Tag = quarn::Tervane::JsonTag;

using Pair = tervane_bench::FilterPair;

struct Tervane {
  FeatureFilter filter;
  void Add(Id c, Id f) { filter.Add(c, f); }
};

enum Order { kRandom = 0, kAscending = 1, kFrom = 2 };

// `classes` x `features` distinct random pairs, ascending.
std::vector<Pair> MakePairs(int classes, int features) {
  std::mt19937_64 rng(static_cast<std::uint64_t>(classes) * 31 + 7);
  std::set<Id> class_ids;
  while (static_cast<int>(class_ids.size()) < classes) {
    class_ids.insert(static_cast<std::int16_t>(rng()));
  }
  std::vector<Pair> pairs;
  for (Id c : class_ids) {
    std::set<Id> ids;
    while (static_cast<int>(ids.size()) < features) {
      ids.insert(static_cast<Id>(rng()));
    }
    for (Id f : ids) pairs.push_back({c, f});
  }
  return pairs;
}

Dom Document(const std::vector<Pair>& ascending) {
  Dom document;
  document.toArray();
  for (std::size_t i = 0; i < ascending.size();) {
    Dom& element = document.append();
    element[Tag::kClassIdTag] = Dom(static_cast<long long>(ascending[i].c));
    Dom& ids = element[Tag::kFeatureIdsTag].toArray();
    const Id c = ascending[i].c;
    for (; i < ascending.size() && ascending[i].c == c; ++i) {
      ids.append() = Dom(static_cast<long long>(ascending[i].f));
    }
  }
  return document;
}

template <typename S>
void Heap(benchmark::State& state, int classes, int features, Order order) {
  std::vector<Pair> pairs = MakePairs(classes, features);
  if (order == kRandom) {
    std::shuffle(pairs.begin(), pairs.end(), std::mt19937_64(5));
  }
  Dom document;
  if (order == kFrom) document = Document(pairs);
  long long held = 0;
  for (auto _ : state) {
    const long long before = live_bytes.load();
    {
      S s;
      if constexpr (std::is_same<S, Tervane>::value) {
        if (order == kFrom) s.filter.from(document);
      }
      if (order != kFrom) {
        for (const Pair& p : pairs) s.Add(p.c, p.f);
      }
      held = live_bytes.load() - before;
      benchmark::DoNotOptimize(s);
    }
  }
  state.counters["pairs"] = static_cast<double>(pairs.size());
  state.counters["bytes_per_pair"] =
      static_cast<double>(held) / static_cast<double>(pairs.size());
}

// classes, features per class, order. The three shapes of the goal, and
// between them the small classes a caller's filter often has.
const char* const kOrderNames[] = {"random", "ascending", "from"};

// Registers heap_per_pair_<who>/<classes>x<features>/<order> for the three
// shapes of the goal and, between them, the small classes a caller's filter
// often has. Sorted vectors take the ascending order only: in random order
// each insertion moves the tail of a vector.
template <typename S>
void Register(const char* who, std::initializer_list<Order> orders) {
  for (const auto& shape : std::vector<std::pair<int, int>>{{20000, 1},
                                                            {10000, 2},
                                                            {5000, 4},
                                                            {1000, 10},
                                                            {100, 1000},
                                                            {1, 1000000}}) {
    for (Order order : orders) {
      const std::string name = std::string("heap_per_pair_") + who + "/" +
                               std::to_string(shape.first) + "x" +
                               std::to_string(shape.second) + "/" +
                               kOrderNames[order];
      const int classes = shape.first;
      const int features = shape.second;
      benchmark::RegisterBenchmark(
          name.c_str(),
          [classes, features, order](benchmark::State& state) {
            Heap<S>(state, classes, features, order);
          })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register<Tervane>("tervane", {kRandom, kAscending, kFrom});
  Register<tervane_bench::StdMapSetFilter>("std_map_set",
                                           {kRandom, kAscending});
  Register<tervane_bench::FlatFilter>("flat", {kAscending});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
