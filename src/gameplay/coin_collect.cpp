#include "gameplay/coin_collect.h"

#include <algorithm>
#include <glm/gtc/quaternion.hpp>

#include "gameplay/mission.h"
#include "persistence/persistence_manager.h"
#include "persistence/persistence_player.h"
#include "platform/engine/engine.h"
#include "platform/physics/collider.h"
#include "platform/physics/collision.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/particles.h"

namespace kivra {

namespace {
bool is_player(const engine::GameObject* o) {
    return o != nullptr && o->compare_tag("Player");
}
}  // namespace

void CoinCollect::on_enable() {
    auto* body = game_object().get_component<engine::physics::Rigidbody>();
    if (body == nullptr) {
        game_object().set_position(startPosition);
        return;
    }
    // Gravity and the collision mask must be back before the throw, as a coin collected in flight
    // was switched off without them.
    SetFlying(false);
    // The body is kinematic only for the move and dynamic again before the force, because a
    // kinematic body does not respond to forces.
    body->set_kinematic(true);
    game_object().set_position(startPosition);
    body->set_kinematic(false);
    body->add_explosion_force(ThrowForce, game_object().position(), ThrowRadius);
}

void CoinCollect::update() {
    const float dt = static_cast<float>(engine().time().delta);
    engine::GameObject* to = target.get();
    if (!startLerping || to == nullptr) {
        if (startLerping) return;  // its target is gone: it hangs where it is
        auto& rotation = game_object().transform().local_rotation;
        rotation = rotation * glm::angleAxis(glm::radians(SpinDegreesPerSecond * dt),
                                             glm::vec3(0.0f, 1.0f, 0.0f));
        return;
    }
    // At speed 5 a frame of 1/60 s covers about 0.083 of what is left, so the coin slows as it
    // nears; frames of 0.2 s or longer are capped at the whole way.
    const float f = std::clamp(speed * dt, 0.0f, 1.0f);
    const glm::vec3 from = game_object().position();
    // The whole way in one frame lands exactly on the target.
    game_object().set_position(f >= 1.0f ? to->position() : from + (to->position() - from) * f);
}

void CoinCollect::on_trigger_enter(engine::physics::Collider& other) {
    if (!is_player(&other.game_object())) return;
    target = &other.game_object();
    SetFlying(true);
    startLerping = true;
}

void CoinCollect::on_collision_enter(const engine::physics::Collision& collision) {
    if (!is_player(collision.game_object())) return;
    startLerping = false;
    CollectCoin();
}

void CoinCollect::CollectCoin() {
    if (!playOnCollect.empty())
        engine::audio::PlayClipAtPoint(playOnCollect, game_object().position());
    // A few gold glints where it went (for the eye only).
    engine::render::bursts::coin(engine::render::ParticleField::shared(),
                                 game_object().position() + glm::vec3(0.0f, 0.2f, 0.0f),
                                 engine().time().time);
    PersistenceManager::instance().player->addCurrentCoins(1);
    if (Mission* mission = Mission::instance.get()) ++mission->coinsCollected;
    game_object().set_active(false);
}

void CoinCollect::SetFlying(bool flying) {
    // This return also protects restingMask_: a second call with true would store the hero-only
    // mask as the resting one.
    if (flyingBody_ == flying) return;
    auto* body = game_object().get_component<engine::physics::Rigidbody>();
    if (body == nullptr) return;
    flyingBody_ = flying;
    body->set_use_gravity(!flying);
    body->set_velocity(glm::vec3(0.0f));
    body->set_angular_velocity(glm::vec3(0.0f));
    for (auto* c : game_object().get_components<engine::physics::Collider>()) {
        // The trigger zone keeps its own mask in both states.
        if (c->is_trigger()) continue;
        if (flying) {
            restingMask_ = c->collides_with();
            c->set_collides_with(engine::physics::layer_bit(engine::physics::Layer::Hero));
        } else {
            c->set_collides_with(restingMask_);
        }
    }
}

}  // namespace kivra
