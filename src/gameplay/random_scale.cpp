/*
 * Varies an object's proportions once, relative to the scale it already has; a range of 0.2 gives
 * factors between 0.8 and 1.2.
 */
#include "gameplay/random_scale.h"

#include "platform/random/random.h"

namespace kivra {

void RandomScale::start() {
    auto factor = [](float range) { return engine::Random::Range(1.0f - range, 1.0f + range); };
    const float x = factor(xRange);
    const float y = factor(yRange);
    const float z = factor(zRange);
    glm::vec3& scale = game_object().transform().local_scale;
    scale = {x * scale.x, y * scale.y, z * scale.z};
}

}  // namespace kivra
