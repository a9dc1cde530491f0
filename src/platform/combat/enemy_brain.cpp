#include "platform/combat/enemy_brain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/geometric.hpp>
#include <limits>

#include "platform/combat/battlefield.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/grenade.h"
#include "platform/combat/gun.h"
#include "platform/engine/engine.h"
#include "platform/physics/physics_world.h"
#include "platform/random/random.h"

namespace engine::combat {

namespace {

constexpr glm::vec3 kUp{0.0f, 1.0f, 0.0f};
constexpr std::size_t kCoverCandidates = 6;  // cover points given the ray tests, per pick
constexpr int kWaySamples = 3;               // points of the way to a cover tested for exposure
constexpr double kStuckSeconds = 0.75;       // pushing without getting anywhere this long: blocked
constexpr double kHoldSeconds = 2.5;         // and then it holds this long before it tries again
constexpr double kRefuseSeconds = 20.0;      // a cover point it could not reach is left this long
constexpr int kSearchLegs = 4;               // places looked at round the last place seen
constexpr float kPushRange = 5.0f;           // how near the pusher comes to a hero low on health
constexpr double kStrafeSeconds = 1.5;       // steps one way in the open before it turns back
constexpr float kApartWeight = 3.0f;         // how hard it steps away from one too near
constexpr std::size_t kApartFrames = 4;      // frames between two looks for the ones too near
// One standing still steps away only from one this near (as a share of the spacing: 1 m of 2).
constexpr float kStandNearness = 0.5f;

// Distances and directions are mostly taken on the ground plane, so that a difference in height
// does not count as distance to walk.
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
    // The ray starts at the looker's own eye, so without this it could end on the looker's own
    // body.
    f.ignore = &self;
    return f;
}

// Level geometry only: a character who happens to stand in the line must not change whether a
// place counts as covered or open.
physics::QueryFilter world_filter() {
    physics::QueryFilter f;
    f.layers = physics::layer_bit(physics::Layer::World);
    return f;
}

// Every brain that has had its creation call and is not destroyed, in creation-call order: what
// a brain counts the others' turns over and tells the others through, without a search of the
// scene each frame.
std::vector<EnemyBrain*>& roll() {
    // Built on first use, so it exists before the first brain joins. It holds plain pointers,
    // which on_destroy has to take out.
    static std::vector<EnemyBrain*> brains;
    return brains;
}

// Both branches give head, chest and centre in that order, so the index in seenPoint_ means the
// same part of the body with or without a motor.
std::array<glm::vec3, 3> points_of(const GameObject& hero, const CharacterMotor* motor) {
    if (motor != nullptr) return motor->SightPoints();
    const glm::vec3 feet = hero.position();
    return {feet + kUp * 1.6f, feet + kUp * 1.25f, feet + kUp * 0.9f};
}

}  // namespace

EnemyBrain::EnemyBrain() {
    handle_message<&EnemyBrain::OnHit>("OnHit");
    handle_message<&EnemyBrain::OnDead>("OnDead");
}

const char* EnemyBrain::StateName(State state) {
    switch (state) {
        case State::Idle:
            return "Idle";
        case State::MovingToCover:
            return "MovingToCover";
        case State::InCover:
            return "InCover";
        case State::Advancing:
            return "Advancing";
        case State::Searching:
            return "Searching";
        case State::Flanking:
            return "Flanking";
    }
    return "Idle";
}

// Answers from the moment a cover is claimed, so also while the enemy is still walking there. Null
// without a claim, without a battlefield, or when the index does not fit its list.
GameObject* EnemyBrain::CoverObject() const {
    if (coverPoint_ < 0) return nullptr;
    Battlefield* field = Battlefield::current(engine());
    if (field == nullptr || coverPoint_ >= static_cast<int>(field->coverPoints.size()))
        return nullptr;
    return field->coverPoints[static_cast<std::size_t>(coverPoint_)].cover.get();
}

GameObject* EnemyBrain::Target() const {
    return alerted && !dead_ ? hero_.get() : nullptr;
}

// The mean position of the living, active, alerted brains of this engine that are after this hero:
// two of them at x = 4 and x = 10 give x = 7. With none there is no threat to name, and the early
// return also avoids dividing by zero.
std::optional<glm::vec3> EnemyBrain::KnownThreat(Engine& engine, const GameObject& hero) {
    glm::vec3 sum{0.0f};
    int n = 0;
    for (const EnemyBrain* b : roll()) {
        if (&b->engine() != &engine || b->dead_ || !b->alerted || b->hero_.get() != &hero ||
            !b->game_object().active_in_hierarchy())
            continue;
        sum += b->game_object().position();
        ++n;
    }
    if (n == 0) return std::nullopt;
    return sum / static_cast<float>(n);
}

void EnemyBrain::awake() {
    // Sight tests spread over the frames of an interval, by the order the enemies were made.
    nextSightOrder_ = roll().size();
    nextSight_ = static_cast<double>(roll().size() % 7) * sightInterval / 7.0;
    roll().push_back(this);
}

void EnemyBrain::on_destroy() {
    EndTurn();
    std::erase(roll(), this);
}

// The shooting turn is given back at once rather than by some later update.
void EnemyBrain::on_disable() {
    EndTurn();
}

