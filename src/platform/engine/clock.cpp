/*
 * Measures real frame lengths and turns them into clamped, scaled game time with a count of due
 * fixed steps. The caller runs advance once a frame, then finish_fixed_step after each step it
 * runs, since that takes the step's time off the accumulator.
 */
#include "platform/engine/clock.h"

#include <algorithm>
#include <cmath>

namespace engine {

double SystemClock::next_frame_seconds() {
    auto now = std::chrono::steady_clock::now();
    if (!started_) {
        started_ = true;
        last_ = now;
        return 0.0;
    }
    std::chrono::duration<double> elapsed = now - last_;
    last_ = now;
    return elapsed.count();
}

int FrameClock::advance(double real_seconds) {
    if (!(real_seconds >= 0.0)) real_seconds = 0.0;  // also catches NaN
    double scale = time_.time_scale;
    if (!(scale >= 0.0)) scale = 0.0;
    time_.frame += 1;
    time_.unscaled_delta = real_seconds;
    time_.real_time += real_seconds;
    time_.delta = std::min(real_seconds, time_.maximum_delta) * scale;
    time_.time += time_.delta;

    accumulator_ += time_.delta;
    // At most as many steps as the longest allowed frame needs; the rest is dropped.
    const int max_steps =
        std::max(1, static_cast<int>(std::ceil(time_.maximum_delta / time_.fixed_delta)));
    // At 0.02 a step, 0.05 s gives 2 steps and keeps 0.01 for later; the 1e-9 counts a step that
    // rounding left a hair short.
    int steps = static_cast<int>(std::floor((accumulator_ + 1e-9) / time_.fixed_delta));
    if (steps > max_steps) {
        steps = max_steps;
        accumulator_ = steps * time_.fixed_delta;
    }
    return std::max(steps, 0);
}

void FrameClock::finish_fixed_step() {
    accumulator_ = std::max(0.0, accumulator_ - time_.fixed_delta);
    time_.fixed_time += time_.fixed_delta;
}

}  // namespace engine
