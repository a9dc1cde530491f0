#include "scenes/pickup_look.h"

#include <cmath>
#include <glm/gtc/quaternion.hpp>

namespace kivra::scenes {

void PickupShow::pose(double now) {
    auto& t = game_object().transform();
    if (!placed_) {
        rest_ = t.local_position;
        placed_ = true;
    }
    // Each pickup a little out of step with the others, by where it lies.
    const glm::vec3 at = game_object().position();
    const double offset = std::fmod(std::abs(at.x * 0.37 + at.z * 0.61), 1.0);
    const double phase = bobSeconds > 0.0f ? now / bobSeconds + offset : 0.0;
    const float wave = static_cast<float>(std::sin(phase * 6.283185307179586));
    t.local_position = rest_ + glm::vec3(0.0f, bob * (0.5f + 0.5f * wave), 0.0f);
    const float turn =
        static_cast<float>(std::fmod(degreesPerSecond * now + offset * 360.0, 360.0));
    t.local_rotation = glm::angleAxis(glm::radians(turn), glm::vec3(0, 1, 0));
    if (engine::render::Shape* g = glow.get()) g->color.a = glowAlpha * (0.6f + 0.4f * wave);
}

}  // namespace kivra::scenes