void EnemyBrain::start() {
    motor_ = game_object().get_component<CharacterMotor>();
    health_ = game_object().get_component<CharacterHealth>();
    // Room for a long path and every cover point, so that walking and picking allocate nothing.
    path_.reserve(256);
    if (Battlefield* field = Battlefield::current(engine()))
        candidates_.reserve(field->coverPoints.size());
    // Until here nextSight_ was only the offset from awake; adding the clock makes it the time of
    // the first look.
    nextSight_ += engine().time().time;
}

// The hero and its two components are looked up together and kept while the reference holds. Once
// it is empty, the next call searches by tag again.
GameObject* EnemyBrain::Hero() {
    if (!hero_) {
        hero_ = engine().find_with_tag("Player");
        if (GameObject* h = hero_.get()) {
            heroHealth_ = h->get_component<CharacterHealth>();
            heroMotor_ = h->get_component<CharacterMotor>();
        }
    }
    return hero_.get();
}

// A hit alerts even an enemy that has seen nothing, with the attacker's position as the place to
// look. A hit without an attacker tells it nothing.
void EnemyBrain::OnHit(const HitRecord& hit) {
    if (GameObject* attacker = hit.attacker.get()) Alert(attacker->position(), true);
}

void EnemyBrain::OnDead() {
    dead_ = true;
    shooting = false;
    EndTurn();
    ReleaseCover();
    if (Battlefield* field = Battlefield::current(engine());
        field != nullptr && field->flanker.get() == &game_object())
        field->flanker = nullptr;
    if (Battlefield* field = Battlefield::current(engine());
        field != nullptr && field->pusher.get() == &game_object())
        field->pusher = nullptr;
    pushing_ = false;
    if (motor_ != nullptr) {
        motor_->moveDirection = glm::vec3(0.0f);
        motor_->wantsFire = motor_->wantsAim = false;
        if (Gun* gun = motor_->CurrentGun()) gun->triggerHeld = false;
    }
}

// An enemy already alerted still takes the new place and time, and the time is what keeps it from
// starting a search. Only the first alarm resets the state and is passed on.
void EnemyBrain::Alert(const glm::vec3& where, bool tellOthers) {
    if (dead_) return;
    lastKnownHeroPosition = where;
    lastNews_ = engine().time().time;
    if (alerted) return;
    alerted = true;
    state = State::Idle;  // decides where to go on its next update
    if (!tellOthers) return;
    const glm::vec3 me = game_object().position();
    for (EnemyBrain* other : roll()) {
        if (other == this || other->alerted || &other->engine() != &engine() ||
            !other->game_object().active_in_hierarchy())
            continue;
        // Passing false keeps the alarm to one step: with an alertRadius of 10, an enemy 18 away
        // is not reached through a neighbour at 9.
        if (glm::distance(other->game_object().position(), me) <= alertRadius)
            other->Alert(where, false);
    }
}

// Before the alarm the hero must be within noticeRange and inside the view angle; afterwards
// sightRange alone counts, in any direction. The caller must have checked motor_.
bool EnemyBrain::CanSee(const GameObject& hero) {
    const glm::vec3 eye = motor_->EyePosition();
    const auto points = points_of(hero, heroMotor_.get());
    const float range = alerted ? sightRange : noticeRange;
    auto& world = physics::PhysicsWorld::of(engine());
    const physics::QueryFilter filter = sight_filter(game_object());
    // The last point seen first: a hero who keeps still costs one ray.
    for (int k = 0; k < 3; ++k) {
        // Starts at the remembered point and wraps round to the other two: with 2 remembered the
        // order is 2, 0, 1.
        const int n = (seenPoint_ + k) % 3;
        const glm::vec3 d = points[static_cast<std::size_t>(n)] - eye;
        const float distance = glm::length(d);
        // Too near to give a direction, since dividing by this distance would not be meaningful;
        // it counts as seen.
        if (distance < 1e-3f) return true;
        if (distance > range) continue;
        if (!alerted) {
            // The angle is compared by cosine on the ground plane: a viewAngle of 120 degrees
            // gives a half angle of 60 and a limit of 0.5. The tiny z added below keeps normalize
            // from dividing by zero when a direction is vertical.
            glm::vec3 facing = game_object().transform().local_rotation * glm::vec3(0, 0, 1);
            const float cos_half = std::cos(glm::radians(viewAngle * 0.5f));
            if (glm::dot(glm::normalize(flat(facing) + glm::vec3(0, 0, 1e-6f)),
                         glm::normalize(flat(d) + glm::vec3(0, 0, 1e-6f))) < cos_half)
                continue;
        }
        // The ray runs 0.3 past the point, so that a body surface slightly behind it is still
        // reached. The first thing hit must be the hero or a part of him; hitting nothing does not
        // count as seeing.
        auto hit = world.raycast(eye, d / distance, distance + 0.3f, filter);
        if (hit && hit->game_object() != nullptr &&
            (hit->game_object() == &hero || hit->game_object()->is_descendant_of(hero))) {
            seenPoint_ = n;
            return true;
        }
    }
    return false;
}

// Frees the point only if this enemy is the one recorded there, so another's claim is never wiped.
// The index is forgotten in any case, and calling this with no cover held does no harm.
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

