/*
 * Plays a scale animation: on_enable notes the clock and start time and shows `from`, update moves
 * the scale with the elapsed share, and the end disables the component.
 */
#include "platform/tween/scale_tween.h"

#include <glm/common.hpp>

#include "platform/engine/engine.h"
#include "platform/tween/tween_time.h"

namespace engine::tween {

double ScaleTween::now() const {
    const Time& time = engine().time();
    return real_time_ ? time.real_time : time.time;
}

void ScaleTween::on_enable() {
    // Fixed for the whole run and set before now() is called, so started_at_ and later readings
    // come from the same clock.
    real_time_ = use_real_time;
    started_at_ = now();
    playing_ = true;
    game_object().transform().local_scale = from;
}

void ScaleTween::update() {
    if (!playing_) return;
    const double progress = detail::progress(now() - started_at_, duration);
    if (progress >= 1.0) {
        game_object().transform().local_scale = to;
        playing_ = false;
        set_enabled(false);
        return;
    }
    // With the default scales, a quarter of the way gives 1.2 - 0.25 * 0.2 = 1.15.
    game_object().transform().local_scale = glm::mix(from, to, static_cast<float>(progress));
}

void ScaleTween::on_disable() {
    playing_ = false;
}

}  // namespace engine::tween
