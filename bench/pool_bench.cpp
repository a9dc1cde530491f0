// Taking a copy from the object pool against making and destroying the same object, in the same
// run on the same engine.
//
//   cmake --preset release && cmake --build --preset release -j 6
//   build/release/bench/pool_bench
//
// Each iteration does a batch of uses on each side, then one frame on each side (so the created
// objects are freed by the frame's sweep, as they are in the game):
//   pool:   GetPooledObject (three copies in use before the free one), switch on, switch off;
//   create: instantiate the template, switch on, destroy.
// Counters: `ratio` = pool time / create time for the same number of uses (goal: at most 0.5);
// `pool_ns` and `create_ns` per use, frame included.

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "foundation/object_pooler.h"
#include "platform/engine/engine.h"

namespace {

constexpr int kBatch = 64;
constexpr double kFrame = 1.0 / 60.0;

// A bullet-like template: a moving part that points at its trail, and the trail.
class Mover : public engine::Component {
  public:
    engine::Ref<engine::GameObject> trail;
    float speed = 40.0f;
    float travelled = 0.0f;
    void on_enable() override { travelled = 0.0f; }
    void update() override { travelled += speed * static_cast<float>(engine().time().delta); }
};

class Trail : public engine::Component {
  public:
    float width = 0.05f;
};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_PooledAgainstCreated(benchmark::State& state) {
    engine::Engine e;
    engine::GameObject& bullet = e.create_object("Bullet");
    bullet.set_active(false);
    engine::GameObject& trail = e.create_object("Trail", &bullet);
    trail.add_component<Trail>();
    bullet.add_component<Mover>().trail = &trail;

    auto& pooler = e.create_object("Pooler").add_component<kivra::ObjectPooler>();
    e.step(kFrame);
    pooler.CreateObjectPool(&bullet, 30, true);
    for (int i = 0; i < 3; ++i) pooler.GetPooledObject(&bullet)->set_active(true);
    e.step(kFrame);

    double pool_time = 0, create_time = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            engine::GameObject* copy = pooler.GetPooledObject(&bullet);
            copy->set_active(true);
            copy->set_active(false);
        }
        e.step(kFrame);
        const double pooled = seconds_since(t0);

        auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            engine::GameObject& made = e.instantiate(bullet);
            made.set_active(true);
            e.destroy(made);
        }
        e.step(kFrame);
        create_time += seconds_since(t1);

        pool_time += pooled;
        state.SetIterationTime(pooled);
    }
    const double uses = static_cast<double>(state.iterations()) * kBatch;
    state.counters["pool_ns"] = 1e9 * pool_time / uses;
    state.counters["create_ns"] = 1e9 * create_time / uses;
    state.counters["ratio"] = pool_time / create_time;
    if (pooler.pool(&bullet)->GOList.size() != 30) state.SkipWithError("the pool grew");
}
BENCHMARK(BM_PooledAgainstCreated)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
