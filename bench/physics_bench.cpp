// One fixed step of the engine's physics world against a bare Bullet step of the same bodies in
// the same run: 50 kinematic capsules walking circles and 300 small fast spheres crossing the
// arena (see bare_physics.h). The engine's side is a whole engine frame of one fixed step: the
// components that move the bodies, the world's sync, the step, the pose write-back and the
// contact events.
//
//   cmake --preset release && cmake --build --preset release
//   build/release/bench/physics_bench
//
// Counters: `ratio` = engine frame time / bare step time; `bare_us`, the bare step;
// `allocs_per_frame`, heap allocations in a steady engine frame; `events_per_frame`, the contact
// events delivered.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "alloc_counter.h"
#include "bare_physics.h"
#include "platform/engine/engine.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/collision.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/sphere_collider.h"

namespace {

namespace ph = engine::physics;
using bench_physics::ArenaLayout;
using Clock = std::chrono::steady_clock;
constexpr float kStep = 0.02f;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long g_events = 0;

// Walks its capsule along the layout's circle.
class Walker : public engine::Component {
  public:
    Walker(const ArenaLayout* layout, int index) : layout_(layout), index_(index) {}
    void fixed_update() override {
        const engine::Time& t = engine().time();
        game_object().transform().local_position =
            layout_->capsule_position(index_, t.fixed_time + t.fixed_delta);
    }

  private:
    const ArenaLayout* layout_;
    int index_;
};

// Sends its sphere back to its start when it leaves the arena; counts the blows it takes.
class Projectile : public engine::Component {
  public:
    Projectile(const ArenaLayout* layout, int index) : layout_(layout), index_(index) {}
    void awake() override { body_ = game_object().get_component<ph::Rigidbody>(); }
    void fixed_update() override {
        if (!layout_->outside(game_object().position())) return;
        game_object().transform().local_position = layout_->sphere_start(index_);
        body_->set_velocity(layout_->sphere_velocity(index_));
        body_->set_angular_velocity(glm::vec3(0.0f));
    }
    void on_collision_enter(const ph::Collision&) override { ++g_events; }

  private:
    const ArenaLayout* layout_;
    int index_;
    ph::Rigidbody* body_ = nullptr;
};

void build_arena(engine::Engine& e, const ArenaLayout& layout) {
    auto& floor = e.create_object("Floor");
    floor.transform().local_position = glm::vec3(0, -0.5f, 0);
    floor.add_component<ph::BoxCollider>(glm::vec3(2 * layout.half_width, 1, 2 * layout.half_width))
        .set_layer(ph::Layer::World);
    for (int i = 0; i < layout.capsules; ++i) {
        auto& o = e.create_object("Enemy" + std::to_string(i + 1));
        o.transform().local_position = layout.capsule_position(i, 0.0);
        o.add_component<ph::CapsuleCollider>(layout.capsule_radius, layout.capsule_height)
            .set_layer(ph::Layer::Enemy);
        o.add_component<ph::Rigidbody>().set_kinematic(true);
        o.add_component<Walker>(&layout, i);
    }
    for (int j = 0; j < layout.spheres; ++j) {
        auto& o = e.create_object("Bullet");
        o.transform().local_position = layout.sphere_start(j);
        o.add_component<ph::SphereCollider>(layout.sphere_radius).set_layer(ph::Layer::Projectile);
        auto& body = o.add_component<ph::Rigidbody>();
        body.set_mass(layout.sphere_mass);
        body.set_use_gravity(false);
        body.set_velocity(layout.sphere_velocity(j));
        o.add_component<Projectile>(&layout, j);
    }
}

void BM_PhysicsStep(benchmark::State& state) {
    ArenaLayout layout;
    layout.capsules = static_cast<int>(state.range(0));
    layout.spheres = static_cast<int>(state.range(1));
    bench_physics::BarePhysics bare(layout);
    engine::Engine e;
    build_arena(e, layout);
    for (int i = 0; i < 100; ++i) {  // past the first-frame calls, the pools of pairs warm
        bare.step(kStep);
        e.step(kStep);
    }
    g_events = 0;
    double engine_time = 0, bare_time = 0;
    std::size_t allocations = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        bare.step(kStep);
        bare_time += seconds_since(t0);

        std::size_t before = bench_support::allocations();
        auto t1 = Clock::now();
        e.step(kStep);
        double elapsed = seconds_since(t1);
        allocations += bench_support::allocations() - before;
        engine_time += elapsed;
        state.SetIterationTime(elapsed);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["bare_us"] = 1e6 * bare_time / iterations;
    state.counters["ratio"] = engine_time / bare_time;
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / iterations;
    state.counters["events_per_frame"] = static_cast<double>(g_events) / iterations;
    if (ph::PhysicsWorld::current()->body_count() != bare.body_count() - 1) {
        state.SkipWithError("the two worlds hold different bodies");
    }
}
BENCHMARK(BM_PhysicsStep)
    ->Args({50, 300})
    ->Args({10, 50})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
