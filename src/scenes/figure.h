#pragma once

#include <array>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

#include "platform/engine/object.h"
#include "platform/render/lighting.h"
#include "platform/render/shape.h"
#include "platform/ui/color.h"

namespace engine::combat {
class CharacterHealth;
class CharacterMotor;
}  // namespace engine::combat

namespace kivra::scenes {

// How a figure is built: the shapes and sizes of its parts, in metres. The head is the
// character's own "Head" object (where its head collider is); the figure's torso reaches up to
// the head's underside and its legs down to the ground.
struct FigureBuild {
    engine::ui::Color torso_color;
    engine::ui::Color limb_color;  // arms and legs
    engine::render::ShapeKind torso = engine::render::ShapeKind::Capsule;
    float leg_share = 0.5f;                 // of the height from the ground to the neck
    float torso_width = 0.42f;              // across the shoulders
    float torso_depth = 0.26f;              // front to back
    float limb = 0.13f;                     // thickness of the arms and legs
    float hip_width = 0.22f;                // between the legs' tops
    bool see_through_at_crosshair = false;  // the hero
};

// The articulated figure of a character: torso, upper and lower arms and legs on child objects
// of the figure's object, placed each frame the window draws from the character's state (walk
// cycle by distance walked, crouch, aim, recoil, flinch, reload, throw). The hands hold the drawn
// gun ("Look" under the gun in hand), which the pose places too; the gun object itself (where
// shots start) is never moved. Headless runs never pose, and nothing of the game reads the pose.
// A character without a motor (the upgrade menu's preview) stands still at full health, holding
// the active one of its `held` guns raised in both hands, and idles: it breathes and sways a
// little.
class Figure : public engine::render::Poser {
  public:
    enum Part {
        kTorso,
        kUpperArmLeft,
        kLowerArmLeft,
        kUpperArmRight,
        kLowerArmRight,
        kUpperLegLeft,
        kLowerLegLeft,
        kUpperLegRight,
        kLowerLegRight,
        kParts
    };
    static constexpr const char* kPartNames[kParts] = {
        "Torso",        "UpperArmLeft", "LowerArmLeft",  "UpperArmRight", "LowerArmRight",
        "UpperLegLeft", "LowerLegLeft", "UpperLegRight", "LowerLegRight"};

    engine::Ref<engine::GameObject> character;  // the object with the motor and the health
    engine::Ref<engine::GameObject> head;       // the drawn and hit head
    std::array<engine::Ref<engine::GameObject>, kParts> parts;
    // Without a motor: the drawn guns it may hold; the active one is in its hands.
    std::vector<engine::Ref<engine::GameObject>> held;
    FigureBuild build;
    float standing_neck = 1.5f;  // the neck's height when standing, from the ground

    // Walked distance turned into the stride's phase: one full cycle every this many metres.
    float stride_length = 1.6f;
    // The legs' swing at walking speed (radians each way), and the speed it is reached at.
    float swing = 0.55f;
    float swing_speed = 4.0f;

    void pose(double now) override;
    bool reach(glm::vec3& center, float& radius) const override;
    void follow(double now) override;

    // The joints standing still, in the character's frame (x to its right, y up, z ahead): where
    // what it wears over the figure (armour, a helmet) is fitted.
    struct Joints {
        glm::vec3 neck;
        glm::vec3 chest;                     // the torso's top
        glm::vec3 hips;                      // the torso's bottom
        std::array<glm::vec3, 2> shoulders;  // left, right
    };
    Joints standing() const;

    // Where the feet (the lower legs' ends) are, in the character's frame, after the last pose:
    // x to its right, y up, z ahead.
    glm::vec3 foot(int side) const { return feet_[static_cast<std::size_t>(side)]; }
    float phase() const noexcept { return phase_; }

  private:
    // Takes in what happened since the last pose (or follow): the distance walked, a hit taken,
    // a grenade thrown.
    void track(double now, const glm::vec3& position, const engine::combat::CharacterMotor* motor,
               const engine::combat::CharacterHealth* health);
    // The neck, under the drawn head wherever it is, in the character's frame.
    glm::vec3 neck_at(const glm::mat4& to_character) const;
    // The shoulders (left, right) of a torso whose top is at `chest`.
    std::array<glm::vec3, 2> shoulders_at(const glm::vec3& chest) const;

    bool posed_ = false;
    glm::vec3 last_position_{0.0f};
    float phase_ = 0.0f;
    float last_health_ = 0.0f;
    int last_grenades_ = 0;
    double flinch_at_ = -1e9;
    double throw_at_ = -1e9;
    std::array<glm::vec3, 2> feet_{};
};

struct HeroLook;
struct HeroGunLook;

// A hero's figure, from its look: its body's shape and colour for the torso, a darker shade of it
// for the limbs, and its width.
FigureBuild hero_figure(const HeroLook& look);

// A hero's plain parts on `model` (a level's hero model, or the preview's figure prop), as
// add_figure expects them: the "Body" shape (which add_figure hides) and the "Head" shape, which
// it returns.
engine::GameObject& add_hero_body(engine::GameObject& model, const HeroLook& look);

// A hero gun's drawn shape, named `name`, on a new child of `owner`, in `color`; the gatling's
// with its "Barrel" child.
engine::GameObject& add_gun_look(engine::GameObject& owner, const std::string& name,
                                 const HeroGunLook& gun, engine::ui::Color color);

// Builds the figure of `character` on a new child "Figure" of `owner` (the character itself, or
// the hero model that holds the head and the guns). Hides the owner's plain "Body" shape, which
// stays for the motor's crouch.
Figure& add_figure(engine::GameObject& owner, engine::GameObject& character,
                   const FigureBuild& build);

}  // namespace kivra::scenes
