// Key tree insert and lookup, integer list append and walk, each beside the
// standard container that plays the same role (std::map, std::vector).
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "containers/detail/key_tree_walk.h"
#include "containers/int_list.h"
#include "containers/key_tree.h"

namespace {

using namespace mardotel::containers;

// Member names as a JSON object would carry them, in a scrambled order.
std::vector<std::u16string> Keys(std::int64_t n) {
    std::vector<std::u16string> keys;
    for (std::int64_t i = 0; i < n; ++i) {
        // Because 7919 is prime and divides neither 16 nor 10000, k runs through every value from
        // 0 to n-1 exactly once in a scrambled order; for n = 16, i = 1 gives 15 and i = 2 gives
        // 14.
        std::int64_t k = (i * 7919) % n;
        std::string s = "member_" + std::to_string(k);
        // Each narrow char of the ASCII name widens to one char16_t.
        keys.emplace_back(s.begin(), s.end());
    }
    return keys;
}

void BM_TreeInsert(benchmark::State& state) {
    auto keys = Keys(state.range(0));
    for (auto _ : state) {
        // The tree is built from empty and freed inside the timed loop, so each iteration times a
        // full build plus teardown, the same work std::map's destructor does at the end of
        // BM_MapInsert's loop body.
        Handle tree = WsLnTreNew();
        std::int32_t v = 0;
        for (const auto& k : keys) WsLnTreSet(tree, k, v++, 0);
        // Passing the count to DoNotOptimize keeps the inserts from being dropped as unused.
        benchmark::DoNotOptimize(WsLnTreCount(tree));
        WsLnTreFree(tree);
    }
    // Items are iterations times keys, so the reported rate is per insert.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapInsert(benchmark::State& state) {
    auto keys = Keys(state.range(0));
    for (auto _ : state) {
        std::map<std::u16string, std::int32_t> map;
        std::int32_t v = 0;
        for (const auto& k : keys) map[k] = v++;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TreeLookup(benchmark::State& state) {
    auto keys = Keys(state.range(0));
    // The tree is filled once outside the timed loop, so only the lookups are timed.
    Handle tree = WsLnTreNew();
    for (const auto& k : keys) WsLnTreSet(tree, k, 1, 0);
    for (auto _ : state) {
        std::int64_t sum = 0;
        // Every key was stored with value 1, so a pass that finds each key sums to n.
        for (const auto& k : keys) sum += WsLnTreGet(tree, k);
        benchmark::DoNotOptimize(sum);
    }
    WsLnTreFree(tree);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapLookup(benchmark::State& state) {
    auto keys = Keys(state.range(0));
    std::map<std::u16string, std::int32_t> map;
    for (const auto& k : keys) map[k] = 1;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const auto& k : keys) {
            auto it = map.find(k);
            // A miss adds 0, so both lookups produce the same sum.
            sum += it != map.end() ? it->second : 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Random keys of 3 to 24 letters (a fixed seed, so runs compare).
std::vector<std::u16string> RandomKeys(std::int64_t n) {
    // The fixed seed gives the same key set on every run and for every benchmark that calls this.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> length(3, 24), letter('a', 'z');
    std::vector<std::u16string> keys;
    keys.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        // The string is sized to the drawn length first, then each letter is overwritten with a
        // random one from a to z.
        std::u16string k(static_cast<std::size_t>(length(rng)), u'a');
        for (char16_t& c : k) c = static_cast<char16_t>(letter(rng));
        keys.push_back(std::move(k));
    }
    return keys;
}

// What a walk reads of each key.
std::int64_t Touch(std::u16string_view key) { return static_cast<std::int64_t>(key.size()) + key.back(); }

// A walk over every member reading each key: through the key view the
// library's own walks use, and through `WsLnTreKey`, which hands out a
// copy of each key; beside a std::map walk.
template <bool kCopies>
void TreeWalkKeys(benchmark::State& state) {
    const auto keys = RandomKeys(state.range(0));
    // The tree is filled once before the timed loop; only the walk is measured.
    Handle tree = WsLnTreNew();
    for (const auto& k : keys) WsLnTreSet(tree, k, 1, 0);
    for (auto _ : state) {
        std::int64_t sum = 0;
        // The walk starts at WsLnTreFirst and follows WsLnTreNext until it returns handle 0.
        for (Handle m = WsLnTreFirst(tree); m != 0; m = WsLnTreNext(m)) {
            // if constexpr picks the key access at compile time, so the two variants differ only
            // in how each key is read.
            if constexpr (kCopies)
                sum += Touch(WsLnTreKey(m));
            else
                sum += Touch(detail::TreeKeyView(m));
        }
        benchmark::DoNotOptimize(sum);
    }
    WsLnTreFree(tree);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The false instantiation reads keys through detail::TreeKeyView; the true one reads them through
// WsLnTreKey.
void BM_TreeWalkKeys(benchmark::State& state) { TreeWalkKeys<false>(state); }
void BM_TreeWalkKeyCopies(benchmark::State& state) { TreeWalkKeys<true>(state); }

void BM_MapWalkKeys(benchmark::State& state) {
    const auto keys = RandomKeys(state.range(0));
    std::map<std::u16string, std::int32_t> map;
    // std::map keeps one entry per distinct key, and random keys can repeat, most often among
    // 3-letter ones (26^3 = 17,576 possible).
    for (const auto& k : keys) map[k] = 1;
    for (auto _ : state) {
        std::int64_t sum = 0;
        // The map walk visits keys in sorted order.
        for (const auto& [key, value] : map) sum += Touch(key);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ListAppend(benchmark::State& state) {
    for (auto _ : state) {
        Handle list = LnLstNew();
        // The list is created, filled with 0..n-1 and freed inside each timed iteration.
        for (std::int32_t i = 0; i < state.range(0); ++i) LnLstAdd(list, i);
        benchmark::DoNotOptimize(LnLstCount(list));
        LnLstFree(list);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VectorAppend(benchmark::State& state) {
    for (auto _ : state) {
        // No reserve, so the vector's regrowth is timed, as is the list's growth from empty.
        std::vector<std::int32_t> vec;
        for (std::int32_t i = 0; i < state.range(0); ++i) vec.push_back(i);
        benchmark::DoNotOptimize(vec.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ListWalk(benchmark::State& state) {
    // The list is built once outside the timed loop; only the walk is measured.
    Handle list = LnLstNew();
    for (std::int32_t i = 0; i < state.range(0); ++i) LnLstAdd(list, i);
    for (auto _ : state) {
        std::int64_t sum = 0;
        // The walk goes node by node from LnLstFirstNode until LnLstNextNode returns 0.
        for (Handle n = LnLstFirstNode(list); n != 0; n = LnLstNextNode(n)) sum += LnLstNodeValue(n);
        benchmark::DoNotOptimize(sum);
    }
    LnLstFree(list);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VectorWalk(benchmark::State& state) {
    std::vector<std::int32_t> vec;
    for (std::int32_t i = 0; i < state.range(0); ++i) vec.push_back(i);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t v : vec) {
            benchmark::DoNotOptimize(v);  // keep the loop element by element, like the list walk
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Each benchmark runs at a small size (16) and a large one (10000).
BENCHMARK(BM_TreeInsert)->Arg(16)->Arg(10000);
BENCHMARK(BM_MapInsert)->Arg(16)->Arg(10000);
BENCHMARK(BM_TreeLookup)->Arg(16)->Arg(10000);
BENCHMARK(BM_MapLookup)->Arg(16)->Arg(10000);
// The key walks use larger sizes, from ten thousand to a million members.
BENCHMARK(BM_TreeWalkKeys)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_TreeWalkKeyCopies)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MapWalkKeys)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_ListAppend)->Arg(16)->Arg(10000);
BENCHMARK(BM_VectorAppend)->Arg(16)->Arg(10000);
BENCHMARK(BM_ListWalk)->Arg(16)->Arg(10000);
BENCHMARK(BM_VectorWalk)->Arg(16)->Arg(10000);

// BENCHMARK_MAIN supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
