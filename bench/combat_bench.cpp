// A whole level frame of a fight against a bare Bullet step of the same bodies in the same run.
//
// The level is built by the game's own level builder from a map made here: a large walled arena
// with covers, the hero in the middle and 50 enemies (riflemen, shotgunners and big guys) around
// him, all alerted and shooting. Their guns fire pooled bullets (copies of a bullet template with
// a Projectile, from the scene's ObjectPooler through the game's combat-kit hooks) that fly by
// themselves and deliver their hits when they arrive. The hero stands still and cannot die (a
// huge health that regenerates), so the fight goes on for as long as the benchmark runs.
//
// The baseline is BarePhysics with the same counts: 50 kinematic capsules and 300 small fast
// spheres, stepped by Bullet alone.
//
//   cmake --preset release && cmake --build --preset release -j 6
//   build/release/bench/combat_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true   (one command line)
//
// Counters: `ratio` = level frame time / bare step time; `bare_us`, the bare step;
// `allocs_per_frame`, heap allocations in a steady frame once the pools are warm;
// `projectiles`, bullets in flight (mean over the measured frames); `shooting`, enemies shooting
// (mean); `hits_per_frame`, hits the hero took.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "bare_physics.h"
#include "foundation/main_player_reference.h"
#include "foundation/object_pooler.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/enemy_brain.h"
#include "platform/combat/enemy_character.h"
#include "platform/combat/gun.h"
#include "platform/combat/kit_hooks.h"
#include "platform/combat/projectile.h"
#include "platform/combat/third_person_camera.h"
#include "platform/engine/engine.h"
#include "platform/render/shape.h"
#include "scenes/build_list.h"
#include "scenes/level_builder.h"
#include "scenes/level_map.h"