float EnemyBrain::CoverScore(std::size_t i, const glm::vec3& hero, bool walkCounts) const {
    Battlefield* field = Battlefield::current(engine());
    const auto& p = field->coverPoints[i];
    auto& world = physics::PhysicsWorld::of(engine());
    const physics::QueryFilter filter = world_filter();
    const glm::vec3 hero_eye = hero + kUp * 1.6f;
    // The cover must stand between the hero and the point.
    const glm::vec3 crouched = p.position + kUp * 0.6f;
    const glm::vec3 d = crouched - hero_eye;
    const float length = glm::length(d);
    if (length < 2.0f) return -1.0f;
    auto hit = world.raycast(hero_eye, d / length, length, filter);
    if (!hit || hit->game_object() != p.cover.get()) return -1.0f;
    const glm::vec3 me = game_object().position();
    const float range = rangeNow_ >= 0.0f ? rangeNow_ : preferredRange;
    float score = std::abs(flat_distance(p.position, hero) - range);
    if (!walkCounts) return score;
    score += 0.6f * flat_distance(p.position, me);
    // Open ground on the way: points of the straight way there that the hero sees.
    for (int k = 1; k <= kWaySamples; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(kWaySamples + 1);
        const glm::vec3 at = flat(me + (p.position - me) * t) + kUp * 1.2f;
        const glm::vec3 w = at - hero_eye;
        const float l = glm::length(w);
        if (l > 1e-3f && !world.raycast(hero_eye, w / l, l, filter)) score += exposurePenalty;
    }
    return score;
}

bool EnemyBrain::PickCover(const glm::vec3& hero, bool keepUnlessBetter) {
    Battlefield* field = Battlefield::current(engine());
    if (field == nullptr || !usesCover) return false;
    const glm::vec3 me = game_object().position();
    // A cheap first cut (range and walk, on the right side of the cover), then the ray tests for
    // the few best.
    const double now = engine().time().time;
    const float range = rangeNow_ >= 0.0f ? rangeNow_ : preferredRange;
    // Room for every point at the first pick (the field may have come after this enemy's start),
    // so that no later pick allocates.
    if (candidates_.capacity() < field->coverPoints.size())
        candidates_.reserve(field->coverPoints.size());
    candidates_.clear();
    for (std::size_t i = 0; i < field->coverPoints.size(); ++i) {
        const auto& p = field->coverPoints[i];
        if (static_cast<int>(i) == coverPoint_) continue;
        if (glm::dot(flat(hero - p.position), p.towards) <= 0.5f) continue;
        if (p.takenBy && p.takenBy.get() != &game_object()) continue;
        const float rough = std::abs(flat_distance(p.position, hero) - range) +
                            0.6f * flat_distance(p.position, me);
        candidates_.emplace_back(rough, i);
    }
    // The best by the first cut, in order, and of those the first few that are free (the test
    // against every other enemy is made for as few as need it).
    std::sort(candidates_.begin(), candidates_.end());
    std::size_t n = 0;
    for (std::size_t k = 0; k < candidates_.size() && n < kCoverCandidates; ++k)
        if (PointFree(candidates_[k].second, now)) candidates_[n++] = candidates_[k];
    int best = -1;
    float best_score = std::numeric_limits<float>::max();
    for (std::size_t k = 0; k < n; ++k) {
        const float score = CoverScore(candidates_[k].second, hero, true);
        if (score >= 0.0f && score < best_score) {
            best_score = score;
            best = static_cast<int>(candidates_[k].second);
        }
    }
    if (best < 0) return false;
    if (keepUnlessBetter && coverPoint_ >= 0) {
        // The cover held costs no walk; another must be clearly better to be worth the open
        // ground.
        const float current = CoverScore(static_cast<std::size_t>(coverPoint_), hero, false);
        if (current >= 0.0f && best_score > current - switchMargin) return false;
    }
    ReleaseCover();
    flanked_ = false;
    coverPoint_ = best;
    auto& chosen = field->coverPoints[static_cast<std::size_t>(best)];
    chosen.takenBy = &game_object();
    state = State::MovingToCover;
    pathGoal_ = glm::vec3(1e9f);
    // Time enough to walk there round a corner or two; past it the point counts as out of reach.
    const float speed = motor_ != nullptr ? std::max(0.5f, motor_->walkSpeed) : 3.0f;
    coverDeadline_ =
        now + 1.5 * static_cast<double>(flat_distance(chosen.position, me) / speed) + giveUpAfter;
    return true;
}

bool EnemyBrain::PointFree(std::size_t i, double now) const {
    Battlefield* field = Battlefield::current(engine());
    const auto& p = field->coverPoints[i];
    if (p.takenBy && p.takenBy.get() != &game_object()) return false;
    if (static_cast<int>(i) == refusedPoint_ && now < refusedUntil_) return false;
    for (const EnemyBrain* b : roll()) {
        if (b == this || b->dead_ || &b->engine() != &engine() ||
            !b->game_object().active_in_hierarchy())
            continue;
        const bool same_cover =
            b->coverPoint_ >= 0 && b->coverPoint_ < static_cast<int>(field->coverPoints.size()) &&
            field->coverPoints[static_cast<std::size_t>(b->coverPoint_)].cover.get() ==
                p.cover.get();
        if (same_cover) continue;  // one long cover holds several, a point apart
        // Someone unaware stands there (where it started), or another holds a point beside it.
        if (!b->alerted && flat_distance(b->game_object().position(), p.position) < spacing)
            return false;
        if (b->coverPoint_ >= 0 && b->coverPoint_ < static_cast<int>(field->coverPoints.size()) &&
            flat_distance(field->coverPoints[static_cast<std::size_t>(b->coverPoint_)].position,
                          p.position) < spacing)
            return false;
    }
    return true;
}

