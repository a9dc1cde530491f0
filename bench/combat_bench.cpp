// A whole level frame of a fight against the least Bullet must do for that same frame, in the
// same run.
//
// The level is built by the game's own level builder from a map made here: a walled arena with
// rings of covers, the hero in the middle and N enemies (riflemen, shotgunners and big guys; the
// benchmark's argument: 10, 50, 200 and 400) on rings around him, all aware of him. Their guns
// fire pooled bullets (copies of a bullet template with a Projectile, from the scene's
// ObjectPooler through the game's combat-kit hooks) that fly by themselves and deliver their
// hits when they arrive; the bullets are no physics bodies. The hero stands still and cannot die
// (a huge health that regenerates), so the fight goes on for as long as the benchmark runs.
//
// The floor is a bare Bullet world (BareLevel) of the level's own colliders, the walls, covers
// and floor standing still and one capsule per character. For each measured frame it does what
// Bullet alone must do for that frame: it puts the capsules where the characters now stand (new
// bounds only for those that moved), steps once, and issues the very queries the game's frame
// issued (every ray, capsule and sphere sweep and sphere overlap, with the same ends and sizes,
// logged from the physics world during that frame) straight to Bullet, with its plainest
// callbacks. Nothing of the game is in it: no AI, guns, bullets, effects, ui or engine calls, so
// it is the least any game of this fight could cost on this physics.
//
//   cmake --preset release && cmake --build --preset release -j 4
//   build/release/bench/combat_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true   (one command line)
//
// Counters: `ratio` = level frame time / floor time; `floor_us`, the floor; `frame_us_per_enemy`,
// the level frame over N; `queries`, queries a frame; `allocs_per_frame`, heap allocations in a
// steady frame once the pools are warm, Bullet's own counted (its allocator is routed through the
// counter); `projectiles`, bullets in flight (mean over the measured frames); `shooting`, enemies
// shooting (mean); `hits_per_frame`, hits the hero took.

#include <LinearMath/btAlignedAllocator.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>

#include "alloc_counter.h"
#include "bare_level.h"
#include "foundation/main_player_reference.h"
#include "foundation/object_pooler.h"
#include "platform/audio/audio.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/enemy_brain.h"
#include "platform/combat/enemy_character.h"
#include "platform/combat/gun.h"
#include "platform/combat/kit_hooks.h"
#include "platform/combat/projectile.h"
#include "platform/combat/third_person_camera.h"
#include "platform/engine/engine.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/plane_collider.h"
#include "platform/physics/sphere_collider.h"
#include "platform/render/shape.h"
#include "scenes/build_list.h"
#include "scenes/level_builder.h"
#include "scenes/level_map.h"

namespace {

namespace combat = engine::combat;
namespace physics = engine::physics;
using Clock = std::chrono::steady_clock;
constexpr float kStep = 0.02f;  // one frame of one fixed step
// Frames of fight before the measured ones: 12 s, and 0.4 s more per enemy, in which everyone
// has taken cover (or its place in the open) and shoots, and every list and pool has grown to
// the size the fight needs.
int warm_frames(int enemies) {
    return 600 + 20 * enemies;
}
// Slow bullets, so that the enemies' guns at their own rates of fire keep several in flight per
// enemy.
constexpr float kBulletSpeed = 2.0f;
constexpr int kBulletsPerEnemy = 25;  // pool sizes, more than are ever out: the pools never grow
constexpr int kEffectsPerEnemy = 25;  // likewise for the sparks and hurt effects of the hits

// Bullet's own allocations, counted with the process's: its allocator is routed through these.
void* counted_alloc(std::size_t size) {
    return bench_support::counted_malloc(size);
}
void counted_free(void* p) {
    bench_support::counted_free(p);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The arena: a square of 2 m cells inside a wall, the hero in the middle, rings of short covers,
// and `enemies` on rings around him (each ring between the covers, and each between the places
// of the ring inside it, so that each sees the hero). 50 enemies stand on two rings as in a
// large level; more make more rings and a larger arena.
std::string arena_map(int enemies) {
    struct Ring {
        double radius;
        int count;
    };
    std::vector<Ring> rings;
    for (int left = enemies, r = 0; left > 0; ++r) {
        const double radius = 7.0 + 5.0 * r;
        const int room = r == 0 ? 22 : static_cast<int>(radius * 2.3);
        const int count = std::min(left, room);
        rings.push_back({radius, count});
        left -= count;
    }
    const int size = 2 * static_cast<int>(rings.back().radius + 4.0) + 1;
    const int mid = size / 2;
    std::vector<std::string> rows(static_cast<std::size_t>(size), std::string(size, '.'));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[0][i] = rows[rows.size() - 1][i] = '#';
        rows[i][0] = rows[i][rows.size() - 1] = '#';
    }
    auto at = [&](double radius, double angle) -> char& {
        const int x = mid + static_cast<int>(std::lround(radius * std::cos(angle)));
        const int y = mid + static_cast<int>(std::lround(radius * std::sin(angle)));
        return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
    };
    constexpr double kTau = 6.283185307179586;
    for (int i = 0; i < 16; ++i) at(5.0, kTau * (i + 0.5) / 16) = '=';
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const double radius = rings[r].radius + 2.0;
        const int count = static_cast<int>(radius * 2.2);
        for (int i = 0; i < count; ++i) at(radius, kTau * i / count) = '=';
    }
    const char kinds[] = "rrsrbrrsrrrsrbrrsrrs";
    int placed = 0;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        for (int i = 0; i < rings[r].count; ++i) {
            const double angle = kTau * (i + 0.5 * static_cast<double>(r % 2)) / rings[r].count;
            double radius = rings[r].radius;
            while (at(radius, angle) != '.') radius += 1.0;
            at(radius, angle) = kinds[placed % 20];
            ++placed;
        }
    }
    rows[static_cast<std::size_t>(mid)][static_cast<std::size_t>(mid)] = 'P';
    std::string text = "name = Combat bench\ncell = 2\n\nmap:\n";
    for (const auto& row : rows) text += row + "\n";
    return text;
}

