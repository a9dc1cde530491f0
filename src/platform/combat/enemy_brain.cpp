#include "platform/combat/enemy_brain.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <limits>

#include "platform/combat/battlefield.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/gun.h"
#include "platform/engine/engine.h"
#include "platform/physics/physics_world.h"
#include "platform/random/random.h"

namespace engine::combat {

namespace {

constexpr glm::vec3 kUp{0.0f, 1.0f, 0.0f};

glm::vec3 flat(glm::vec3 v) {
    v.y = 0.0f;
    return v;
}

float flat_distance(const glm::vec3& a, const glm::vec3& b) {
    return glm::length(flat(a - b));
}

// What blocks sight: the level and the characters.
physics::QueryFilter sight_filter(const GameObject& self) {
    physics::QueryFilter f;
    f.layers = physics::layer_mask({physics::Layer::Default, physics::Layer::World,
                                    physics::Layer::Hero, physics::Layer::Enemy});
    f.ignore = &self;
    return f;
}

// Every brain that has had its creation call and is not destroyed, in creation-call order: what
// a brain counts the others' shooting over, without a search of the scene each frame.
std::vector<EnemyBrain*>& roll() {
    static std::vector<EnemyBrain*> brains;
    return brains;
}

glm::vec3 hero_center(const GameObject& hero) {
    if (auto* m = hero.get_component<CharacterMotor>()) return m->Center();
    return hero.position() + kUp * 0.9f;
}

}  // namespace

EnemyBrain::EnemyBrain() {
    handle_message<&EnemyBrain::OnHit>("OnHit");
    handle_message<&EnemyBrain::OnDead>("OnDead");
}

void EnemyBrain::awake() {
    roll().push_back(this);
}

void EnemyBrain::on_destroy() {
    std::erase(roll(), this);
}

void EnemyBrain::start() {
    motor_ = game_object().get_component<CharacterMotor>();
}

GameObject* EnemyBrain::Hero() {
    if (!hero_) hero_ = engine().find_with_tag("Player");
    return hero_.get();
}

void EnemyBrain::OnHit(const HitRecord& hit) {
    if (GameObject* attacker = hit.attacker.get()) Alert(attacker->position());
}

void EnemyBrain::OnDead() {
    dead_ = true;
    shooting = false;
    ReleaseCover();
    if (motor_ != nullptr) {
        motor_->moveDirection = glm::vec3(0.0f);
        motor_->wantsFire = motor_->wantsAim = false;
        if (Gun* gun = motor_->CurrentGun()) gun->triggerHeld = false;
    }
}

void EnemyBrain::Alert(const glm::vec3& where) {
    lastKnownHeroPosition = where;
    if (!alerted) {
        alerted = true;
        state = State::Idle;  // decides where to go on its next update
    }
}

bool EnemyBrain::CanSee(const GameObject& hero) const {
    const glm::vec3 eye = motor_->EyePosition();
    const glm::vec3 target = hero_center(hero);
    const glm::vec3 d = target - eye;
    const float distance = glm::length(d);
    if (distance > sightRange || distance < 1e-3f) return distance < 1e-3f;
    if (!alerted) {
        glm::vec3 facing = game_object().transform().local_rotation * glm::vec3(0, 0, 1);
        const float cos_half = std::cos(glm::radians(viewAngle * 0.5f));
        if (glm::dot(glm::normalize(flat(facing) + glm::vec3(0, 0, 1e-6f)),
                     glm::normalize(flat(d) + glm::vec3(0, 0, 1e-6f))) < cos_half)
            return false;
    }
    auto hit = physics::PhysicsWorld::of(engine()).raycast(eye, d / distance, distance + 0.5f,
                                                           sight_filter(game_object()));
    return hit && hit->game_object() != nullptr &&
           (hit->game_object() == &hero || hit->game_object()->is_descendant_of(hero));
}

void EnemyBrain::ReleaseCover() {
    Battlefield* field = Battlefield::current(engine());
    if (field != nullptr && coverPoint_ >= 0 &&
        coverPoint_ < static_cast<int>(field->coverPoints.size())) {
        auto& p = field->coverPoints[static_cast<std::size_t>(coverPoint_)];
        if (p.takenBy.get() == &game_object()) p.takenBy = nullptr;
    }
    coverPoint_ = -1;
    if (motor_ != nullptr && motor_->inCover) motor_->LeaveCover();
}

bool EnemyBrain::PickCover(const glm::vec3& hero) {
    Battlefield* field = Battlefield::current(engine());
    if (field == nullptr || !usesCover) return false;
    auto& world = physics::PhysicsWorld::of(engine());
    physics::QueryFilter filter;
    filter.layers = physics::layer_bit(physics::Layer::World);
    const glm::vec3 me = game_object().position();
    const glm::vec3 hero_eye = hero + kUp * 1.6f;
    int best = -1;
    float best_score = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < field->coverPoints.size(); ++i) {
        const auto& p = field->coverPoints[i];
        if (p.takenBy && p.takenBy.get() != &game_object()) continue;
        if (static_cast<int>(i) == coverPoint_) continue;
        // The cover must stand between the hero and the point.
        const glm::vec3 crouched = p.position + kUp * 0.6f;
        if (glm::dot(flat(hero - p.position), p.towards) <= 0.5f) continue;
        const glm::vec3 d = crouched - hero_eye;
        const float length = glm::length(d);
        if (length < 2.0f) continue;
        auto hit = world.raycast(hero_eye, d / length, length, filter);
        if (!hit || hit->game_object() != p.cover.get()) continue;
        const float range = flat_distance(p.position, hero);
        const float walk = flat_distance(p.position, me);
        const float score = std::abs(range - preferredRange) + 0.6f * walk;
        if (score < best_score) {
            best_score = score;
            best = static_cast<int>(i);
        }
    }
    if (best < 0) return false;
    ReleaseCover();
    coverPoint_ = best;
    field->coverPoints[static_cast<std::size_t>(best)].takenBy = &game_object();
    state = State::MovingToCover;
    pathGoal_ = glm::vec3(1e9f);
    return true;
}