bool EnemyBrain::SharesCover(const EnemyBrain& other) const {
    Battlefield* field = Battlefield::current(engine());
    if (field == nullptr || coverPoint_ < 0 || other.coverPoint_ < 0) return false;
    const auto n = static_cast<int>(field->coverPoints.size());
    if (coverPoint_ >= n || other.coverPoint_ >= n) return false;
    return field->coverPoints[static_cast<std::size_t>(coverPoint_)].cover.get() ==
           field->coverPoints[static_cast<std::size_t>(other.coverPoint_)].cover.get();
}

void EnemyBrain::KeepApart() {
    // The ones too near are looked for every few frames, the enemies spread over them (a walk
    // of a few frames moves a few tenths of a metre); the steps away are taken every frame.
    if ((static_cast<std::size_t>(engine().time().frame) + nextSightOrder_) % kApartFrames == 0)
        FindNeighbours();
    if (neighbours_ == 0) return;
    glm::vec3 push{0.0f};
    glm::vec3 walk = motor_->moveDirection;
    const bool walking = glm::dot(walk, walk) > 1e-6f;
    for (int i = 0; i < neighbours_; ++i) {
        const glm::vec3& away = away_[static_cast<std::size_t>(i)];
        const float near = nearness_[static_cast<std::size_t>(i)];
        if (!walking && near < kStandNearness) continue;
        push += away * near;
        // No step nearer to it: the part of the walk towards it turns aside, to the right.
        const float towards = -glm::dot(walk, away);
        if (towards > 0.0f) walk += (away + glm::vec3(away.z, 0.0f, -away.x)) * towards;
    }
    if (glm::dot(push, push) < 1e-8f) return;
    push *= kApartWeight;
    glm::vec3 move = walk + push;
    const float l = glm::length(move);
    if (l > 1.0f) move /= l;
    motor_->moveDirection = move;
}

void EnemyBrain::FindNeighbours() {
    neighbours_ = 0;
    const glm::vec3 me = game_object().position();
    Battlefield* field = Battlefield::current(engine());
    // Beside its own cover point, the neighbours on the same cover may be as near as the points.
    const bool at_point =
        field != nullptr && coverPoint_ >= 0 &&
        coverPoint_ < static_cast<int>(field->coverPoints.size()) &&
        flat_distance(field->coverPoints[static_cast<std::size_t>(coverPoint_)].position, me) <
            1.2f;
    // It gives way to those made before it and to those holding still in cover; those made after
    // it give way to it. One order for all, so that no ring of walkers waits on itself.
    bool earlier = true;
    for (const EnemyBrain* b : roll()) {
        if (b == this) {
            earlier = false;
            continue;
        }
        const bool still = b->motor_ != nullptr && b->motor_->inCover;
        if (!earlier && !still) continue;
        if (b->dead_ || &b->engine() != &engine()) continue;
        const glm::vec3 d = flat(me - b->game_object().position());
        if (std::abs(d.x) >= spacing || std::abs(d.z) >= spacing) continue;
        const float l2 = glm::dot(d, d);
        if (l2 >= spacing * spacing || !b->game_object().active_in_hierarchy()) continue;
        // One in cover on the cover it goes to is its neighbour there, a point apart.
        if (at_point && still && SharesCover(*b)) continue;
        const float l = std::sqrt(l2);
        const auto i = static_cast<std::size_t>(neighbours_);
        away_[i] = l > 1e-3f ? d / l : glm::vec3(1.0f, 0.0f, 0.0f);
        nearness_[i] = (spacing - l) / spacing;
        if (++neighbours_ == static_cast<int>(away_.size())) return;
    }
}

void EnemyBrain::GiveUpCover(double now) {
    refusedPoint_ = coverPoint_;
    refusedUntil_ = now + kRefuseSeconds;
    ReleaseCover();
    blockedUntil_ = 0.0;
    if (!PickCover(lastKnownHeroPosition, false)) state = State::Advancing;
    coverSince_ = now;
}

void EnemyBrain::StartSearch(double now) {
    ReleaseCover();
    state = State::Searching;
    searchLeg_ = 0;
    searchEnds_ = now + searchTime;
    pathGoal_ = glm::vec3(1e9f);
    blockedUntil_ = 0.0;
}

void EnemyBrain::EndSearch(double now) {
    // Nobody found: it listens for where the hero has gone, and advances on that.
    if (GameObject* h = hero_.get();
        h != nullptr && flat_distance(h->position(), game_object().position()) <= hearingRadius)
        lastKnownHeroPosition = h->position();
    lastNews_ = now;
    pathGoal_ = glm::vec3(1e9f);
    state = State::Advancing;  // towards that, taking a cover again when a good one turns up
    coverSince_ = now;
}