// The arena's level map. A designer's map holds at most LevelMap::kMaxEnemies enemies, fewer than
// the largest fight here, so the enemies are read from the text apart from the rest of the map
// and added to it in the order the reader gives (row by row, left to right).
kivra::scenes::LevelMap arena(int enemies) {
    using Kind = kivra::scenes::LevelMap::EnemyKind;
    std::string text = arena_map(enemies);
    std::vector<kivra::scenes::LevelMap::Enemy> found;
    const std::size_t grid = text.find("map:\n") + 5;
    int x = 0, y = 0;
    for (std::size_t i = grid; i < text.size(); ++i) {
        char& c = text[i];
        if (c == '\n') {
            ++y;
            x = 0;
            continue;
        }
        if (c == 'r' || c == 's' || c == 'b') {
            found.push_back({c == 'r' ? Kind::Rifleman : c == 's' ? Kind::Shotgunner : Kind::BigGuy,
                             {x, y}});
            if (found.size() > 1) c = '.';  // the first stays: a map has at least one
        }
        ++x;
    }
    kivra::scenes::LevelMap map = kivra::scenes::parse_level_map(text, "combat_bench");
    map.enemies = std::move(found);
    return map;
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
Fight start_fight(engine::Engine& e, int enemies) {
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
    combat::CombatKitHooks::current()->CreateObjectPool(bullet, kBulletsPerEnemy * enemies, true);
    // The hits' sparks and the hero's hurt effects stay out for seconds; with a hit on the hero
    // every frame, hundreds are out at once. Their pools are made that large at the start, so
    // that a steady frame finds them warm.
    for (const char* effect : {"HitSpark", "HurtEffect"}) {
        for (engine::GameObject* o : e.all_objects()) {
            if (o->name() == effect && !o->active_self()) {
                combat::CombatKitHooks::current()->CreateObjectPool(*o, kEffectsPerEnemy * enemies,
                                                                    true);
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
        brain->maxShooters = enemies;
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

// The characters: the objects whose capsules move (the hero and the enemies).
std::vector<const physics::CapsuleCollider*> character_capsules(const engine::Engine& e) {
    std::vector<const physics::CapsuleCollider*> out;
    for (const combat::CharacterMotor* m : e.find_objects_of_type<combat::CharacterMotor>()) {
        const auto* c = m->game_object().get_component<physics::CapsuleCollider>();
        if (c != nullptr && c->enabled()) out.push_back(c);
    }
    return out;
}

glm::vec3 centre_of(const physics::Collider& c) {
    return glm::vec3(c.game_object().world_matrix() * glm::vec4(c.center(), 1.0f));
}

// Every other collider that queries can hit, placed as the physics world places it.
std::vector<bench_physics::BareShape> level_shapes(
    const engine::Engine& e, const std::vector<const physics::CapsuleCollider*>& characters) {
    std::vector<bench_physics::BareShape> out;
    for (const physics::Collider* c : e.find_objects_of_type<physics::Collider>()) {
        if (!c->enabled() || c->is_trigger()) continue;
        if (std::find(characters.begin(), characters.end(), c) != characters.end()) continue;
        glm::vec3 scale(1.0f), position(0.0f), skew(0.0f);
        glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
        glm::vec4 perspective(0.0f);
        glm::decompose(c->game_object().world_matrix(), scale, rotation, position, skew,
                       perspective);
        bench_physics::BareShape b;
        b.position = centre_of(*c);
        b.layer = physics::layer_bit(c->layer());
        b.rotation = rotation;
        if (const auto* box = dynamic_cast<const physics::BoxCollider*>(c)) {
            b.kind = bench_physics::BareShape::Kind::Box;
            b.half = 0.5f * box->size() * scale;
        } else if (const auto* sphere = dynamic_cast<const physics::SphereCollider*>(c)) {
            b.kind = bench_physics::BareShape::Kind::Sphere;
            b.radius = sphere->radius() * std::max({scale.x, scale.y, scale.z});
        } else if (const auto* capsule = dynamic_cast<const physics::CapsuleCollider*>(c)) {
            b.kind = bench_physics::BareShape::Kind::Capsule;
            b.radius = capsule->radius() * std::max(scale.x, scale.z);
            b.height = capsule->height() * scale.y;
        } else if (dynamic_cast<const physics::PlaneCollider*>(c) != nullptr) {
            b.kind = bench_physics::BareShape::Kind::Plane;
        } else {
            continue;
        }
        out.push_back(b);
    }
    return out;
}

int in_flight(const Fight& f) {
    const kivra::ListOfObjects* pool = kivra::ObjectPooler::SharedInstance()->pool(f.bullet.get());
    int n = 0;
    for (const auto& copy : pool->GOList) n += copy && copy->active_in_hierarchy() ? 1 : 0;
    return n;
}

void BM_CombatFrame(benchmark::State& state) {
    const int enemies = static_cast<int>(state.range(0));
    btAlignedAllocSetCustom(counted_alloc, counted_free);
    // Sounds go to a silent back end that keeps no log of them (the headless one keeps the last
    // thousand for tests, which a game frame does not pay for in the window).
    auto quiet = std::make_shared<engine::audio::SilentAudio>();
    quiet->set_capacity(0);
    auto before_audio = engine::audio::set_backend(quiet);

    auto map = std::make_shared<const kivra::scenes::LevelMap>(arena(enemies));
    if (static_cast<int>(map->enemies.size()) != enemies) {
        state.SkipWithError("the arena does not hold all the enemies");
        return;
    }
    engine::Engine e;
    e.set_build_list(build_list(map));
    e.load_scene("CombatBench");
    e.step(kStep);
    Fight fight = start_fight(e, enemies);
    for (int i = 0; i < warm_frames(enemies); ++i) e.step(kStep);

    // The floor's world, of the level as it stands after the warming frames.
    const std::vector<const physics::CapsuleCollider*> characters = character_capsules(e);
    std::vector<const engine::GameObject*> owners;
    std::vector<bench_physics::BareShape> capsules;
    for (const physics::CapsuleCollider* c : characters) {
        owners.push_back(&c->game_object());
        bench_physics::BareShape b;
        b.kind = bench_physics::BareShape::Kind::Capsule;
        b.radius = c->radius();
        b.height = c->height();
        b.layer = physics::layer_bit(c->layer());
        capsules.push_back(b);
    }
    bench_physics::BareLevel bare(level_shapes(e, characters), capsules, owners);
    std::vector<glm::vec3> centres(characters.size());
    auto where = [&] {
        for (std::size_t i = 0; i < characters.size(); ++i) centres[i] = centre_of(*characters[i]);
    };
    where();
    bare.place(centres);
    std::vector<physics::PhysicsWorld::QueryRecord> queries;
    queries.reserve(1 << 16);
    physics::PhysicsWorld& world = physics::PhysicsWorld::of(e);
    for (int i = 0; i < 50; ++i) {  // the floor's world warmed as the game's is
        where();
        bare.place(centres);
        bare.step(kStep);
    }

    double engine_time = 0, floor_time = 0, projectiles = 0, shooting = 0, query_count = 0;
    long floor_hits = 0;
    std::size_t allocations = 0;
    auto* hero_health = fight.hero->get_component<combat::CharacterHealth>();
    const long hits_before = fight.hits->hits;
    for (auto _ : state) {
        queries.clear();
        world.record_queries(&queries);
        std::size_t before = bench_support::allocations();
        auto t1 = Clock::now();
        level_frame(e);
        double elapsed = seconds_since(t1);
        allocations += bench_support::allocations() - before;
        world.record_queries(nullptr);
        engine_time += elapsed;
        state.SetIterationTime(elapsed);

        where();
        auto t0 = Clock::now();
        bare.place(centres);
        bare.step(kStep);
        floor_hits += bare.replay(queries);
        floor_time += seconds_since(t0);

        query_count += static_cast<double>(queries.size());
        projectiles += in_flight(fight);
        for (const combat::EnemyBrain* b : fight.brains) shooting += b->shooting ? 1 : 0;
    }
    benchmark::DoNotOptimize(floor_hits);
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["floor_us"] = 1e6 * floor_time / iterations;
    state.counters["ratio"] = engine_time / floor_time;
    state.counters["frame_us_per_enemy"] = 1e6 * engine_time / iterations / enemies;
    state.counters["queries"] = query_count / iterations;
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
    engine::audio::set_backend(std::move(before_audio));
}
BENCHMARK(BM_CombatFrame)
    ->Arg(10)
    ->Arg(50)
    ->Arg(200)
    ->Arg(400)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
