#pragma once

#include <glm/vec3.hpp>
#include <vector>

#include "platform/combat/hit_record.h"
#include "platform/engine/object.h"

namespace engine::combat {

class CharacterMotor;

// An enemy's mind, on an enemy with a CharacterMotor and a gun in hand. A small state machine:
// idle until it notices the hero (by sight: within range and view, with nothing in between; by a
// shot heard nearby; by being hit), then it goes to the best free cover point that the cover
// shields from the hero, within its weapon's good range, and from there peeks and shoots bursts,
// hiding in between; when the hero flanks the cover, or after a while, it picks another; with no
// cover to take (or by nature), it walks at the hero and shoots. It shoots only at what it sees,
// after a reaction time, with an aim error that grows with distance and when the hero moves.
// Kinds differ only by these settings.
class EnemyBrain : public Component {
  public:
    enum class State { Idle, MovingToCover, InCover, Advancing };

    // ---- Settings ----
    float sightRange = 32.0f;
    float viewAngle = 140.0f;      // the whole cone, in degrees, while not yet alerted
    float hearingRadius = 20.0f;   // a hero's shot this near alerts it
    float reactionTime = 0.9f;     // from first seeing the hero to its first shot
    float preferredRange = 14.0f;  // where it likes to be from the hero
    bool usesCover = true;
    float burstTime = 1.2f;   // seconds of shooting from cover
    float hideTime = 1.6f;    // seconds hidden between bursts
    float holdTime = 9.0f;    // seconds before it looks for another cover
    float aimError = 0.045f;  // radius of the aim error per metre of distance
    int maxShooters = 3;      // enemies shooting at once, at most

    // ---- State ----
    State state = State::Idle;
    bool alerted = false;
    bool seesHero = false;
    bool shooting = false;
    glm::vec3 lastKnownHeroPosition{0.0f};

    EnemyBrain();

    void OnHit(const HitRecord& hit);
    void OnDead();
    void awake() override;
    void on_destroy() override;
    void start() override;
    void update() override;

  private:
    GameObject* Hero();
    bool CanSee(const GameObject& hero) const;
    void Alert(const glm::vec3& where);
    bool PickCover(const glm::vec3& hero);
    void ReleaseCover();
    void WalkTo(const glm::vec3& goal);
    bool FollowPath();
    void AimAt(const GameObject& hero, bool fire);
    int OthersShooting() const;

    CharacterMotor* motor_ = nullptr;
    Ref<GameObject> hero_;
    bool dead_ = false;
    int coverPoint_ = -1;
    std::vector<glm::vec3> path_;
    std::size_t pathIndex_ = 0;
    glm::vec3 pathGoal_{1e9f};
    double seenSince_ = -1.0;
    double phaseEnds_ = 0.0;
    double coverSince_ = 0.0;
    bool peeking_ = false;
    glm::vec3 aimOffset_{0.0f};
    double aimChanges_ = 0.0;
};

}  // namespace engine::combat