void EnemyBrain::UpdateRoles(const GameObject& hero, double now) {
    Battlefield* field = Battlefield::current(engine());
    // Hurt badly, it falls back once to a cover further off.
    if (CharacterHealth* h = health_.get();
        h != nullptr && !fellBack_ && usesCover && h->currentHealth < fallBackBelow * h->maxHealth) {
        fellBack_ = true;
        if (pushing_) {
            pushing_ = false;
            if (field != nullptr && field->pusher.get() == &game_object()) field->pusher = nullptr;
        }
        if (field != nullptr && field->flanker.get() == &game_object()) field->flanker = nullptr;
        rangeNow_ = preferredRange * fallBackRange;
        if (PickCover(lastKnownHeroPosition, false)) coverSince_ = now;
    }
    if (field == nullptr) return;
    CharacterHealth* hh = heroHealth_.get();
    const bool hero_low = hh != nullptr && hh->currentHealth > 0.0f &&
                          hh->currentHealth < pushBelow * hh->maxHealth;
    if (pushing_ && !hero_low) {
        // The hero got his health back: the pusher goes back to fighting from cover.
        pushing_ = false;
        if (field->pusher.get() == &game_object()) field->pusher = nullptr;
        state = State::Idle;
        return;
    }
    if (!hero_low || field->pusher || fellBack_ || state == State::Flanking) return;
    // The one nearest the hero of those aware and not hurt badly walks up to him.
    const float mine = flat_distance(hero.position(), game_object().position());
    for (const EnemyBrain* b : roll()) {
        if (b == this || b->dead_ || !b->alerted || b->fellBack_ || &b->engine() != &engine() ||
            !b->game_object().active_in_hierarchy())
            continue;
        if (flat_distance(hero.position(), b->game_object().position()) < mine) return;
    }
    field->pusher = &game_object();
    pushing_ = true;
    ReleaseCover();
    state = State::Advancing;
    pathGoal_ = glm::vec3(1e9f);
    (void)now;
}

// May be called every frame: it plans only when there is no path or the goal has moved more than
// one grid cell since the last plan. Without a battlefield the path is the goal alone, walked to
// in a straight line.
void EnemyBrain::WalkTo(const glm::vec3& goal) {
    Battlefield* field = Battlefield::current(engine());
    const glm::vec3 me = game_object().position();
    if (field == nullptr) {
        path_.assign(1, goal);
    } else if (path_.empty() || flat_distance(goal, pathGoal_) > field->grid.cell_size()) {
        field->grid.find_path(me, goal, path_);
        // The enemy should end at the goal itself, not at the last point of the grid search.
        if (!path_.empty()) path_.back() = flat(goal);
    } else {
        return;
    }
    pathGoal_ = goal;
    pathIndex_ = 0;
}

// True when no waypoint is left, which includes an empty path; false while it walks or holds.
// Waypoints nearer than 0.25 are passed over, and moveDirection is written on every way out.
bool EnemyBrain::FollowPath() {
    const glm::vec3 me = game_object().position();
    const double now = engine().time().time;
    while (pathIndex_ < path_.size() && flat_distance(path_[pathIndex_], me) < 0.25f) ++pathIndex_;
    if (pathIndex_ >= path_.size()) {
        motor_->moveDirection = glm::vec3(0.0f);
        return true;
    }
    // Blocked (by others in the way): it holds where it is for a while rather than push.
    if (now < blockedUntil_) {
        motor_->moveDirection = glm::vec3(0.0f);
        return false;
    }
    // The motor's velocity answers the previous frame's wish, so it is judged only if a walk was
    // asked for then. With a walkSpeed of 4.5, anything under 0.9 counts as getting nowhere.
    if (walked_ && glm::length(flat(motor_->velocity)) < 0.2f * motor_->walkSpeed) {
        if (stuckSince_ < 0.0) stuckSince_ = now;
        if (now - stuckSince_ > kStuckSeconds) {
            // Resetting the timer gives the next attempt its full 0.75 seconds before it is called
            // blocked again.
            stuckSince_ = -1.0;
            blockedUntil_ = now + kHoldSeconds;
            motor_->moveDirection = glm::vec3(0.0f);
            return false;
        }
    } else {
        stuckSince_ = -1.0;
    }
    glm::vec3 d = flat(path_[pathIndex_] - me);
    const float length = glm::length(d);
    // Slows down close to a waypoint: at 0.3 away the wish has length 0.6, and from 0.5 on it is
    // 1.
    motor_->moveDirection = length > 1e-4f ? d / length * std::min(1.0f, length * 2.0f) : d;
    walked_ = length > 0.25f;
    return false;
}

// Limits how many fire at once. A holder keeps its turn until turnEnds_, then gives way if another
// waits or else goes on for a further turn. Merely asking marks a brain as waiting, which makes
// holders give way, so it should be asked only by one that could fire now.
bool EnemyBrain::TakeTurn(double now) {
    if (holdsTurn_) {
        if (now < turnEnds_) return true;
        // The turn is over: it goes to another who waits for one, if any does.
        bool others_wait = false;
        for (const EnemyBrain* b : roll())
            if (b != this && b->waitsTurn_ && b->game_object().active_in_hierarchy())
                others_wait = true;
        if (!others_wait) {
            turnEnds_ = now + shootTurn;
            return true;
        }
        EndTurn();
        // With a shootTurn of 2, a turn given up at time 10 bars this brain until 12, which leaves
        // the place to those who waited.
        restUntil_ = now + shootTurn;
        // EndTurn has just cleared this mark; it is set again because the brain still wants to
        // fire.
        waitsTurn_ = true;
        return false;
    }
    waitsTurn_ = true;
    if (now < restUntil_) return false;
    int taken = 0;
    for (const EnemyBrain* b : roll())
        if (b != this && b->holdsTurn_ && b->game_object().active_in_hierarchy()) ++taken;
    // Only the others are counted, so with maxShooters at 2 this one gets a turn while at most one
    // other holds one.
    if (taken >= maxShooters) return false;
    holdsTurn_ = true;
    waitsTurn_ = false;
    turnEnds_ = now + shootTurn;
    return true;
}

