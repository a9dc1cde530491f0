#pragma once

namespace engine::tween::detail {

// How far an animation of `duration` seconds is after `elapsed` seconds, from 0 to 1. Lengths are
// kept to the microsecond, like the engine's timed waits, so that a duration of 0.3f ends on the
// same frame as 0.3 however the frame lengths add up; a duration of 0 or less is over at once.
inline double progress(double elapsed, double duration) {
    constexpr double kSlack = 1e-6;
    if (duration <= kSlack || elapsed >= duration - kSlack) return 1.0;
    return elapsed > 0.0 ? elapsed / duration : 0.0;
}

}  // namespace engine::tween::detail
