#pragma once

#include <cstdint>
#include <glm/vec3.hpp>

#include "platform/audio/audio.h"
#include "platform/engine/object.h"
#include "platform/physics/layers.h"

namespace kivra {

// A coin: put at startPosition and thrown up every time it is switched on (a dying enemy writes
// the position just before switching its coin copies on), turning slowly while it lies; once
// the hero comes into its trigger zone it flies to the hero and is collected on contact: one
// coin in the profile, the coin switched off (back to its pool).
//
// On its object, added before it: a Rigidbody, a solid collider and a trigger collider (the
// zone), so that the body is in the world when the coin throws it.
class CoinCollect : public engine::Component {
  public:
    static constexpr float SpinDegreesPerSecond = 20.0f;
    static constexpr float ThrowForce = 2.0f;
    static constexpr float ThrowRadius = 2.0f;

    bool startLerping = false;               // flying towards target
    engine::Ref<engine::GameObject> target;  // set on trigger contact with the hero
    float speed = 5.0f;                      // share of the way covered per second of flight
    glm::vec3 startPosition{0.0f};
    engine::audio::AudioClip playOnCollect;  // optional
    // Thrown out by a dying enemy (not one of the map's coins), and the frame it was thrown in.
    // The coins of the kill that ends the level count as picked up when the level ends, since
    // the level-end screen stops time before they could be reached.
    bool droppedByEnemy = false;
    std::uint64_t thrownFrame = 0;

    void on_enable() override;
    void update() override;
    void on_trigger_enter(engine::physics::Collider& other) override;
    void on_collision_enter(const engine::physics::Collision& collision) override;

    // Adds the coin to the profile and to the level's count, and switches it off.
    void CollectCoin();

  private:
    // The flight: the body hangs without gravity and touches only the hero, so that it passes
    // through whatever lies on the way and still reports its contact with the hero (a kinematic
    // body would not: the hero is a kinematic character). Switching the coin on ends it.
    void SetFlying(bool flying);

    engine::physics::LayerMask restingMask_ = engine::physics::kAllLayers;
    bool flyingBody_ = false;
};

}  // namespace kivra