// Both marks go, so the others neither count this brain as a shooter nor give way to it. A rest in
// progress still runs to its end.
void EnemyBrain::EndTurn() {
    holdsTurn_ = false;
    waitsTurn_ = false;
}

// Aims at the part of the body that CanSee last had a clear line to, so the shots go to what shows
// past a cover.
glm::vec3 EnemyBrain::AimPointOn(const GameObject& hero) const {
    return points_of(hero, heroMotor_.get())[static_cast<std::size_t>(seenPoint_)];
}

void EnemyBrain::AimAtPoint(const glm::vec3& target, bool fire) {
    const double now = engine().time().time;
    if (now >= aimChanges_) {
        // A fresh error every so often: larger far away, and when the hero is on the move.
        const float distance = glm::distance(motor_->EyePosition(), target);
        // With an aimError of 0.05, a hero 20 away gives a radius of 1, or 1.5 when he moves; each
        // axis is then off by at most that much.
        float radius = aimError * distance;
        if (CharacterMotor* m = heroMotor_.get(); m != nullptr && glm::length(m->velocity) > 0.5f)
            radius *= 1.5f;
        // One draw per statement: the arguments of one call are evaluated in an order the
        // language leaves open (GCC and clang differ), which would give each build its own game.
        const float x = Random::Range(-1.0f, 1.0f);
        const float y = Random::Range(-1.0f, 1.0f);
        const float z = Random::Range(-1.0f, 1.0f);
        aimOffset_ = glm::vec3(x, y, z) * radius;
        aimChanges_ = now + 0.25;
    }
    // The error stays the same for 0.25 seconds while the target is taken afresh on each call, so
    // the aim follows the hero without jittering.
    motor_->aimTarget = target + aimOffset_;
    motor_->wantsAim = true;
    motor_->wantsFire = fire;
    shooting = fire;
}

void EnemyBrain::AimAt(const GameObject& hero, bool fire) {
    AimAtPoint(AimPointOn(hero), fire);
}

// Every alerted brain runs this, but only the first to notice a change restarts the shared clock,
// which flankAfter and grenadeAfter are measured from. A hero out of cover is recorded as null,
// which rules out both flanking and grenades.
void EnemyBrain::TrackHeroCover(double now) {
    Battlefield* field = Battlefield::current(engine());
    if (field == nullptr) return;
    CharacterMotor* m = heroMotor_.get();
    GameObject* cover = m != nullptr && m->inCover ? m->cover.get() : nullptr;
    if (cover != field->heroCover.get()) {
        field->heroCover = cover;
        field->heroCoverSince = now;
        // The flank was against that cover: the flanker rejoins the others.
        if (GameObject* f = field->flanker.get()) {
            if (auto* b = f->get_component<EnemyBrain>();
                b != nullptr && b->state == State::Flanking)
                b->state = State::Idle;
            field->flanker = nullptr;
        }
    }
}

// The flanker's place on the battlefield admits one enemy at a time. On true that place is taken,
// the cover point is free again and the state is Flanking.
bool EnemyBrain::TryFlank(const GameObject& hero, double now) {
    Battlefield* field = Battlefield::current(engine());
    if (field == nullptr || !field->heroCover || field->flanker ||
        now - field->heroCoverSince < flankAfter)
        return false;
    // A place about the enemy's range from the hero from which the hero's cover no longer hides
    // him (a clear line to the crouched hero), the nearest of them to this enemy.
    auto& world = physics::PhysicsWorld::of(engine());
    const physics::QueryFilter filter = world_filter();
    const glm::vec3 target = hero.position() + kUp * 0.5f;
    const glm::vec3 me = game_object().position();
    // A preferredRange of 10 gives a circle of 7; very short or long ranges are held to 5 and 12.
    const float radius = std::clamp(preferredRange * 0.7f, 5.0f, 12.0f);
    float best = std::numeric_limits<float>::max();
    bool found = false;
    constexpr int kDirections = 16;
    for (int k = 0; k < kDirections; ++k) {
        // Steps of 22.5 degrees round the hero: k = 0 lies along +z and k = 4 along +x.
        const float a = 6.2831853f * static_cast<float>(k) / kDirections;
        glm::vec3 at = hero.position() + glm::vec3(std::sin(a), 0.0f, std::cos(a)) * radius;
        const glm::ivec2 cell = field->grid.cell_of(at);
        if (!field->grid.inside(cell) || field->grid.blocked(cell)) continue;
        // Moved to the middle of its cell before the ray test, so the line is tested from the very
        // place the enemy will walk to.
        at = field->grid.cell_center(cell);
        const glm::vec3 eye = flat(at) + kUp * 1.4f;
        const glm::vec3 d = target - eye;
        const float l = glm::length(d);
        // Any hit means the level still hides the hero from there.
        if (l < 1e-3f || world.raycast(eye, d / l, l, filter)) continue;
        const float walk = flat_distance(at, me);
        if (walk < best) {
            best = walk;
            flankGoal_ = flat(at);
            found = true;
        }
    }
    if (!found) {
        // No way round this cover: nobody tries again until the hero moves.
        field->heroCoverSince = std::numeric_limits<double>::max() / 2;
        return false;
    }
    field->flanker = &game_object();
    ReleaseCover();
    state = State::Flanking;
    pathGoal_ = glm::vec3(1e9f);
    return true;
}

