#include "app/autoplay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <glm/geometric.hpp>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "app/game_session.h"
#include "app/quit_signals.h"
#include "app/script.h"
#include "gameplay/ammo_pickup.h"
#include "gameplay/coin_collect.h"
#include "gameplay/health_pickup.h"
#include "gameplay/weapon_pickup.h"
#include "persistence/persistence_enums.h"
#include "persistence/persistence_manager.h"
#include "platform/adnetwork/ad_network.h"
#include "platform/analytics/analytics_service.h"
#include "platform/combat/battlefield.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/enemy_brain.h"
#include "platform/combat/enemy_character.h"
#include "platform/combat/grenade.h"
#include "platform/combat/gun.h"
#include "platform/combat/hero_controls.h"
#include "platform/combat/third_person_camera.h"
#include "platform/physics/physics_world.h"
#include "platform/random/random.h"
#include "platform/storage/store_error.h"
#include "platform/ui/pointer.h"
#include "scenes/build_list.h"

namespace kivra::app {

namespace {

using engine::GameObject;
using engine::combat::CharacterHealth;
using engine::combat::CharacterMotor;
using engine::combat::HeroControls;
using engine::combat::HeroInput;
using engine::combat::ThirdPersonCamera;

constexpr double kFrame = 1.0 / 60.0;
// Menus run in real time while game time may stand still: a level also gives up after this many
// frames per second of allowed game time (twice as many).
constexpr double kFramesPerGameSecond = 120.0;

// Takes one to three digits and nothing else, so the sum cannot overflow and signs or spaces are
// refused. "12" gives 1, then 1 * 10 + 2 = 12.
std::optional<int> small_number(const std::string& text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

float yaw_towards(const glm::vec3& from, const glm::vec3& to) {
    // Yaw 0 looks along +z and 90 along +x, hence x before z: a target one unit along +x gives
    // atan2(1, 0), 90 degrees.
    return glm::degrees(std::atan2(to.x - from.x, to.z - from.z));
}

// Drops the height, so that distances are measured along the ground.
glm::vec3 flat(glm::vec3 v) {
    v.y = 0.0f;
    return v;
}

// How a player of one skill plays. The perfect bot's figures are the ones it has always had.
struct SkillSettings {
    double reaction;    // seconds from first seeing an enemy to answering it
    float aim_error;    // degrees off the target once the aim has settled
    float cover_below;  // share of health below which it takes cover
    double burst;       // seconds of fire, then a pause
    double pause;
    bool knows_all;     // where every enemy is, seen or not
    int gives_up_at;    // deaths in one level after which it leaves the level lost; 0: never
};

SkillSettings settings_of(Skill skill) {
    switch (skill) {
        case Skill::Perfect:
            return {0.0, 0.0f, 0.45f, 1.0, 0.3, true, 0};
        case Skill::Expert:
            return {0.18, 0.5f, 0.7f, 0.6, 0.25, false, 3};
        case Skill::Average:
            return {0.3, 1.5f, 0.55f, 0.45, 0.35, false, 3};
        case Skill::Novice:
            return {0.45, 3.0f, 0.35f, 0.35, 0.5, false, 3};
    }
    return {0.0, 0.0f, 0.45f, 1.0, 0.3, true, 0};
}

// The aim of a person: off by a few times its settled error when it takes a new target or
// moves, closing in on the settled error while it holds still (three quarters of the way in
// this time).
constexpr double kAimSettleSeconds = 0.5;
constexpr float kAimFirstError = 4.0f;  // times the settled error, on a new target
constexpr double kAimWander = 0.3;      // seconds between changes of the error's direction
// An enemy heard shooting this near is known to be there.
constexpr float kHearing = 30.0f;
// How far from a grenade's mark a person runs from it: its blast and a step.
constexpr float kGrenadeReach = 6.0f;
// An enemy out of sight this long is met again as new: the reaction is paid again.
constexpr double kForgetSeconds = 2.0;

// What the bot sees of an enemy: where its body's middle is.
struct Sighting {
    GameObject* enemy;
    glm::vec3 centre;
    float distance;
};

// The bot's player: reads what is on screen and writes the hero's controls once a frame.
class Bot {
  public:
    Bot(engine::Engine& e, Skill skill) : engine_(e), skill_(settings_of(skill)) {}

    void reset_level() {
        known_.clear();
        visited_.clear();
        aim_target_ = nullptr;
        path_.clear();
        next_path_ = 0.0;
        burst_until_ = pause_until_ = 0.0;
        grenade_after_ = 0.0;
        cover_after_ = 0.0;
        stuck_check_ = 0.0;
        dodge_until_ = 0.0;
        goal_ = nullptr;
        errand_ = nullptr;
        given_up_.clear();
    }

    // At the frame's input: the hero of the scene now, if any, gets this frame's decisions.
    void think() {
        auto* controls = engine_.find_object_of_type<HeroControls>();
        if (controls == nullptr) return;
        GameObject& hero = controls->game_object();
        auto* motor = hero.get_component<CharacterMotor>();
        auto* health = hero.get_component<CharacterHealth>();
        ThirdPersonCamera* camera = hero_camera(engine_, hero);
        if (motor == nullptr || health == nullptr || camera == nullptr) return;
        now_ = engine_.time().time;
        HeroInput& in = controls->input;
        in.move = glm::vec2(0.0f);
        in.fire = false;
        in.aim = false;

        engine::combat::Gun* gun = motor->CurrentGun();
        if (gun != nullptr && gun->currentLoad == 0 && !gun->isReloading && gun->spareClips > 0)
            in.reload = true;
        const int wanted = weapon_to_hold(*motor);
        if (wanted != 0 && wanted != motor->currentWeapon && now_ >= switch_after_ &&
            (gun == nullptr || (gun->currentLoad == 0 && gun->spareClips == 0) ||
             wanted > motor->currentWeapon)) {
            // The kit's "next" steps down the list (from unarmed to the last), "previous" up.
            if (motor->currentWeapon == 0 || wanted < motor->currentWeapon) {
                in.next_weapon = true;
            } else {
                in.previous_weapon = true;
            }
            switch_after_ = now_ + 0.4;
        }
        if (wanted == 0) {  // nothing left to shoot with: fetch ammunition
            if (GameObject* ammo = errand(engine_.find_objects_of_type<AmmoPickup>(), hero)) {
                walk_to(hero, ammo->position(), in, false);
                return;
            }
        }
        std::vector<Sighting> seen = visible_enemies(*motor, hero);
        if (!skill_.knows_all) {
            seen = noticed(seen, hero);
            // A person who sees the red mark of a grenade about to land beside him runs from it.
            if (auto away = grenade_mark(hero)) {
                if (motor->inCover && now_ >= cover_after_) {
                    in.cover = true;  // out of cover first
                    cover_after_ = now_ + 1.0;
                    return;
                }
                const float y = glm::radians(camera->yaw);
                const glm::vec3 forward{std::sin(y), 0.0f, std::cos(y)};
                const glm::vec3 right{std::cos(y), 0.0f, -std::sin(y)};
                in.move = glm::vec2(glm::dot(*away, right), glm::dot(*away, forward));
                in.yaw = camera->yaw;
                in.pitch = camera->pitch;
                return;
            }
        }
        const bool hurt = health->currentHealth < skill_.cover_below * health->maxHealth;
        if (hurt && !motor->inCover && now_ >= cover_after_ && near_cover(hero)) {
            in.cover = true;
            cover_after_ = now_ + 10.0;
            cover_since_ = now_;
        }
        if (!seen.empty()) {
            engage(seen, hero, *motor, *camera, in);
            return;
        }
        if (motor->inCover) {
            // A short rest out of sight; health does not come back by itself, so the bot goes on
            // after it, towards a health pickup if one is left.
            if (hurt && now_ - cover_since_ < 4.0) return;
            in.cover = true;
            return;
        }
        if (hurt) {
            if (GameObject* aid = errand(engine_.find_objects_of_type<HealthPickup>(), hero)) {
                walk_to(hero, aid->position(), in, false);
                return;
            }
        }
        if (GameObject* goal = pickup_nearby(hero.position(), *health)) {
            // Straight at it when nothing stands between; round a cover or a wall that does
            // (a coin thrown behind a low wall), as a person would.
            walk_to(hero, goal->position(), in, /*direct=*/in_straight_reach(hero, *goal));
            return;
        }
        if (skill_.knows_all) {
            if (auto enemy = nearest_enemy(hero.position())) walk_to(hero, *enemy, in, false);
        } else if (auto place = where_to_look(hero.position())) {
            walk_to(hero, *place, in, false);
        }
    }

  private:
    // What a person knows of the enemies: the ones seen, and where those heard shooting are.
    struct Known {
        engine::Ref<GameObject> enemy;
        glm::vec3 where{0.0f};
        double first_seen = -1.0;  // of this sighting; -1: heard only
        double last_seen = -1e9;
    };

    Known& known(GameObject& enemy) {
        for (Known& k : known_)
            if (k.enemy.get() == &enemy) return k;
        known_.push_back({&enemy, enemy.position(), -1.0, -1e9});
        return known_.back();
    }

    // Of the enemies in sight, those it has had time to react to; it learns where the others
    // are, and where those it hears shooting are.
    std::vector<Sighting> noticed(const std::vector<Sighting>& seen, const GameObject& hero) {
        std::vector<Sighting> ready;
        for (const Sighting& s : seen) {
            Known& k = known(*s.enemy);
            if (k.first_seen < 0.0 || now_ - k.last_seen > kForgetSeconds) k.first_seen = now_;
            k.last_seen = now_;
            k.where = s.enemy->position();
            if (now_ - k.first_seen >= skill_.reaction) ready.push_back(s);
        }
        for (auto* brain : engine_.find_objects_of_type<engine::combat::EnemyBrain>()) {
            GameObject& body = brain->game_object();
            if (brain->shooting &&
                glm::distance(body.position(), hero.position()) <= kHearing)
                known(body).where = body.position();
        }
        std::erase_if(known_, [](const Known& k) {
            const GameObject* o = k.enemy.get();
            if (o == nullptr) return true;
            const auto* c = o->get_component<engine::combat::EnemyCharacter>();
            return c == nullptr || !c->alive;
        });
        return ready;
    }

    // The way away from an enemy grenade's mark within its blast, once the reaction time has
    // passed since the mark showed; none when there is no such mark.
    std::optional<glm::vec3> grenade_mark(const GameObject& hero) {
        auto* field = engine::combat::Battlefield::current(engine_);
        GameObject* thrown = field != nullptr ? field->enemyGrenade.get() : nullptr;
        const auto* g = thrown != nullptr ? thrown->get_component<engine::combat::Grenade>() : nullptr;
        const GameObject* mark = g != nullptr ? g->warning.get() : nullptr;
        if (mark == nullptr || !mark->active_in_hierarchy()) {
            mark_ = nullptr;
            return std::nullopt;
        }
        if (mark != mark_.get()) {
            mark_ = const_cast<GameObject*>(mark);
            mark_since_ = now_;
        }
        if (now_ - mark_since_ < skill_.reaction) return std::nullopt;
        glm::vec3 d = flat(hero.position() - mark->position());
        const float l = glm::length(d);
        if (l > kGrenadeReach) return std::nullopt;
        return l > 1e-3f ? d / l : glm::vec3(1.0f, 0.0f, 0.0f);
    }

    // Where to go with no enemy in sight: the nearest place an enemy is known to be, else the
    // nearest cover not yet looked round (all of them again once every one has been).
    std::optional<glm::vec3> where_to_look(const glm::vec3& from) {
        std::optional<glm::vec3> best;
        float best_distance = std::numeric_limits<float>::max();
        for (const Known& k : known_) {
            const float d = glm::distance(flat(k.where), flat(from));
            if (d < best_distance) {
                best_distance = d;
                best = k.where;
            }
        }
        // A place reached and found empty is forgotten.
        if (best && best_distance < 2.0f) {
            std::erase_if(known_, [&](const Known& k) { return k.where == *best; });
            best.reset();
        }
        if (best) return best;
        const std::vector<GameObject*> covers = engine_.find_objects_with_tag("Cover");
        for (GameObject* c : covers)
            if (glm::distance(flat(c->position()), flat(from)) < 4.0f &&
                std::find(visited_.begin(), visited_.end(), c) == visited_.end())
                visited_.push_back(c);
        if (visited_.size() >= covers.size()) visited_.clear();
        best_distance = std::numeric_limits<float>::max();
        for (GameObject* c : covers) {
            if (std::find(visited_.begin(), visited_.end(), c) != visited_.end()) continue;
            const float d = glm::distance(flat(c->position()), flat(from));
            if (d < best_distance) {
                best_distance = d;
                best = c->position();
            }
        }
        return best;
    }

    // The aim of a person, in degrees off the target: large on a new target or on the move,
    // settling while it holds still, its direction wandering.
    glm::vec2 aim_error(const GameObject* target, bool moving) {
        if (target != aim_target_.get() || moving) {
            if (target != aim_target_.get()) aim_target_ = const_cast<GameObject*>(target);
            aim_still_since_ = now_;
        }
        if (now_ >= aim_wanders_) {
            const float x = engine::Random::Range(-1.0f, 1.0f);
            const float y = engine::Random::Range(-1.0f, 1.0f);
            aim_direction_ = glm::vec2(x, y * 0.6f);
            const float l = glm::length(aim_direction_);
            aim_direction_ = l > 1e-3f ? aim_direction_ / l : glm::vec2(1.0f, 0.0f);
            aim_wanders_ = now_ + kAimWander;
        }
        // Plain arithmetic, no library curve: every build and target gives the same bits.
        const double still = now_ - aim_still_since_;
        const double part = kAimSettleSeconds / (kAimSettleSeconds + still);
        const float settle = static_cast<float>(part * part);
        return aim_direction_ * (skill_.aim_error * (1.0f + (kAimFirstError - 1.0f) * settle));
    }

    // The last weapon of the list that is available and has rounds left (the heavier guns come
    // later), or 0 when none has.
    static int weapon_to_hold(const CharacterMotor& motor) {
        // Weapons are numbered from 1, because 0 stands for unarmed. With rounds only in the first
        // and the third, the loop ends with 3.
        int wanted = 0;
        for (std::size_t i = 0; i < motor.weapons.size(); ++i) {
            const auto& w = motor.weapons[i];
            engine::combat::Gun* g = w.object ? w.gun() : nullptr;
            if (w.isAvailable && g != nullptr && (g->currentLoad > 0 || g->spareClips > 0))
                wanted = static_cast<int>(i) + 1;
        }
        return wanted;
    }

    // The nearest of `items` to fetch from afar; one that is still there after 20 s of walking
    // to it is left alone from then on.
    template <class T>
    GameObject* errand(const std::vector<T*>& items, const GameObject& hero) {
        GameObject* best = nullptr;
        float best_distance = std::numeric_limits<float>::max();
        for (T* item : items) {
            GameObject& o = item->game_object();
            if (std::find(given_up_.begin(), given_up_.end(), &o) != given_up_.end()) continue;
            const float d = glm::distance(o.position(), hero.position());
            if (d < best_distance) {
                best_distance = d;
                best = &o;
            }
        }
        // A new nearest item restarts the clock; the 20 s count only while the same one stays
        // nearest.
        if (best != errand_.get()) {
            errand_ = best;
            errand_since_ = now_;
        } else if (best != nullptr && now_ - errand_since_ > 20.0) {
            // Gives no errand for this call; the next one chooses among the items that remain.
            given_up_.push_back(best);
            errand_ = nullptr;
            return nullptr;
        }
        return best;
    }

    // Casts rays from the hero's eye at up to three points of each living enemy and keeps the
    // first that is not blocked. The result is sorted nearest first, which engage relies on for
    // its target.
    std::vector<Sighting> visible_enemies(const CharacterMotor& motor, GameObject& hero) {
        std::vector<Sighting> seen;
        const glm::vec3 eye = motor.EyePosition();
        engine::physics::QueryFilter filter;
        filter.layers = engine::physics::layer_mask(
            {engine::physics::Layer::Default, engine::physics::Layer::World,
             engine::physics::Layer::Hero, engine::physics::Layer::Enemy});
        // The rays start inside the hero's own body, which would otherwise be able to stop them.
        filter.ignore = &hero;
        auto& world = engine::physics::PhysicsWorld::of(engine_);
        for (auto* enemy : engine_.find_objects_of_type<engine::combat::EnemyCharacter>()) {
            if (!enemy->alive) continue;  // a fallen enemy is plain to see
            GameObject& body = enemy->game_object();
            auto* enemy_motor = body.get_component<CharacterMotor>();
            // What shows over a cover is what the bot aims at: the chest, as a player aims,
            // else the head, else the centre.
            std::array<glm::vec3, 3> points{};
            if (enemy_motor != nullptr) {
                const auto p = enemy_motor->SightPoints();  // head, chest, centre
                points = {p[1], p[0], p[2]};
            } else {
                // Without a motor there are no sight points, and all three tries aim at the
                // object's position.
                points.fill(body.position());
            }
            for (const glm::vec3& point : points) {
                const glm::vec3 d = point - eye;
                const float distance = glm::length(d);
                // A point almost at the eye gives no usable direction, since d is divided by the
                // distance below.
                if (distance < 1e-3f || distance > 60.0f) continue;
                // The extra half unit lets the ray reach a surface that lies a little behind the
                // point aimed at.
                auto hit = world.raycast(eye, d / distance, distance + 0.5f, filter);
                // The first thing hit must be the enemy or a part of it; a wall, or another enemy
                // standing in front, hides it.
                if (hit && hit->game_object() != nullptr &&
                    (hit->game_object() == &body || hit->game_object()->is_descendant_of(body))) {
                    seen.push_back({&body, point, distance});
                    // One sighting per enemy, otherwise engage would count a single enemy as a
                    // group.
                    break;
                }
            }
        }
        std::sort(seen.begin(), seen.end(),
                  [](const Sighting& a, const Sighting& b) { return a.distance < b.distance; });
        return seen;
    }

    void engage(const std::vector<Sighting>& seen, GameObject& hero, CharacterMotor& motor,
                ThirdPersonCamera& camera, HeroInput& in) {
        const Sighting& target = seen.front();
        if (target.enemy != target_.get()) {
            target_ = target.enemy;
            target_since_ = now_;
        }
        // A target that does not fall in a few seconds is out of the gun's line (behind a low
        // cover, too far): close in on it while shooting.
        if (now_ - target_since_ > 5.0 && target.distance > 3.0f && !motor.inCover) {
            HeroInput walk;
            walk_to(hero, target.enemy->position(), walk, false);
            const glm::vec3 way{std::sin(glm::radians(walk.yaw)), 0.0f,
                                std::cos(glm::radians(walk.yaw))};
            const float y = glm::radians(camera.yaw);
            const glm::vec3 forward{std::sin(y), 0.0f, std::cos(y)};
            const glm::vec3 right{std::cos(y), 0.0f, -std::sin(y)};
            in.move = glm::vec2(glm::dot(way, right), glm::dot(way, forward));
        } else {
            path_.clear();
        }
        in.aim = true;
        camera.aiming = true;
        camera.LookAt(target.centre);
        if (skill_.aim_error > 0.0f) {
            const glm::vec2 off = aim_error(target.enemy, glm::length(in.move) > 0.0f);
            camera.yaw += off.x;
            camera.pitch += off.y;
        }
        in.yaw = camera.yaw;
        in.pitch = camera.pitch;

        // Two or more close together, not too near: a grenade.
        int group = 0;
        for (const Sighting& s : seen) {
            if (glm::distance(s.centre, target.centre) < 4.0f) ++group;
        }
        if (group >= 2 && motor.grenadeAmount > 0 && now_ >= grenade_after_ &&
            target.distance > 6.0f && target.distance < 18.0f) {
            in.grenade = true;
            grenade_after_ = now_ + 4.0;
        }

        // Bursts: fire for a while, a short pause to let the aim settle.
        if (now_ >= pause_until_ && now_ >= burst_until_) {
            burst_until_ = now_ + skill_.burst;
            pause_until_ = burst_until_ + skill_.pause;
        }
        in.fire = now_ < burst_until_;
    }

    // Looks for objects tagged Cover within 2.5 units along the ground; their height does not
    // matter.
    bool near_cover(GameObject& hero) {
        for (GameObject* cover : engine_.find_objects_with_tag("Cover")) {
            if (glm::distance(flat(cover->position()), flat(hero.position())) < 2.5f) return true;
        }
        return false;
    }

    // The nearest coin or pickup within a few steps that is worth going for. One that is still
    // there after a few seconds of trying is left alone from then on (it may lie out of reach).
    GameObject* pickup_nearby(const glm::vec3& from, const CharacterHealth& health) {
        GameObject* best = nullptr;
        // The starting value is also the limit: nothing 7 units away or farther can become the
        // best.
        float best_distance = 7.0f;
        auto consider = [&](GameObject& o) {
            // The list is shared with errand, so an item written off there is not tried again
            // here, nor the other way round.
            if (std::find(given_up_.begin(), given_up_.end(), &o) != given_up_.end()) return;
            const float d = glm::distance(flat(o.position()), flat(from));
            if (d < best_distance) {
                best_distance = d;
                best = &o;
            }
        };
        for (auto* c : engine_.find_objects_of_type<CoinCollect>()) consider(c->game_object());
        for (auto* p : engine_.find_objects_of_type<AmmoPickup>()) consider(p->game_object());
        // At full health a health pickup is not worth a detour.
        if (health.currentHealth < health.maxHealth) {
            for (auto* p : engine_.find_objects_of_type<HealthPickup>()) consider(p->game_object());
        }
        for (auto* p : engine_.find_objects_of_type<WeaponPickup>()) consider(p->game_object());
        if (best != goal_.get()) {
            goal_ = best;
            goal_since_ = now_;
        } else if (best != nullptr && now_ - goal_since_ > 4.0) {
            // An item within a few steps gets 4 s, against the 20 s that errand allows for a long
            // walk.
            given_up_.push_back(best);
            goal_ = nullptr;
            return nullptr;
        }
        return best;
    }

    // Whether the hero can walk straight to the object: no wall or cover in the way.
    bool in_straight_reach(const GameObject& hero, const GameObject& target) {
        auto* field = engine::combat::Battlefield::current(engine_);
        if (field == nullptr) return true;
        const glm::ivec2 a = field->grid.cell_of(hero.position());
        const glm::ivec2 b = field->grid.cell_of(target.position());
        return field->grid.clear_line(a, b);
    }

    // Empty when no enemy is alive.
    std::optional<glm::vec3> nearest_enemy(const glm::vec3& from) {
        std::optional<glm::vec3> best;
        float best_distance = std::numeric_limits<float>::max();
        for (auto* enemy : engine_.find_objects_of_type<engine::combat::EnemyCharacter>()) {
            if (!enemy->alive) continue;
            const float d = glm::distance(enemy->game_object().position(), from);
            if (d < best_distance) {
                best_distance = d;
                best = enemy->game_object().position();
            }
        }
        return best;
    }

    // Walks towards `goal`: along the level's walkable grid, or straight when asked.
    void walk_to(GameObject& hero, const glm::vec3& goal, HeroInput& in, bool direct) {
        const glm::vec3 at = hero.position();
        glm::vec3 next = goal;
        if (!direct) {
            auto* field = engine::combat::Battlefield::current(engine_);
            if (field != nullptr && (path_.empty() || now_ >= next_path_)) {
                // Planned again once a second, or as soon as the path is used up, since goals such
                // as enemies move. With no battlefield or no path, the bot heads straight for the
                // goal.
                path_ = field->grid.find_path(at, goal);
                next_path_ = now_ + 1.0;
            }
            // Points already reached are dropped, or the bot would turn back to them. Several may
            // go in one frame.
            while (!path_.empty() && glm::distance(flat(path_.front()), flat(at)) < 0.6f)
                path_.erase(path_.begin());
            if (!path_.empty()) next = path_.front();
        }
        in.yaw = yaw_towards(at, next);
        in.pitch = 0.0f;
        // The bot faces the next point, so walking there is a plain push forward.
        in.move = glm::vec2(0.0f, 1.0f);

        // Stuck against something: step aside for a moment.
        if (now_ >= stuck_check_) {
            // Checked every 1.5 s: having moved less than 0.3 units since the last check counts as
            // stuck. The side changes each time, so a dodge that ran into something is followed by
            // one the other way.
            if (glm::distance(flat(at), flat(last_place_)) < 0.3f) {
                dodge_until_ = now_ + 0.6;
                dodge_side_ = -dodge_side_;
                path_.clear();
            }
            last_place_ = at;
            stuck_check_ = now_ + 1.5;
        }
        // Replaces the push forward set above with a step that is mostly sideways.
        if (now_ < dodge_until_) in.move = glm::vec2(dodge_side_, 0.3f);
    }

    engine::Engine& engine_;
    SkillSettings skill_;
    std::vector<Known> known_;
    std::vector<const GameObject*> visited_;  // covers looked round; compared only
    engine::Ref<GameObject> aim_target_;
    engine::Ref<GameObject> mark_;  // the enemy grenade's mark last seen
    double mark_since_ = 0.0;
    double aim_still_since_ = 0.0;
    double aim_wanders_ = 0.0;
    glm::vec2 aim_direction_{1.0f, 0.0f};
    // Game time at the latest think; the times below are measured against it.
    double now_ = 0.0;
    std::vector<glm::vec3> path_;
    double next_path_ = 0.0;
    double burst_until_ = 0.0;
    double pause_until_ = 0.0;
    double grenade_after_ = 0.0;
    double cover_after_ = 0.0;
    double cover_since_ = 0.0;
    double switch_after_ = 0.0;
    double stuck_check_ = 0.0;
    double dodge_until_ = 0.0;
    // Either 1 or -1, the sideways push of the current dodge.
    float dodge_side_ = 1.0f;
    glm::vec3 last_place_{0.0f};
    // Pickups and enemies can be destroyed between two frames, and these references then read as
    // null.
    engine::Ref<GameObject> goal_;
    engine::Ref<GameObject> target_;
    engine::Ref<GameObject> errand_;
    double errand_since_ = 0.0;
    double target_since_ = 0.0;
    double goal_since_ = 0.0;
    std::vector<const GameObject*> given_up_;  // compared only, never followed
};

struct LevelResult {
    int level = 0;
    bool won = false;
    double seconds = 0.0;
    int deaths = 0;
    int kills = 0;
    int coins = 0;
    double health_left = 0.0;  // the hero's, when the level was won
    std::string note;  // why a level was lost before it was played out
};

// Counts what the game reports of a level through its analytics.
struct Tally {
    int kills = 0;
    int deaths = 0;
};

bool showing(engine::Engine& e, const char* name) {
    return e.find(name) != nullptr;
}

// Reads 0 while no player profile is loaded.
int coins_now() {
    auto& player = PersistenceManager::instance().player;
    return player ? player->getCurrentCoins() : 0;
}

class Player {
  public:
    Player(engine::Engine& e, double level_seconds, Skill skill)
        : e_(e),
          bot_(e, skill),
          level_seconds_(level_seconds),
          gives_up_at_(settings_of(skill).gives_up_at) {
        hook_ = e_.add_hook(engine::Hook::Input, [this] {
            if (playing_) bot_.think();
        });
        listener_ = engine::analytics::AnalyticsService::AddListener(
            [this](const engine::analytics::Event& ev) {
                if (ev.name == "EnemyKilled") ++tally_.kills;
                if (ev.name.rfind("ShowDeathMenu_", 0) == 0) ++tally_.deaths;
            });
    }
    ~Player() {
        e_.remove_hook(hook_);
        engine::analytics::AnalyticsService::RemoveListener(listener_);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void step(long long frames = 1) {
        for (long long i = 0; i < frames && !e_.quit_requested(); ++i) {
            if (QuitSignals::quit_if_asked(e_)) return;
            e_.step(kFrame);
        }
    }

    LevelResult play(int level) {
        LevelResult result;
        result.level = level;
        const std::string scene = "Level" + std::to_string(level);
        if (e_.active_scene_name() != scene) {
            if (!reach_menu()) {
                result.note = "the main menu could not be reached";
                return result;
            }
            const std::string button = "LevelButton" + std::to_string(level);
            if (std::string problem = engine::ui::click_control(e_, button); !problem.empty()) {
                result.note = "level " + std::to_string(level) + " cannot be chosen: " + problem;
                return result;
            }
            step(2);
            if (std::string problem = engine::ui::click_control(e_, "PlayButton");
                !problem.empty()) {
                result.note = "the level cannot be started: " + problem;
                return result;
            }
            for (int i = 0; i < 600 && e_.active_scene_name() != scene; ++i) step();
            if (e_.active_scene_name() != scene) {
                result.note = "the level did not load";
                return result;
            }
        }
        tally_ = {};
        bot_.reset_level();
        const int coins_before = coins_now();
        const double start = e_.time().time;
        const long long frame_limit = static_cast<long long>(level_seconds_ * kFramesPerGameSecond);
        long long frames = 0;
        playing_ = true;
        bool won = false;
        bool gave_up = false;
        double dead_since = -1.0;
        bool video_asked = false;
        while (!e_.quit_requested() && e_.active_scene_name() == scene &&
               e_.time().time - start < level_seconds_ && frames < frame_limit) {
            step();
            ++frames;
            if (showing(e_, "LevelEndMenu")) {
                won = true;
                if (auto* hero = e_.find_object_of_type<HeroControls>())
                    if (auto* h = hero->game_object().get_component<CharacterHealth>())
                        result.health_left = h->currentHealth;
                break;
            }
            if (showing(e_, "DeathMenu")) {
                playing_ = false;
                if (!video_asked && engine::adnetwork::AdNetwork::IsReady()) {
                    video_asked = engine::ui::click_control(e_, "WatchAdButton").empty();
                }
                continue;  // else the offer runs out
            }
            video_asked = false;
            // A person stops trying a level after so many deaths in it.
            if (gives_up_at_ > 0 && tally_.deaths >= gives_up_at_) {
                gave_up = true;
                break;
            }
            auto* hero = e_.find_object_of_type<HeroControls>();
            auto* health =
                hero != nullptr ? hero->game_object().get_component<CharacterHealth>() : nullptr;
            if (health != nullptr && health->isDead) {
                playing_ = false;
                if (dead_since < 0.0) dead_since = e_.time().real_time;
                if (e_.time().real_time - dead_since > 2.0) {
                    restart();
                    dead_since = -1.0;
                    bot_.reset_level();
                }
                continue;
            }
            dead_since = -1.0;
            playing_ = true;
        }
        playing_ = false;
        result.won = won;
        result.seconds = e_.time().time - start;
        result.deaths = tally_.deaths;
        result.kills = tally_.kills;
        if (won) {
            step(90);  // the level-end screen comes in
            for (int i = 0; i < 20; ++i) {
                if (engine::ui::click_control(e_, "ContinueButton").empty()) break;
                step(30);
            }
            step(2);
        } else if (e_.active_scene_name() == scene) {
            result.note = gave_up ? "gave up after " + std::to_string(result.deaths) + " deaths"
                                  : "gave up after " +
                                        std::to_string(static_cast<int>(result.seconds)) +
                                        " s of game time";
            leave_to_menu();
        }
        result.coins = coins_now() - coins_before;
        return result;
    }

  private:
    // Presses nothing and only waits, up to 600 frames, so something else must already be leading
    // to the menu.
    bool reach_menu() {
        for (int i = 0; i < 600 && e_.active_scene_name() != "MainMenu"; ++i) step();
        step(2);
        return e_.active_scene_name() == "MainMenu";
    }

    // After a death, through the death card (its controls come 1.5 s after the fall); else
    // through the pause panel.
    void restart() {
        if (engine::ui::click_control(e_, "YouDiedRestartButton").empty()) {
            step(2);
            return;
        }
        if (engine::ui::click_control(e_, "PauseButton").empty()) {
            step(2);
            engine::ui::click_control(e_, "RestartButton");
        }
        step(2);
    }

    void leave_to_menu() {
        if (engine::ui::click_control(e_, "YouDiedMenuButton").empty()) {
            reach_menu();
            return;
        }
        if (engine::ui::click_control(e_, "PauseButton").empty()) {
            step(2);
            engine::ui::click_control(e_, "MainMenuButton");
        }
        reach_menu();
    }

    engine::Engine& e_;
    Bot bot_;
    double level_seconds_;
    int gives_up_at_;
    bool playing_ = false;
    Tally tally_;
    int hook_ = 0;
    int listener_ = 0;
};

std::string fixed(double v, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

void print_table(const std::vector<LevelResult>& results, std::ostream& out) {
    char line[128];
    std::snprintf(line, sizeof line, "%-6s %-5s %10s %7s %6s %6s\n", "level", "won", "game time",
                  "deaths", "kills", "coins");
    out << line;
    for (const LevelResult& r : results) {
        std::snprintf(line, sizeof line, "%-6d %-5s %10s %7d %6d %6d\n", r.level,
                      r.won ? "won" : "lost", (fixed(r.seconds, 1) + " s").c_str(), r.deaths,
                      r.kills, r.coins);
        out << line;
    }
}

}  // namespace

// "3-5" gives 3 and 5, and "4" gives 4 and 4, since without a dash the whole text is the first
// number. "3-", "5-3" and "1-2-3" are refused, as is a range that starts below 1 or ends past
// `levels`.
std::optional<std::pair<int, int>> parse_level_range(const std::string& text, int levels) {
    const auto dash = text.find('-');
    const auto first = small_number(text.substr(0, dash));
    const auto last = dash == std::string::npos ? first : small_number(text.substr(dash + 1));
    if (!first || !last || *first < 1 || *last > levels || *first > *last) return std::nullopt;
    return std::make_pair(*first, *last);
}

namespace {

// One run of the levels with one seed, from the profile in `data_dir`: a progress line per level
// to `err` (unless `quiet`). False when the profile could not be used or saved (said on `err`).
bool play_levels(const AutoplayOptions& options, std::uint32_t seed,
                 const std::filesystem::path& data_dir, bool open_all, bool quiet,
                 std::vector<LevelResult>& results, std::ostream& err) {
    engine::Random::Seed(seed);
    try {
        GameSession session(data_dir);
        engine::Engine& e = session.engine();
        QuitSignals signals;
        if (open_all) {
            if (auto& player = PersistenceManager::instance().player)
                player->setMaxLevelUnlocked(static_cast<LevelEnum>(options.last_level));
        }
        e.load_scene(0);
        {
            Player player(e, options.level_seconds, options.skill);
            player.step(2);
            for (int level = options.first_level; level <= options.last_level; ++level) {
                // A signal that asks to quit ends the run: the level in play is reported as it
                // stands, the profile is saved and the table printed, and the exit is 0.
                if (QuitSignals::received() != 0) break;
                LevelResult r = player.play(level);
                if (QuitSignals::received() != 0 && !r.won) {
                    r.note = QuitSignals::received() == SIGINT ? "stopped by SIGINT"
                                                               : "stopped by SIGTERM";
                }
                if (!quiet)
                    err << "kivra autoplay: level " << level << ": " << (r.won ? "won" : "lost")
                        << " in " << fixed(r.seconds, 1) << " s of game time, " << r.deaths
                        << " deaths, " << r.kills << " kills, " << r.coins << " coins"
                        << (r.note.empty() ? "" : " (" + r.note + ")") << '\n';
                results.push_back(r);
            }
        }
        std::string error;
        if (!session.close(error)) {
            err << "kivra autoplay: the stored profile could not be saved: " << error << '\n';
            return false;
        }
    } catch (const engine::storage::StoreError& ex) {
        err << "kivra autoplay: the stored profile cannot be used: " << ex.what() << '\n';
        results.clear();
        return false;
    }
    return true;
}

// The figures of one level over many seeds.
struct LevelFigures {
    int level = 0;
    int games = 0;
    int wins = 0;
    int deaths = 0;  // in the games won
    std::vector<double> times;  // of the games won
    double health = 0.0;        // summed over the games won
};

// The value below which `share` of the sorted values lie (the nearest rank), or 0 for none.
double rank(const std::vector<double>& sorted, double share) {
    if (sorted.empty()) return 0.0;
    const auto n = static_cast<double>(sorted.size());
    auto i = static_cast<std::size_t>(std::ceil(share * n));
    i = std::clamp<std::size_t>(i, 1, sorted.size());
    return sorted[i - 1];
}

double median(const std::vector<double>& sorted) {
    if (sorted.empty()) return 0.0;
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

void print_figures(const std::vector<LevelFigures>& figures, Skill skill, bool json,
                   std::ostream& out) {
    char line[256];
    if (!json) {
        std::snprintf(line, sizeof line, "%-6s %-8s %6s %9s %10s %10s %15s %12s\n", "level",
                      "skill", "seeds", "win rate", "median", "p90", "deaths per win",
                      "health left");
        out << line;
    }
    for (LevelFigures f : figures) {
        std::sort(f.times.begin(), f.times.end());
        const double win_rate = f.games > 0 ? static_cast<double>(f.wins) / f.games : 0.0;
        const double per_win = f.wins > 0 ? static_cast<double>(f.deaths) / f.wins : 0.0;
        const double health = f.wins > 0 ? f.health / f.wins : 0.0;
        if (json) {
            std::snprintf(line, sizeof line,
                          "{\"level\": %d, \"skill\": \"%s\", \"seeds\": %d, \"win_rate\": %s, "
                          "\"median_time_s\": %s, \"p90_time_s\": %s, \"deaths_per_win\": %s, "
                          "\"health_left\": %s}\n",
                          f.level, skill_name(skill), f.games, fixed(win_rate, 2).c_str(),
                          fixed(median(f.times), 1).c_str(), fixed(rank(f.times, 0.9), 1).c_str(),
                          fixed(per_win, 2).c_str(), fixed(health, 1).c_str());
        } else {
            std::snprintf(line, sizeof line, "%-6d %-8s %6d %8s%% %10s %10s %15s %12s\n", f.level,
                          skill_name(skill), f.games, fixed(win_rate * 100.0, 0).c_str(),
                          (fixed(median(f.times), 1) + " s").c_str(),
                          (fixed(rank(f.times, 0.9), 1) + " s").c_str(),
                          fixed(per_win, 2).c_str(), fixed(health, 1).c_str());
        }
        out << line;
    }
}

// A folder of its own for one seed's profile, made empty, under the system's temporary folder.
std::filesystem::path fresh_profile_dir() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kivra-autoplay-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("no temporary folder for a profile can be made");
    return fs::path(name.data());
}

}  // namespace

std::optional<Skill> parse_skill(const std::string& text) {
    for (Skill s : {Skill::Perfect, Skill::Expert, Skill::Average, Skill::Novice})
        if (text == skill_name(s)) return s;
    return std::nullopt;
}

const char* skill_name(Skill skill) {
    switch (skill) {
        case Skill::Perfect:
            return "perfect";
        case Skill::Expert:
            return "expert";
        case Skill::Average:
            return "average";
        case Skill::Novice:
            return "novice";
    }
    return "perfect";
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_seed_range(const std::string& text) {
    auto number = [](const std::string& t) -> std::optional<std::uint64_t> {
        if (t.empty() || t.size() > 10) return std::nullopt;
        std::uint64_t v = 0;
        for (char c : t) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (v > 0xffffffffULL) return std::nullopt;
        return v;
    };
    const auto dash = text.find('-');
    const auto first = number(text.substr(0, dash));
    const auto last = dash == std::string::npos ? first : number(text.substr(dash + 1));
    if (!first || !last || *first > *last || *last - *first >= 1000) return std::nullopt;
    return std::make_pair(static_cast<std::uint32_t>(*first), static_cast<std::uint32_t>(*last));
}

int run_autoplay(const AutoplayOptions& options, std::ostream& out, std::ostream& err) {
    try {
        resolve_data_dir(options.data_dir.string(), /*create=*/true);
    } catch (const std::exception& e) {
        err << "kivra autoplay: " << e.what() << '\n';
        return 1;
    }
    // Warnings and errors reach the one who runs the bot: a level file's faults with their
    // place, the store's troubles. Information lines stay out of the report.
    const int log_listener = engine::log().add_listener([&err](const engine::LogLine& line) {
        if (line.level == engine::LogLevel::Info) return;
        err << "[" << engine::to_string(line.level) << "] " << line.text << '\n';
    });
    struct Unlisten {
        int id;
        ~Unlisten() { engine::log().remove_listener(id); }
    } unlisten{log_listener};

    if (!options.seeds) {
        std::vector<LevelResult> results;
        const bool ok =
            play_levels(options, options.seed, options.data_dir, false, false, results, err);
        if (!ok && results.empty()) return 1;
        print_table(results, out);
        if (!ok) return 1;
        if (QuitSignals::received() != 0) return 0;  // asked to quit, and everything was saved
        const bool all_won = std::all_of(results.begin(), results.end(),
                                         [](const LevelResult& r) { return r.won; });
        return all_won ? 0 : 1;
    }

    // Many seeds: each from a fresh profile of its own with every level open, so that each level
    // is played once per seed whatever became of the one before.
    std::vector<LevelFigures> figures;
    for (int level = options.first_level; level <= options.last_level; ++level)
        figures.push_back({level, 0, 0, 0, {}, 0.0});
    for (std::uint64_t seed = options.seeds->first; seed <= options.seeds->second; ++seed) {
        std::filesystem::path dir;
        try {
            dir = fresh_profile_dir();
        } catch (const std::exception& e) {
            err << "kivra autoplay: " << e.what() << '\n';
            return 1;
        }
        std::vector<LevelResult> results;
        const bool ok =
            play_levels(options, static_cast<std::uint32_t>(seed), dir, true, true, results, err);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        if (!ok) return 1;
        if (QuitSignals::received() != 0) break;  // asked to quit: the table of what was played
        int won = 0;
        for (const LevelResult& r : results) {
            LevelFigures& f = figures[static_cast<std::size_t>(r.level - options.first_level)];
            ++f.games;
            if (r.won) {
                ++f.wins;
                ++won;
                f.deaths += r.deaths;
                f.times.push_back(r.seconds);
                f.health += r.health_left;
            }
        }
        err << "kivra autoplay: seed " << seed << ": " << won << " of " << results.size()
            << " levels won\n";
    }
    print_figures(figures, options.skill, options.json, out);
    return 0;
}

}  // namespace kivra::app