void EnemyBrain::WalkTo(const glm::vec3& goal) {
    Battlefield* field = Battlefield::current(engine());
    const glm::vec3 me = game_object().position();
    if (field == nullptr) {
        path_.assign(1, goal);
    } else if (path_.empty() || flat_distance(goal, pathGoal_) > field->grid.cell_size()) {
        field->grid.find_path(me, goal, path_);
        if (!path_.empty()) path_.back() = flat(goal);
    } else {
        return;
    }
    pathGoal_ = goal;
    pathIndex_ = 0;
}

bool EnemyBrain::FollowPath() {
    const glm::vec3 me = game_object().position();
    while (pathIndex_ < path_.size() && flat_distance(path_[pathIndex_], me) < 0.25f) ++pathIndex_;
    if (pathIndex_ >= path_.size()) {
        motor_->moveDirection = glm::vec3(0.0f);
        return true;
    }
    glm::vec3 d = flat(path_[pathIndex_] - me);
    const float length = glm::length(d);
    motor_->moveDirection = length > 1e-4f ? d / length * std::min(1.0f, length * 2.0f) : d;
    return false;
}

int EnemyBrain::OthersShooting() const {
    int n = 0;
    for (const EnemyBrain* b : roll())
        if (b != this && b->shooting && b->game_object().active_in_hierarchy()) ++n;
    return n;
}

void EnemyBrain::AimAt(const GameObject& hero, bool fire) {
    const double now = engine().time().time;
    const glm::vec3 target = hero_center(hero);
    if (now >= aimChanges_) {
        // A fresh error every so often: larger far away, and when the hero is on the move.
        const float distance = glm::distance(motor_->EyePosition(), target);
        float radius = aimError * distance;
        if (auto* m = hero.get_component<CharacterMotor>();
            m != nullptr && glm::length(m->velocity) > 0.5f)
            radius *= 1.5f;
        // One draw per statement: the arguments of one call are evaluated in an order the
        // language leaves open (GCC and clang differ), which would give each build its own game.
        const float x = Random::Range(-1.0f, 1.0f);
        const float y = Random::Range(-1.0f, 1.0f);
        const float z = Random::Range(-1.0f, 1.0f);
        aimOffset_ = glm::vec3(x, y, z) * radius;
        aimChanges_ = now + 0.25;
    }
    motor_->aimTarget = target + aimOffset_;
    motor_->wantsAim = true;
    motor_->wantsFire = fire;
    shooting = fire;
}

