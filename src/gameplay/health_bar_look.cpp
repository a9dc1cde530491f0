#include "gameplay/health_bar_look.h"

#include <algorithm>
#include <cmath>

#include "platform/combat/character_health.h"
#include "platform/combat/health_bar.h"
#include "platform/engine/engine.h"
#include "platform/ui/image.h"

namespace kivra {

namespace {

engine::ui::Color mix(const engine::ui::Color& a, const engine::ui::Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

}  // namespace

engine::ui::Color HealthBarLook::color_at(float fraction) const {
    const float f = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
    if (f < kLow) return low;
    if (f <= kHalf) return half;
    if (f >= kFull) return full;
    return mix(half, full, (f - kHalf) / (kFull - kHalf));
}

void HealthBarLook::late_update() {
    const auto* bar = game_object().get_component<engine::combat::HealthBar>();
    auto* image = game_object().get_component<engine::ui::Image>();
    if (bar == nullptr || image == nullptr) return;
    const engine::GameObject* target = bar->target.get();
    const auto* health =
        target != nullptr ? target->get_component<engine::combat::CharacterHealth>() : nullptr;
    if (health != nullptr) {
        if (last_health_ >= 0.0f && health->currentHealth < last_health_ - 1e-3f)
            flashLeft = flashSeconds;
        last_health_ = health->currentHealth;
    }
    flashLeft = std::max(0.0f, flashLeft - static_cast<float>(engine().time().unscaled_delta));
    const float flash = flashSeconds > 0.0f ? flashLeft / flashSeconds : 0.0f;
    image->color = mix(color_at(bar->fillAmount), {1.0f, 1.0f, 1.0f, 1.0f}, 0.65f * flash);
}

}  // namespace kivra