// The grenade in play and the time of the last throw are kept on the battlefield, so the interval
// holds for the enemies together, not for each one. On true the callers skip shooting for this
// frame.
bool EnemyBrain::TryGrenade(const GameObject& hero, double now) {
    Battlefield* field = Battlefield::current(engine());
    if (field == nullptr || !field->heroCover || motor_->grenadeAmount <= 0 ||
        field->enemyGrenade || now - field->heroCoverSince < grenadeAfter ||
        now - field->lastEnemyGrenade < grenadeInterval)
        return false;
    const float distance = flat_distance(hero.position(), game_object().position());
    if (distance < grenadeMinRange || distance > grenadeMaxRange) return false;
    // ThrowGrenade throws towards the motor's aim, so the aim has to be set before the call.
    motor_->aimTarget = hero.position();
    GameObject* thrown = motor_->ThrowGrenade();
    if (thrown == nullptr) return false;
    // Recorded only once a grenade has really left, so a failed throw does not use up the
    // interval.
    field->enemyGrenade = thrown;
    field->lastEnemyGrenade = now;
    if (auto* g = thrown->get_component<Grenade>()) g->ShowWarning(hero.position());
    return true;
}

// Fires at the hero when ready, or at his last known place for up to suppressTime after losing
// sight of him, if it had time to react before; otherwise it only aims. TakeTurn stands last in
// both conditions because asking already marks the brain as waiting.
void EnemyBrain::Engage(GameObject& hero, bool ready, double now) {
    if (ready && TakeTurn(now)) {
        AimAt(hero, true);
    } else if (!seesHero && now - lastSeen_ < suppressTime && seenSince_ >= 0.0 &&
               now - seenSince_ >= reactionTime && TakeTurn(now)) {
        // Fire at the last place it saw the hero, for a moment.
        AimAtPoint(lastKnownHeroPosition + kUp * 1.2f, true);
    } else {
        // One that is ready but got no turn keeps its waiting mark; one that is not ready must not
        // hold up the others.
        if (!ready) EndTurn();
        motor_->wantsAim = seesHero;
        motor_->aimTarget = seesHero ? AimPointOn(hero) : lastKnownHeroPosition + kUp * 1.2f;
    }
}

