// Main queue throughput and the cost of a main -> global -> main round trip,
// the hop every document load makes.
#include <benchmark/benchmark.h>

#include "platform/dispatch/Dispatch.h"

namespace {

using namespace std::chrono_literals;

void MainQueueItems(benchmark::State& state) {
  auto& loop = dispatch::MainRunLoop::shared();
  const int batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int done = 0;
    for (int i = 0; i < batch; ++i) dispatch::async(dispatch::mainQueue(), [&done] { ++done; });
    loop.runUntil([&] { return done == batch; }, 60s);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(MainQueueItems)->Arg(1000)->Unit(benchmark::kMicrosecond);

void MainGlobalMainRoundTrip(benchmark::State& state) {
  auto& loop = dispatch::MainRunLoop::shared();
  auto& global = dispatch::globalQueue(dispatch::QualityOfService::UserInitiated);
  for (auto _ : state) {
    bool back = false;
    dispatch::async(global, [&back] { dispatch::async(dispatch::mainQueue(), [&back] { back = true; }); });
    loop.runUntil([&] { return back; }, 60s);
  }
}
BENCHMARK(MainGlobalMainRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
