#include "platform/combat/projectile.h"

#include <algorithm>
#include <functional>

#include "platform/engine/engine.h"

namespace engine::combat {

void Projectile::update() {
    const float step = speed * static_cast<float>(engine().time().delta);
    const float left = std::max(0.0f, travelDistance - travelled);
    GameObject& self = game_object();
    self.set_position(self.position() + direction * std::min(step, left));
    travelled += step;
    if (travelled < travelDistance) return;
    if (GameObject* t = target.get()) {
        // A copy of its own, which a receiver that reuses this bullet cannot change under the
        // later receivers.
        const HitRecord hit = hitRecord;
        t->send_message("OnHit", std::cref(hit));
    }
    self.set_active(false);
}

}  // namespace engine::combat
