#include "gameplay/fill_health_bar.h"

#include "platform/engine/engine.h"

namespace kivra {

void FillHealthBar::start() {
    characterHealth = game_object().get_component<engine::combat::CharacterHealth>();
    if (auto* health = characterHealth.get()) {
        if (fillToMaximum) to = health->maxHealth;
        health->currentHealth = from;
    }
    // Set after the health: a bar that starts above its target stays where it starts.
    if (from > to) from = to;
    start_routine(FillCoroutine());
}

engine::Routine FillHealthBar::FillCoroutine() {
    const float stepTime = 0.01f;
    const float stepCount = totalTimeSeconds / stepTime;
    const float perStep = (to - from) / stepCount;
    co_await engine::wait_real_seconds(startDelay);
    for (int i = 0; static_cast<float>(i) < stepCount; ++i) {
        engine::combat::CharacterHealth* health = characterHealth.get();
        if (health == nullptr) break;
        health->currentHealth += perStep;
        if (health->currentHealth >= to) break;
        co_await engine::wait_real_seconds(stepTime);
    }
    if (!clipOnFinish.empty()) {
        // The sound plays at full speed even when the game is paused.
        const double scale = engine().time_scale();
        engine().set_time_scale(1.0);
        engine::GameObject* cam = engine().find_with_tag("MainCamera");
        engine::audio::PlayClipAtPoint(clipOnFinish,
                                       cam != nullptr ? cam->position() : glm::vec3(0.0f));
        engine().set_time_scale(scale);
    }
    if (auto* tween = tweenOnFinish.get()) tween->set_enabled(true);
}

}  // namespace kivra
