// Main queue throughput, the cost of a main -> global -> main round trip
// (the hop every document load makes), and how long a short item waits on a
// global queue while 32 items are blocked on a slow server.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ThreadPool.h"
#include "tests/support/DripServer.h"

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

// Seconds from submission to the start of a short item on the global queue
// of class `qos`.
double shortItemDelay(dispatch::QualityOfService qos) {
  std::promise<dispatch::Clock::duration> delay;
  const auto submitted = dispatch::Clock::now();
  dispatch::async(dispatch::globalQueue(qos), [&delay, submitted] { delay.set_value(dispatch::Clock::now() - submitted); });
  return std::chrono::duration<double>(delay.get_future().get()).count();
}

// The floor: a short item on an idle pool.
void ShortItemIdlePool(benchmark::State& state) {
  const auto qos = static_cast<dispatch::QualityOfService>(state.range(0));
  for (auto _ : state) state.SetIterationTime(shortItemDelay(qos));
}
BENCHMARK(ShortItemIdlePool)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The best a pool could do without threads waiting: a thread of its own
// started for the item.
void ShortItemOwnThread(benchmark::State& state) {
  for (auto _ : state) {
    dispatch::Clock::duration delay{};
    const auto submitted = dispatch::Clock::now();
    std::thread([&delay, submitted] { delay = dispatch::Clock::now() - submitted; }).join();
    state.SetIterationTime(std::chrono::duration<double>(delay).count());
  }
}
BENCHMARK(ShortItemOwnThread)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 32 items on the user-initiated queue each block on a server that drips its
// body, then one short item goes to the queue of class range(0). The time is
// its delay starting from the pool's base size (the pool must grow past 32
// blocked threads to reach it); "steady_ms" is the delay of a second short
// item once all 32 are running; "worst_ms" the largest first delay.
void ShortItemBehind32Blocked(benchmark::State& state) {
  const auto qos = static_cast<dispatch::QualityOfService>(state.range(0));
  double steady = 0, worst = 0;
  for (auto _ : state) {
    // Threads added in the last round leave after this long idle.
    std::this_thread::sleep_for(dispatch::ThreadPool::kIdleExit + 1s);
    auto server = std::make_unique<velmo::test::DripServer>();
    auto ended = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 32; ++i) {
      dispatch::async(dispatch::globalQueue(dispatch::QualityOfService::UserInitiated), [port = server->port(), ended] {
        velmo::test::DripServer::readUntilClosed(port);
        ended->fetch_add(1);
      });
    }
    const double delay = shortItemDelay(qos);
    state.SetIterationTime(delay);
    worst = std::max(worst, delay);
    while (server->connectionCount() < 32) std::this_thread::sleep_for(1ms);
    steady += shortItemDelay(qos);
    server.reset();  // ends the drips and the blocked items
    while (ended->load() < 32) std::this_thread::sleep_for(1ms);
  }
  state.counters["worst_ms"] = worst * 1e3;
  state.counters["steady_ms"] = steady * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(ShortItemBehind32Blocked)->DenseRange(0, 4)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
