#pragma once

#include <glm/vec3.hpp>

namespace engine::audio {

// How far the world's sounds carry: full volume up to `near_distance` from the listener, fading
// linearly to silence at `far_distance`.
struct Rolloff {
    float near_distance = 3.0f;
    float far_distance = 45.0f;
};

// What a sound at a point sounds like to the listener: its volume (0 to 1) and where it lies
// from left (-1) to right (+1).
struct SpatialMix {
    float volume = 1.0f;
    float pan = 0.0f;
};

// The mix of a sound of `volume` at `source`, heard from `listener` facing `forward` (y up; the
// listener's right is up x forward, as the game's cameras turn). The pan is the sideways share
// of the direction to the source, kept within +-0.8 so that no sound leaves one ear entirely;
// a sound at the listener's place (or a listener without a facing) is in the middle.
SpatialMix spatial_mix(const glm::vec3& listener, const glm::vec3& forward, const glm::vec3& source,
                       float volume, const Rolloff& rolloff = {});

// The left and right gains (0 to 1) of a mix: the middle gives both the full volume, a pan to one
// side lowers the other (a sound is never louder than its volume on either side).
struct StereoGains {
    float left = 1.0f;
    float right = 1.0f;
};
StereoGains stereo_gains(const SpatialMix& mix);

}  // namespace engine::audio