namespace {

namespace combat = engine::combat;
using bench_physics::ArenaLayout;
using Clock = std::chrono::steady_clock;
constexpr float kStep = 0.02f;  // one frame of one fixed step
constexpr int kEnemies = 50;
constexpr int kWarmFrames = 600;  // 12 s of fight: everyone has taken cover and shoots
// Slow bullets, so that the enemies' guns at their own rates of fire keep about 300 in flight.
constexpr float kBulletSpeed = 2.0f;
constexpr int kBulletPool = 500;  // more than are ever in flight: the pool never grows
constexpr int kEffectPool = 600;  // likewise for the sparks and hurt effects of the hits

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The arena: 45 x 45 cells of 2 m inside a wall, the hero in the middle, rings of short covers,
// and the enemies on two rings around him (the outer ring between the inner one's places, so
// that each sees the hero).
std::string arena_map() {
    constexpr int kSize = 45;
    constexpr int kMid = kSize / 2;
    std::vector<std::string> rows(kSize, std::string(kSize, '.'));
    for (int i = 0; i < kSize; ++i) {
        rows[0][i] = rows[kSize - 1][i] = '#';
        rows[i][0] = rows[i][kSize - 1] = '#';
    }
    auto at = [&](double radius, double angle) -> char& {
        const int x = kMid + static_cast<int>(std::lround(radius * std::cos(angle)));
        const int y = kMid + static_cast<int>(std::lround(radius * std::sin(angle)));
        return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
    };
    constexpr double kTau = 6.283185307179586;
    for (int i = 0; i < 16; ++i) at(5.0, kTau * (i + 0.5) / 16) = '=';
    for (int i = 0; i < 20; ++i) at(9.0, kTau * i / 20) = '=';
    const char kinds[] = "rrsrbrrsrrrsrbrrsrrs";
    int placed = 0;
    for (int ring = 0; ring < 2; ++ring) {
        const int count = ring == 0 ? 22 : kEnemies - 22;
        const double radius = ring == 0 ? 7.0 : 12.0;
        for (int i = 0; i < count; ++i) {
            const double angle = kTau * (i + 0.5 * ring) / count;
            double r = radius;
            while (at(r, angle) != '.') r += 1.0;
            at(r, angle) = kinds[placed % 20];
            ++placed;
        }
    }
    rows[kMid][kMid] = 'P';
    std::string text = "name = Combat bench\ncell = 2\n\nmap:\n";
    for (const auto& row : rows) text += row + "\n";
    return text;
}

// The game's build list with the bench's arena scene at its end: a third-person camera, the
// hero's finder and the playing field from the map.
engine::BuildList build_list(std::shared_ptr<const kivra::scenes::LevelMap> map) {
    engine::BuildList list = kivra::scenes::make_build_list();
    list.add("CombatBench", [map](engine::SceneBuild& build) {
        build.step([] {
            auto& e = engine::Engine::get();
            auto& cam = e.create_object("Main Camera");
            cam.set_tag("MainCamera");
            cam.add_component<combat::ThirdPersonCamera>();
            e.create_object("MainPlayerReference")
                .add_component<kivra::MainPlayerReference>()
                .playerObjectName = "Player";
        });
        kivra::scenes::add_arena_steps(build, map, -1);
    });
    return list;
}

// Counts the hits its object takes.
class HitCounter : public engine::Component {
  public:
    long hits = 0;
    HitCounter() { handle_message<&HitCounter::OnHit>("OnHit"); }
    void OnHit(const combat::HitRecord&) { ++hits; }
};

struct Fight {
    engine::Ref<engine::GameObject> hero;
    HitCounter* hits = nullptr;
    engine::Ref<engine::GameObject> bullet;
    std::vector<combat::EnemyBrain*> brains;
};

// After the scene's first frame: the hero cannot die, every enemy has heard of him, may shoot
// with all the others, and fires pooled bullets.
Fight start_fight(engine::Engine& e) {
    Fight f;
    f.hero = e.find("Player");
    auto* health = f.hero->get_component<combat::CharacterHealth>();
    health->maxHealth = health->currentHealth = 1e6f;
    health->regeneration = 1e6f;
    f.hits = &f.hero->add_component<HitCounter>();

    auto& bullet = e.create_object("Bullet");
    bullet.add_component<combat::Projectile>().speed = kBulletSpeed;
    auto& look = bullet.add_component<engine::render::Shape>();
    look.kind = engine::render::ShapeKind::Sphere;
    look.size = glm::vec3(0.1f);
    bullet.set_active(false);
    f.bullet = &bullet;
    combat::CombatKitHooks::current()->CreateObjectPool(bullet, kBulletPool, true);
    // The hits' sparks and the hero's hurt effects stay out for seconds; with a hit on the hero
    // every frame, hundreds are out at once. Their pools are made that large at the start, so
    // that a steady frame finds them warm.
    for (const char* effect : {"HitSpark", "HurtEffect"}) {
        for (engine::GameObject* o : e.all_objects()) {
            if (o->name() == effect && !o->active_self()) {
                combat::CombatKitHooks::current()->CreateObjectPool(*o, kEffectPool, true);
                break;
            }
        }
    }

    // The camera follows the hero, as the level means it to (its builder's lookup runs before
    // the scene's objects are switched on, so it finds no camera).
    if (auto* cam = e.find_object_of_type<combat::ThirdPersonCamera>()) cam->target = f.hero;

    f.brains = e.find_objects_of_type<combat::EnemyBrain>();
    for (combat::EnemyBrain* brain : f.brains) {
        brain->alerted = true;
        brain->lastKnownHeroPosition = f.hero->position();
        brain->maxShooters = kEnemies;
        auto* motor = brain->game_object().get_component<combat::CharacterMotor>();
        combat::Gun* gun = motor->weapons.front().gun();
        gun->bullet = &bullet;
        gun->spareClips = 1 << 24;
    }
    return f;
}

// One measured frame, apart from the warming ones (a profiler can collect this alone).
[[gnu::noinline]] void level_frame(engine::Engine& e) {
    e.step(kStep);
}

int in_flight(const Fight& f) {
    const kivra::ListOfObjects* pool = kivra::ObjectPooler::SharedInstance()->pool(f.bullet.get());
    int n = 0;
    for (const auto& copy : pool->GOList) n += copy && copy->active_in_hierarchy() ? 1 : 0;
    return n;
}

void BM_CombatFrame(benchmark::State& state) {
    ArenaLayout layout;
    layout.capsules = kEnemies;
    layout.spheres = 300;
    bench_physics::BarePhysics bare(layout);

    auto map = std::make_shared<const kivra::scenes::LevelMap>(
        kivra::scenes::parse_level_map(arena_map(), "combat_bench"));
    if (static_cast<int>(map->enemies.size()) != kEnemies) {
        state.SkipWithError("the arena does not hold 50 enemies");
        return;
    }
    engine::Engine e;
    e.set_build_list(build_list(map));
    e.load_scene("CombatBench");
    e.step(kStep);
    Fight fight = start_fight(e);
    for (int i = 0; i < kWarmFrames; ++i) {
        bare.step(kStep);
        e.step(kStep);
    }

    double engine_time = 0, bare_time = 0, projectiles = 0, shooting = 0;
    std::size_t allocations = 0;
    auto* hero_health = fight.hero->get_component<combat::CharacterHealth>();
    const long hits_before = fight.hits->hits;
    for (auto _ : state) {
        auto t0 = Clock::now();
        bare.step(kStep);
        bare_time += seconds_since(t0);

        std::size_t before = bench_support::allocations();
        auto t1 = Clock::now();
        level_frame(e);
        double elapsed = seconds_since(t1);
        allocations += bench_support::allocations() - before;
        engine_time += elapsed;
        state.SetIterationTime(elapsed);

        projectiles += in_flight(fight);
        for (const combat::EnemyBrain* b : fight.brains) shooting += b->shooting ? 1 : 0;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["bare_us"] = 1e6 * bare_time / iterations;
    state.counters["ratio"] = engine_time / bare_time;
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / iterations;
    state.counters["projectiles"] = projectiles / iterations;
    state.counters["shooting"] = shooting / iterations;
    state.counters["hits_per_frame"] =
        static_cast<double>(fight.hits->hits - hits_before) / iterations;
    for (const combat::EnemyBrain* b : fight.brains) {
        const auto* c = b->game_object().get_component<combat::EnemyCharacter>();
        if (c == nullptr || !c->alive) state.SkipWithError("an enemy died");
    }
    if (hero_health->currentHealth <= 0.0f) state.SkipWithError("the hero died");
}
BENCHMARK(BM_CombatFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
