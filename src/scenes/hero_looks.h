#pragma once

#include <array>
#include <glm/vec3.hpp>

#include "platform/render/shape.h"
#include "platform/ui/color.h"

namespace kivra::scenes {

// How each of the three heroes is drawn, in the levels and in the upgrade menu's preview (by
// CharacterType value): its body, its head and the colour of its guns. Sizes are for a hero of
// the capsule's height (1.8 m).
struct HeroLook {
    const char* model;  // the level's model object, "Model1" to "Model3"
    engine::render::ShapeKind body;
    glm::vec3 body_size;
    engine::ui::Color body_color;
    engine::render::ShapeKind head;
    engine::ui::Color head_color;
    engine::ui::Color gun_color;
};

inline constexpr float kHeroHeight = 1.8f;
inline constexpr float kHeroRadius = 0.4f;

inline constexpr std::array<HeroLook, 3> kHeroLooks{{
    // The pistol hero "Robin": a slim blue figure.
    {"Model1",
     engine::render::ShapeKind::Capsule,
     {kHeroRadius * 2, kHeroHeight * 0.8f, kHeroRadius * 2},
     {0.2f, 0.5f, 0.9f, 1},
     engine::render::ShapeKind::Sphere,
     {0.95f, 0.8f, 0.65f, 1},
     {0.15f, 0.15f, 0.18f, 1}},
    // The shotgun hero "Cyborg": a boxy steel machine with a red visor.
    {"Model2",
     engine::render::ShapeKind::Box,
     {kHeroRadius * 2.1f, kHeroHeight * 0.8f, kHeroRadius * 1.6f},
     {0.6f, 0.64f, 0.7f, 1},
     engine::render::ShapeKind::Box,
     {0.9f, 0.1f, 0.1f, 1},
     {0.35f, 0.35f, 0.4f, 1}},
    // The rifle hero "Star": gold and purple.
    {"Model3",
     engine::render::ShapeKind::Capsule,
     {kHeroRadius * 2.2f, kHeroHeight * 0.8f, kHeroRadius * 2.2f},
     {0.95f, 0.75f, 0.2f, 1},
     engine::render::ShapeKind::Sphere,
     {0.6f, 0.2f, 0.8f, 1},
     {0.55f, 0.25f, 0.7f, 1}},
}};

// Where the body and the head sit on a hero standing at the origin.
inline constexpr glm::vec3 kHeroBodyAt{0, kHeroHeight * 0.4f, 0};
inline constexpr glm::vec3 kHeroHeadAt{0, kHeroHeight * 0.88f, 0};
inline constexpr float kHeroHeadSize = 0.34f;

// How each of the heroes' guns is drawn, in the levels and in the preview: a box of this size
// (its length along z), the gatling with a barrel ahead of it.
struct HeroGunLook {
    const char* name;
    glm::vec3 size;
    bool barrel = false;
};

inline constexpr HeroGunLook kPistolLook{"Pistol", {0.08f, 0.14f, 0.3f}};
inline constexpr HeroGunLook kShotgunLook{"Shotgun", {0.14f, 0.14f, 0.65f}};
inline constexpr HeroGunLook kRifleLook{"Rifle", {0.08f, 0.12f, 0.8f}};
inline constexpr HeroGunLook kGatlingLook{"Gatling", {0.22f, 0.22f, 0.7f}, true};

}  // namespace kivra::scenes
