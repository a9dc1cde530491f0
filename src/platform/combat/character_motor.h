#pragma once

#include <array>
#include <glm/vec3.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine/object.h"
#include "platform/physics/layers.h"

namespace engine::combat {

class Gun;
class HeroControls;
class ThirdPersonCamera;
}  // namespace engine::combat

namespace engine::physics {
class Collider;
}

namespace engine::combat {

// The combat kit's character motor, on the hero and on every enemy: walking with gravity and
// collide-and-slide against walls, aiming, cover, the weapon list with the weapon in hand, and
// grenades.
//
// The character's object stands on its feet: its position is the bottom of its capsule. Its
// owner tells it each frame what to do: the hero's HeroControls on the same object (read by the
// motor itself, with the aim from the third-person camera), or an enemy's brain, which writes
// moveDirection, aimTarget, wantsAim and wantsFire.
class CharacterMotor : public Component {
  public:
    struct Weapon {
        Weapon() = default;
        Weapon(Ref<GameObject> weapon, bool available = false)
            : object(std::move(weapon)), isAvailable(available) {}

        Ref<GameObject> object;    // the weapon's object (switched on while in hand)
        bool isAvailable = false;  // the hero may change to it
        Gun* gun() const;
        mutable Ref<Gun> gun_;  // the gun found on `object`, kept
    };

    // ---- Weapons and grenades ----
    std::vector<Weapon> weapons;
    int currentWeapon = 0;  // counts from 1; 0 is unarmed
    int grenadeAmount = 3;
    int pendingWeapon = -1;         // the requested change, -1 when none
    Ref<GameObject> grenadePrefab;  // thrown copies; empty: a plain grenade
    float throwSpeed = 16.0f;       // the fastest throw, metres a second

    // ---- Movement settings ----
    float walkSpeed = 4.5f;
    float aimSpeed = 2.5f;    // while aiming
    float coverSpeed = 2.0f;  // while in cover
    float radius = 0.4f;
    float height = 1.8f;
    float crouchHeight = 1.0f;
    float eyeHeight = 1.6f;
    float gravity = 20.0f;
    float coverReach = 1.2f;  // how near a cover must be to take it
    // What the character cannot walk through.
    physics::LayerMask blockMask =
        physics::layer_mask({physics::Layer::Default, physics::Layer::World, physics::Layer::Hero,
                             physics::Layer::Enemy});

    // ---- This frame's wishes (the hero's come from its controls) ----
    glm::vec3 moveDirection{0.0f};  // in world space, length up to 1
    glm::vec3 aimTarget{0.0f, 0.0f, 1e4f};
    bool wantsAim = false;
    bool wantsFire = false;

    // ---- State ----
    bool isAiming = false;
    bool inCover = false;
    bool isCrouching = false;
    bool isGrounded = false;
    float verticalSpeed = 0.0f;
    glm::vec3 velocity{0.0f};     // of the last move, per second
    Ref<GameObject> cover;        // the cover taken
    glm::vec3 coverNormal{0.0f};  // from the cover towards the character
    int coverRefusals = 0;        // presses that found no cover to take, so far
    std::string coverRefusal;     // why the last one failed

    // Requests a change to weapon number `n`, passing over unavailable weapons in direction
    // `direction` (+1 or -1); past either end of the list the target is unarmed (0).
    void RequestWeaponChange(int n, int direction);
    // The "Next Weapon" and "Previous Weapon" controls.
    void NextWeapon();
    void PreviousWeapon();
    // Carries out the pending change: the weapon in hand is switched on, the others off.
    void ApplyWeaponChange();
    // The gun in hand, or null.
    Gun* CurrentGun() const;

    // Each throw takes one grenade and throws it towards the aim. Returns the grenade, or null
    // (and throws nothing) when none is left.
    GameObject* ThrowGrenade();
    // Where a grenade thrown now would leave the hand and how fast (the same lob as the throw).
    void ThrowPath(glm::vec3& start, glm::vec3& velocity) const;

    // Takes the nearest cover within reach (a side face of a box tagged "Cover" no further than
    // coverReach + radius from the character's middle, with the middle in front of the face, at
    // most `radius` past either end); with a `threat`, only a cover that stands between the
    // character and it. False, with the reason in coverRefusal, when there is none.
    bool TakeCover(const std::optional<glm::vec3>& threat = std::nullopt);
    void LeaveCover();

    // Moves by `displacement`, sliding along what blocks the way and never through it.
    void Move(const glm::vec3& displacement);
    // Where the character's eyes are, and the centre of its body.
    glm::vec3 EyePosition() const;
    glm::vec3 Center() const;
    float CurrentHeight() const { return isCrouching ? crouchHeight : height; }
    // The middle of the drawn head (an estimate for a character drawn without one).
    glm::vec3 HeadPosition() const;
    // The points that others' sight and aim test: head, chest and centre.
    std::array<glm::vec3, 3> SightPoints() const;
    // A drawn part by name: a child of the character, or of the model shown (switched on).
    GameObject* DrawnPart(std::string_view name) const;
    // Whether the hero's play is stopped (time stands still, or the hero is down or dead): its
    // controls then change nothing in it.
    bool PlayStopped() const;

    void start() override;
    void update() override;

  private:
    // The cover face nearest to `center` within reach (only `which`, when given).
    // With a `threat`, only a face turned away from it.
    bool FindCover(const glm::vec3& center, const GameObject* which, Ref<GameObject>& found,
                   glm::vec3& normal, const std::optional<glm::vec3>& threat = std::nullopt);
    void RefuseCover(const char* why);
    void ReadHeroControls();
    void SetCrouching(bool crouching);
    ThirdPersonCamera* Camera();

    Ref<ThirdPersonCamera> camera_;
    Ref<HeroControls> controls_;  // looked up at the start: enemies have none
    std::vector<physics::Collider*> nearby_;  // kept between calls, so a search allocates nothing
};

}  // namespace engine::combat