void EnemyBrain::update() {
    if (dead_ || motor_ == nullptr) return;
    if (CharacterHealth* h = health_.get(); h != nullptr && h->isDead) {
        OnDead();
        return;
    }
    GameObject* hero = Hero();
    const double now = engine().time().time;
    // Whether it asked to walk in the last frame (what its motor's velocity answers).
    walked_ = walked_ && glm::dot(motor_->moveDirection, motor_->moveDirection) > 0.0f;
    motor_->moveDirection = glm::vec3(0.0f);
    motor_->wantsFire = false;
    shooting = false;
    if (hero == nullptr || !hero->active_in_hierarchy()) {
        motor_->wantsAim = false;
        EndTurn();
        return;
    }
    CharacterHealth* hero_health = heroHealth_.get();
    const bool hero_down = hero_health != nullptr && hero_health->currentHealth <= 0.0f;

    // Perception, a few times a second.
    if (now >= nextSight_) {
        nextSight_ = now + sightInterval;
        seesHero = CanSee(*hero);
    }
    if (seesHero) Alert(hero->position(), true);
    if (CharacterMotor* hm = heroMotor_.get()) {
        if (Gun* g = hm->CurrentGun();
            g != nullptr && g->hasJustFired &&
            glm::distance(hero->position(), game_object().position()) <= hearingRadius)
            Alert(hero->position(), true);
    }
    if (seesHero) {
        if (seenSince_ < 0.0 || now - lastSeen_ > memoryTime) seenSince_ = now;
        lastSeen_ = now;
        lastKnownHeroPosition = hero->position();
    }
    if (!alerted) {
        EndTurn();
        motor_->wantsAim = false;
        return;
    }
    const bool ready =
        seesHero && seenSince_ >= 0.0 && now - seenSince_ >= reactionTime && !hero_down;
    TrackHeroCover(now);
    UpdateRoles(*hero, now);
    Battlefield* field = Battlefield::current(engine());

    switch (state) {
        case State::Idle:
            if (!PickCover(lastKnownHeroPosition, false)) state = State::Advancing;
            coverSince_ = now;
            break;

        case State::MovingToCover: {
            if (field == nullptr || coverPoint_ < 0) {
                state = State::Advancing;
                break;
            }
            const auto& p = field->coverPoints[static_cast<std::size_t>(coverPoint_)];
            WalkTo(p.position);
            // No way there, or not there in time (others in the way): it chooses again.
            if (path_.empty() || now > coverDeadline_) {
                GiveUpCover(now);
                break;
            }
            // Shoots on the way when it can.
            if (flat_distance(hero->position(), game_object().position()) < preferredRange * 1.5f)
                Engage(*hero, ready, now);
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
            const bool flanked =
                field != nullptr && coverPoint_ >= 0 &&
                glm::dot(flat(lastKnownHeroPosition -
                              field->coverPoints[static_cast<std::size_t>(coverPoint_)].position),
                         field->coverPoints[static_cast<std::size_t>(coverPoint_)].towards) < 0.3f;
            if (flanked) {
                if (!PickCover(lastKnownHeroPosition, false)) {
                    ReleaseCover();
                    state = State::Advancing;
                }
                break;
            }
            if (now - coverSince_ > holdTime) {
                coverSince_ = now;
                if (PickCover(lastKnownHeroPosition, true)) break;
            }
            if (TryFlank(*hero, now)) break;
            if (now - lastNews_ > searchAfter) {
                StartSearch(now);
                break;
            }
            if (now >= phaseEnds_) {
                peeking_ = !peeking_;
                phaseEnds_ = now + (peeking_ ? burstTime : hideTime);
            }
            if (peeking_) {
                // Standing up to look and shoot; it fires only at what it sees, or for a moment
                // at where it saw the hero last.
                if (!TryGrenade(*hero, now)) Engage(*hero, ready, now);
            } else {
                if (holdsTurn_ && !ready) EndTurn();
                motor_->wantsAim = false;
                motor_->aimTarget = AimPointOn(*hero);
            }
            break;
        }

        case State::Advancing: {
            const float distance = flat_distance(hero->position(), game_object().position());
            // The pusher closes in on a hero low on health; the others keep their range.
            const float range = pushing_ ? std::min(preferredRange, kPushRange) : preferredRange;
            if (!seesHero || distance > range) {
                WalkTo(pushing_ && seesHero ? hero->position() : lastKnownHeroPosition);
                FollowPath();
            } else if (pushing_ || flanked_) {
                // Come up or round, in range in the open: it steps from side to side while it
                // shoots, turning back every so often or when something stops it.
                if (now >= strafeTurns_ ||
                    (walked_ && glm::length(flat(motor_->velocity)) < 0.2f * motor_->walkSpeed)) {
                    strafeSide_ = -strafeSide_;
                    strafeTurns_ = now + kStrafeSeconds;
                }
                const glm::vec3 to_hero = flat(hero->position() - game_object().position());
                const float l = glm::length(to_hero);
                if (l > 1e-3f)
                    motor_->moveDirection =
                        glm::vec3(to_hero.z, 0.0f, -to_hero.x) / l * (0.5f * strafeSide_);
                walked_ = true;
            }
            if (!TryGrenade(*hero, now)) Engage(*hero, ready, now);
            if (pushing_) break;
            if (TryFlank(*hero, now)) break;
            // Someone who prefers cover takes one again when a good one turns up.
            if (usesCover && now - coverSince_ > holdTime) {
                coverSince_ = now;
                PickCover(lastKnownHeroPosition, false);
            }
            break;
        }

        case State::Searching: {
            // To the last place the hero was seen, then round it; seeing him again, it decides
            // afresh.
            if (seesHero) {
                state = State::Idle;
                break;
            }
            motor_->wantsAim = false;
            if (now > searchEnds_ || searchLeg_ > kSearchLegs || field == nullptr) {
                EndSearch(now);
                break;
            }
            glm::vec3 goal = lastKnownHeroPosition;
            if (searchLeg_ > 0) {
                // The places round it, a quarter turn apart, each enemy starting on its own
                // side so that searchers spread out.
                const int start = static_cast<int>(nextSightOrder_ % 4);
                const int q = (start + searchLeg_) % 4;
                const glm::vec3 side = q == 0   ? glm::vec3(1, 0, 0)
                                       : q == 1 ? glm::vec3(0, 0, 1)
                                       : q == 2 ? glm::vec3(-1, 0, 0)
                                                : glm::vec3(0, 0, -1);
                goal = lastKnownHeroPosition + side * searchRadius;
            }
            if (auto cell = field->grid.nearest_walkable(field->grid.cell_of(goal)))
                goal = field->grid.cell_center(*cell);
            WalkTo(goal);
            // There, near enough with others about, or blocked: on to the next place.
            if (FollowPath() || path_.empty() || now < blockedUntil_ ||
                flat_distance(goal, game_object().position()) < spacing * 0.75f) {
                ++searchLeg_;
                pathGoal_ = glm::vec3(1e9f);
                blockedUntil_ = 0.0;
            }
            break;
        }

        case State::Flanking: {
            WalkTo(flankGoal_);
            const bool arrived = FollowPath();
            Engage(*hero, ready, now);
            if (arrived) {
                // There: it fights from the open like one who advances, the cover no help to the
                // hero.
                state = State::Advancing;
                coverSince_ = now;
                flanked_ = true;
            }
            break;
        }
    }
    // On its way to a place (a cover, a search, a flank) it keeps apart from the others; one
    // standing to shoot keeps its place unless another comes right up to it. One who advances
    // on the hero walks as it will.
    if (!motor_->inCover && state != State::Advancing) KeepApart();
}

}  // namespace engine::combat
