#pragma once

#include <array>
#include <glm/vec3.hpp>
#include <optional>
#include <vector>

#include "platform/combat/hit_record.h"
#include "platform/engine/object.h"

namespace engine::combat {

class CharacterHealth;
class CharacterMotor;
class Battlefield;

// An enemy's mind, on an enemy with a CharacterMotor and a gun in hand. A small state machine.
//
// Perception: an enemy starts unaware. It notices the hero by sight (within noticeRange and its
// view cone, with a clear line to one of the hero's points: head, chest or centre), by a shot of
// the hero's heard within hearingRadius, or by a hit; it then tells the others within
// alertRadius. Once aware it sees all round, out to sightRange. Sight is tested a few times a
// second (sightInterval), the enemies staggered across frames.
//
// Fighting: it goes to the best free cover point (one the cover shields from the hero, scored by
// range, the walk and the open ground on the way) and from there peeks and shoots bursts, hiding
// in between; it keeps its cover unless another is clearly better or the hero has flanked it.
// With no cover to take (or by nature) it walks at the hero and shoots. It shoots only at what
// it sees, after a reaction time paid once on first sighting, with an aim error that grows with
// distance and when the hero moves; when it loses sight it fires at the last place it saw the
// hero for a moment, remembers it for memoryTime, and after searchAfter goes to look there and
// round it, and then back to cover. A hero who stays behind one cover is flanked by one enemy
// (after flankAfter) and gets a grenade (after grenadeAfter, one enemy grenade in flight at a
// time); a hero low on health is pushed by the nearest; an enemy hurt badly falls back once.
// Who may shoot is a turn: at most maxShooters at once, each for shootTurn while others wait.
// A squad: one enemy a cover point, `spacing` kept between them out of cover, and a point that
// cannot be reached in time is given up for another.
// Kinds differ only by these settings.
class EnemyBrain : public Component {
  public:
    enum class State { Idle, MovingToCover, InCover, Advancing, Searching, Flanking };

    // ---- Settings ----
    float sightRange = 32.0f;      // once aware
    float noticeRange = 15.0f;     // while unaware
    float viewAngle = 140.0f;      // the whole cone, in degrees, while unaware
    float hearingRadius = 30.0f;   // a hero's shot this near makes it aware
    float alertRadius = 15.0f;     // others this near become aware when it does
    float sightInterval = 0.2f;    // seconds between sight tests
    float reactionTime = 0.9f;     // from first seeing the hero to its first shot
    float memoryTime = 4.0f;       // how long it remembers a hero it no longer sees
    float suppressTime = 1.0f;     // it fires at the last place seen this long after losing sight
    float searchAfter = 7.0f;      // unseen this long: it goes to look
    float preferredRange = 14.0f;  // where it likes to be from the hero
    bool usesCover = true;
    float burstTime = 1.2f;        // seconds of shooting from cover
    float hideTime = 1.6f;         // seconds hidden between bursts
    float holdTime = 9.0f;         // seconds before it weighs another cover
    float switchMargin = 4.0f;     // how much better (in score metres) another cover must be
    float exposurePenalty = 3.0f;  // score metres per stretch of open ground on the way
    float aimError = 0.045f;       // radius of the aim error per metre of distance
    int maxShooters = 2;           // enemies shooting at once, at most
    float shootTurn = 3.0f;        // seconds a turn to shoot lasts while others wait
    float flankAfter = 10.0f;      // seconds the hero keeps one cover before one enemy flanks it
    float grenadeAfter = 6.0f;     // seconds the hero keeps one cover before a grenade comes
    float grenadeInterval = 8.0f;  // seconds between two enemy grenades in a level
    float grenadeMinRange = 4.0f;
    float grenadeMaxRange = 18.0f;
    float spacing = 2.0f;          // metres kept from the others, unless they share one cover
    float giveUpAfter = 3.0f;      // seconds past the walk before a cover point out of reach is left
    float searchRadius = 4.0f;     // how far round the last place seen it looks
    float searchTime = 15.0f;      // a search ends after this long at the most
    float fallBackBelow = 0.34f;   // share of its health below which it falls back, once
    float fallBackRange = 1.6f;    // times preferredRange: how far back it falls
    float pushBelow = 0.25f;       // share of the hero's health below which one enemy pushes

    // ---- State ----
    State state = State::Idle;
    bool alerted = false;  // aware of the hero
    bool seesHero = false;
    bool shooting = false;  // firing in this frame
    glm::vec3 lastKnownHeroPosition{0.0f};

    EnemyBrain();

