/*
 * Turns a source's place relative to the listener into a volume and a pan, then that pair into
 * left and right gains, with no state kept between calls.
 */
#include "platform/audio/spatial.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace engine::audio {

namespace {
constexpr float kMaxPan = 0.8f;
}

SpatialMix spatial_mix(const glm::vec3& listener, const glm::vec3& forward, const glm::vec3& source,
                       float volume, const Rolloff& rolloff) {
    SpatialMix mix;
    const glm::vec3 to = source - listener;
    const float distance = glm::length(to);
    const float span = rolloff.far_distance - rolloff.near_distance;
    float fade = 1.0f;
    // Tested first, so a far distance at or inside the near one cuts straight to silence without
    // dividing by the span.
    if (distance >= rolloff.far_distance) {
        fade = 0.0f;
    } else if (distance > rolloff.near_distance && span > 0.0f) {
        // With the default 3 and 45, a source at 24 gives (45 - 24) / 42 = 0.5.
        fade = (rolloff.far_distance - distance) / span;
    }
    mix.volume = std::clamp(volume, 0.0f, 1.0f) * fade;

    const glm::vec3 right = glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), forward);
    const float right_length = glm::length(right);
    if (distance > 1e-4f && right_length > 1e-4f) {
        const float side = glm::dot(to / distance, right / right_length);
        mix.pan = std::clamp(side, -1.0f, 1.0f) * kMaxPan;
    }
    return mix;
}

StereoGains stereo_gains(const SpatialMix& mix) {
    const float pan = std::clamp(mix.pan, -1.0f, 1.0f);
    const float volume = std::clamp(mix.volume, 0.0f, 1.0f);
    // Pan 0.8 at volume 1 gives 0.2 left and 1 right.
    return {volume * std::min(1.0f, 1.0f - pan), volume * std::min(1.0f, 1.0f + pan)};
}

}  // namespace engine::audio
