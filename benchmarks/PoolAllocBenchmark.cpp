// The small-object allocator under a scene-sized load: hundreds of thousands of live objects of a
// few sizes, allocated and freed in mixed order as a large world's nodes and values are.

#include "core/PoolAlloc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace orbisk {
namespace {

constexpr std::size_t kSizes[] = { 16, 24, 40, 72, 120 };

std::size_t SizeFor(std::size_t i)
{
    return kSizes[i % std::size(kSizes)];
}

// Fill, free a random half, refill the holes, then free everything in random order.
void BM_MixedAllocFree(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<void*> live(count);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    std::mt19937 random(12345);
    std::shuffle(order.begin(), order.end(), random);

    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i)
            live[i] = PoolAlloc(SizeFor(i));
        for (std::size_t k = 0; k < count / 2; ++k) {
            PoolFree(live[order[k]]);
            live[order[k]] = nullptr;
        }
        for (std::size_t k = 0; k < count / 2; ++k)
            live[order[k]] = PoolAlloc(SizeFor(order[k]));
        for (std::size_t k = count; k-- > 0;)
            PoolFree(live[order[k]]);
        benchmark::ClobberMemory();
    }
    // Each object is allocated and freed 1.5 times per iteration on average.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count * 3));
}
BENCHMARK(BM_MixedAllocFree)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orbisk

BENCHMARK_MAIN();
