#pragma once

#include <cstdint>
#include <vector>

#include "platform/combat/hit_record.h"
#include "platform/engine/object.h"
#include "scenes/figure.h"

namespace kivra::scenes {

// On a character: at its death its figure falls as a ragdoll taken from the scene's
// RagdollPool, pushed by the last hit it took (away from where the hit landed, harder for a
// heavier hit; a grenade's blast throws it outward). Headless runs have ragdolls too: they are
// bodies of the physics world, stepped with it.
class Ragdoll : public engine::Component {
  public:
    Ragdoll();

    FigureBuild build;           // the figure's proportions and colours
    float standing_neck = 1.5f;  // the neck's height when standing
    float head_size = 0.42f;
    engine::ui::Color head_color;
    int kind = 0;  // rigs of one kind are reused for the same kind only

    void OnHit(const engine::combat::HitRecord& hit);
    void OnDead();

  private:
    glm::vec3 push_{0.0f};
    engine::Ref<engine::GameObject> spawned_;
    std::uint64_t spawned_frame_ = 0;
};

// On the hero, before its Ragdoll: at its death the shown hero model goes, and the Ragdoll takes
// that model's figure, so that the hero falls as the enemies do, in its own make and colours.
class HeroFall : public engine::Component {
  public:
    HeroFall();
    // The hero models under the hero, by their index; the active one falls.
    std::vector<engine::Ref<engine::GameObject>> models;

    void OnDead();
};

// The scene's ragdolls: rigs of six bodies (torso, head, arms, legs) joined by cone-twist joints,
// made when first needed and used again after. A ragdoll falls for `fallSeconds`, then its joints
// are let go, it stops being simulated and sinks `sinkDepth` metres into the ground over
// `sinkSeconds`, and goes back to the pool. Its bodies lie on the Pickup layer and touch only the
// world: shots, sight, the camera and walking pass through them.
class RagdollPool : public engine::Component {
  public:
    float fallSeconds = 3.5f;
    float sinkSeconds = 2.5f;
    float sinkDepth = 0.7f;

    enum Part { kTorso, kHead, kArmLeft, kArmRight, kLegLeft, kLegRight, kParts };
    static constexpr const char* kPartNames[kParts] = {"Torso",    "Head",    "ArmLeft",
                                                       "ArmRight", "LegLeft", "LegRight"};

    static RagdollPool* current(const engine::Engine& engine);

    // Lays a ragdoll out as `character` stands and lets it fall, pushed by `push` (an impulse
    // per kilogram, metres a second). Returns its root object ("RagdollN").
    engine::GameObject* Spawn(const Ragdoll& look, const engine::GameObject& character,
                              const glm::vec3& push);

    // Sets the velocity of a falling ragdoll's bodies (the legs take less of it).
    void Push(engine::GameObject& root, const glm::vec3& push);

    void fixed_update() override;
    void update() override;

    // Ragdolls falling or sinking now.
    int busy() const;

  private:
    struct Rig {
        engine::Ref<engine::GameObject> root;
        std::vector<engine::Ref<engine::GameObject>> parts;
        int kind = 0;
        bool busy = false;
        bool sinking = false;
        double since = 0.0;
        glm::vec3 push{0.0f};
        bool pushed = true;
    };
    Rig& rig_for(const Ragdoll& look);
    std::vector<Rig> rigs_;
};

}  // namespace kivra::scenes