    // The state's name, as `kivra sim`'s inspect shows it.
    static const char* StateName(State state);
    // The cover it holds or goes to, or null.
    GameObject* CoverObject() const;
    // The character it fights (the hero) while aware, else null.
    GameObject* Target() const;
    // Where the enemies aware of `hero` are, on the whole (the middle of them), or nothing when
    // none is: what the hero hides from when it takes cover.
    static std::optional<glm::vec3> KnownThreat(Engine& engine, const GameObject& hero);

    void OnHit(const HitRecord& hit);
    void OnDead();
    void awake() override;
    void on_destroy() override;
    void on_disable() override;
    void start() override;
    void update() override;

  private:
    GameObject* Hero();
    bool CanSee(const GameObject& hero);
    void Alert(const glm::vec3& where, bool tellOthers);
    bool PickCover(const glm::vec3& hero, bool keepUnlessBetter);
    // The score of cover point `i` against a hero at `hero` (lower is better), or a negative
    // number when it does not shield from the hero.
    float CoverScore(std::size_t i, const glm::vec3& hero, bool walkCounts) const;
    // Whether cover point `i` is free for it: held by nobody else, not one it gave up lately,
    // and not within `spacing` of another enemy or another's point (unless on the same cover).
    bool PointFree(std::size_t i, double now) const;
    // Whether it and `other` hold or go to points of one cover.
    bool SharesCover(const EnemyBrain& other) const;
    // A push away from the others nearer than `spacing`, added to its walk.
    void KeepApart();
    void FindNeighbours();
    void GiveUpCover(double now);
    void StartSearch(double now);
    void EndSearch(double now);
    void UpdateRoles(const GameObject& hero, double now);
    void ReleaseCover();
    void WalkTo(const glm::vec3& goal);
    bool FollowPath();
    glm::vec3 AimPointOn(const GameObject& hero) const;
    void AimAt(const GameObject& hero, bool fire);
    void AimAtPoint(const glm::vec3& point, bool fire);
    // Whether it may shoot now: it holds a turn, or takes one.
    bool TakeTurn(double now);
    void EndTurn();
    void TrackHeroCover(double now);
    bool TryFlank(const GameObject& hero, double now);
    bool TryGrenade(const GameObject& hero, double now);
    void Engage(GameObject& hero, bool ready, double now);

    CharacterMotor* motor_ = nullptr;
    Ref<CharacterHealth> health_;
    Ref<GameObject> hero_;
    Ref<CharacterHealth> heroHealth_;
    Ref<CharacterMotor> heroMotor_;
    bool dead_ = false;
    int coverPoint_ = -1;
    std::vector<glm::vec3> path_;
    std::size_t pathIndex_ = 0;
    glm::vec3 pathGoal_{1e9f};
    double seenSince_ = -1.0;  // first sighting of this encounter; -1: not seen yet
    double lastSeen_ = -1e9;
    double lastNews_ = 0.0;  // when it last saw, heard or was told where the hero is
    double nextSight_ = 0.0;
    int seenPoint_ = 0;  // which of the hero's points it saw last (0 head, 1 chest, 2 centre)
    double phaseEnds_ = 0.0;
    double stuckSince_ = -1.0;
    double blockedUntil_ = 0.0;
    bool walked_ = false;
    double coverSince_ = 0.0;
    bool peeking_ = false;
    bool holdsTurn_ = false;
    bool waitsTurn_ = false;
    double turnEnds_ = 0.0;
    double restUntil_ = 0.0;
    glm::vec3 flankGoal_{0.0f};
    glm::vec3 aimOffset_{0.0f};
    double aimChanges_ = 0.0;
    std::vector<std::pair<float, std::size_t>> candidates_;  // kept between picks
    float rangeNow_ = -1.0f;      // the range it scores covers by; < 0: preferredRange
    int refusedPoint_ = -1;       // a cover point it could not reach, left alone for a while
    double refusedUntil_ = 0.0;
    double coverDeadline_ = 0.0;  // when it gives up reaching its cover point
    int searchLeg_ = 0;           // 0: to the last place seen, then round it
    double searchEnds_ = 0.0;
    bool fellBack_ = false;
    bool pushing_ = false;
    bool flanked_ = false;  // came round the hero's cover and fights from there
    float strafeSide_ = 1.0f;
    double strafeTurns_ = 0.0;
    std::size_t nextSightOrder_ = 0;  // its place in the roll when made
    // The others too near, as last looked for: the way away from each and how near (0 to 1).
    std::array<glm::vec3, 4> away_{};
    std::array<float, 4> nearness_{};
    int neighbours_ = 0;
};

}  // namespace engine::combat
