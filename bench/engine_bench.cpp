// Per-frame cost of the engine's update path and of resuming timed sequences, each set against a
// plain loop of virtual calls over the same components in the same run, and the number of heap
// allocations in a steady frame. Resuming is measured with 1,000 sequences (everything fits in the
// cache, so the plain loop has no misses to hide behind) and with 10,000.
//
//   cmake --preset release && cmake --build --preset release
//   build/release/bench/engine_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only
//
// The times move with the machine's load (read the medians); instruction counts do not:
//   valgrind --tool=callgrind build/release/bench/engine_bench --benchmark_filter=Resume
//   callgrind_annotate --inclusive=yes --tree=calling callgrind.out.<pid>
// gives Scheduler::resume_due's cost and calls; over the number of sequences, that is one resume.
//
// Counters: `ratio` = engine time / plain-loop time for the same work (goal: update frame <= 2,
// one resume <= 1.5 x one virtual call); `allocs_per_frame` (goal: 0).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "alloc_counter.h"
#include "platform/engine/engine.h"

namespace {

const int kCount =
    std::getenv("KIVRA_BENCH_COUNT") ? std::atoi(std::getenv("KIVRA_BENCH_COUNT")) : 10000;
constexpr double kFrame = 1.0 / 60.0;

class Ticker : public engine::Component {
  public:
    void update() override { ++ticks; }
    long ticks = 0;
};

class Waiter : public engine::Component {
  public:
    engine::Routine every_frame() {
        for (;;) {
            ++resumes;
            co_await engine::next_frame();
        }
    }
    // The same work as one resume, as a plain virtual call through the base class (which the
    // compiler cannot turn into a direct call), for the baseline.
    void on_application_pause(bool) override { ++resumes; }
    long resumes = 0;
};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times `baseline()` and one engine frame in every iteration (the reported time is the frame's)
// and reports the ratio of the two and the heap allocations per frame.
template <class Baseline>
void measure_against(benchmark::State& state, engine::Engine& e, Baseline baseline) {
    for (int i = 0; i < 3; ++i) e.step(kFrame);  // past the first-frame calls
    double engine_time = 0, plain_time = 0;
    std::size_t allocations = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        baseline();
        plain_time += seconds_since(t0);

        std::size_t before = bench_support::allocations();
        auto t1 = Clock::now();
        e.step(kFrame);
        double elapsed = seconds_since(t1);
        allocations += bench_support::allocations() - before;
        engine_time += elapsed;
        state.SetIterationTime(elapsed);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["plain_loop_us"] = 1e6 * plain_time / iterations;
    state.counters["ratio"] = engine_time / plain_time;
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / iterations;
}

void BM_UpdateFrame(benchmark::State& state) {
    engine::Engine e;
    std::vector<engine::Component*> plain;
    for (int i = 0; i < kCount; ++i) {
        plain.push_back(&e.create_object("T").add_component<Ticker>());
    }
    measure_against(state, e, [&] {
        for (engine::Component* c : plain) c->update();
    });
}
BENCHMARK(BM_UpdateFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ResumeSequences(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    engine::Engine e;
    std::vector<engine::Component*> waiters;
    for (int i = 0; i < count; ++i) {
        Waiter& w = e.create_object("W").add_component<Waiter>();
        w.start_routine(w.every_frame());
        waiters.push_back(&w);
    }
    measure_against(state, e, [&] {
        for (engine::Component* w : waiters) w->on_application_pause(false);
    });
    if (e.scheduler().live_count() != static_cast<std::size_t>(count)) {
        state.SkipWithError("sequences ended unexpectedly");
    }
}
BENCHMARK(BM_ResumeSequences)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