void EnemyBrain::update() {
    if (dead_ || motor_ == nullptr) return;
    if (auto* h = game_object().get_component<CharacterHealth>(); h != nullptr && h->isDead) {
        OnDead();
        return;
    }
    GameObject* hero = Hero();
    const double now = engine().time().time;
    motor_->moveDirection = glm::vec3(0.0f);
    motor_->wantsFire = false;
    shooting = false;
    if (hero == nullptr || !hero->active_in_hierarchy()) {
        motor_->wantsAim = false;
        return;
    }
    auto* hero_health = hero->get_component<CharacterHealth>();
    const bool hero_down = hero_health != nullptr && hero_health->currentHealth <= 0.0f;

    // Perception.
    seesHero = CanSee(*hero);
    if (seesHero) Alert(hero->position());
    if (auto* hm = hero->get_component<CharacterMotor>()) {
        if (Gun* g = hm->CurrentGun();
            g != nullptr && g->hasJustFired &&
            glm::distance(hero->position(), game_object().position()) <= hearingRadius)
            Alert(hero->position());
    }
    if (seesHero) {
        if (seenSince_ < 0.0) seenSince_ = now;
    } else {
        seenSince_ = -1.0;
    }
    if (!alerted) return;
    if (seesHero) lastKnownHeroPosition = hero->position();
    const bool ready = seesHero && seenSince_ >= 0.0 && now - seenSince_ >= reactionTime &&
                       !hero_down && OthersShooting() < maxShooters;

    switch (state) {
        case State::Idle:
            if (!PickCover(lastKnownHeroPosition)) state = State::Advancing;
            break;

        case State::MovingToCover: {
            Battlefield* field = Battlefield::current(engine());
            if (field == nullptr || coverPoint_ < 0) {
                state = State::Advancing;
                break;
            }
            const auto& p = field->coverPoints[static_cast<std::size_t>(coverPoint_)];
            WalkTo(p.position);
            // Shoots on the way when it can.
            if (ready &&
                flat_distance(hero->position(), game_object().position()) < preferredRange * 1.5f)
                AimAt(*hero, true);
            else
                motor_->wantsAim = false;
            if (FollowPath() || flat_distance(p.position, game_object().position()) < 0.3f) {
                motor_->moveDirection = glm::vec3(0.0f);
                motor_->TakeCover();
                state = State::InCover;
                coverSince_ = now;
                peeking_ = false;
                phaseEnds_ = now + hideTime * 0.5;
            }
            break;
        }

        case State::InCover: {
            Battlefield* field = Battlefield::current(engine());
            const bool flanked =
                field != nullptr && coverPoint_ >= 0 &&
                glm::dot(flat(lastKnownHeroPosition -
                              field->coverPoints[static_cast<std::size_t>(coverPoint_)].position),
                         field->coverPoints[static_cast<std::size_t>(coverPoint_)].towards) < 0.3f;
            if (flanked || now - coverSince_ > holdTime) {
                if (!PickCover(lastKnownHeroPosition)) {
                    if (flanked) {
                        ReleaseCover();
                        state = State::Advancing;
                    } else {
                        coverSince_ = now;
                    }
                }
                break;
            }
            if (now >= phaseEnds_) {
                peeking_ = !peeking_;
                phaseEnds_ = now + (peeking_ ? burstTime : hideTime);
            }
            if (peeking_) {
                // Standing up to look and shoot; it fires only at what it sees.
                seesHero = CanSee(*hero);
                AimAt(*hero, ready && seesHero);
            } else {
                motor_->wantsAim = false;
                motor_->aimTarget = hero_center(*hero);
            }
            break;
        }

        case State::Advancing: {
            const float distance = flat_distance(hero->position(), game_object().position());
            if (!seesHero || distance > preferredRange) {
                WalkTo(lastKnownHeroPosition);
                FollowPath();
            }
            if (ready) {
                AimAt(*hero, true);
            } else {
                motor_->wantsAim = false;
                motor_->aimTarget = hero_center(*hero);
            }
            // Someone who prefers cover takes one again when a good one turns up.
            if (usesCover && now - coverSince_ > holdTime) {
                coverSince_ = now;
                PickCover(lastKnownHeroPosition);
            }
            break;
        }
    }
}

}  // namespace engine::combat
