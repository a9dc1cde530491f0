/*
 * Writes a sine of the game time into the shape's alpha; from 0.4 to 0.6 the midpoint is 0.5 and
 * the alpha runs between 0.3 and 0.7.
 */
#include "gameplay/tween_alpha.h"

#include <cmath>

#include "platform/engine/engine.h"

namespace kivra {

void TweenAlpha::start() {
    coverRender = game_object().get_component<engine::render::Shape>();
}

void TweenAlpha::on_enable() {
    // A factor of 0 would hold the sine at 0.
    startValue = 1.0f;
}

void TweenAlpha::update() {
    engine::render::Shape* shape = coverRender.get();
    if (shape == nullptr || !shape->enabled() || !game_object().active_in_hierarchy()) return;
    const float delta = tweenAlphaTo - tweenAlphaFrom;
    const auto t = static_cast<float>(engine().time().time);
    shape->color.a = tweenAlphaFrom + delta * 0.5f + delta * std::sin(4.0f * startValue * t);
}

}  // namespace kivra
