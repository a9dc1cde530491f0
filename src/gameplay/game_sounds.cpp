#include "gameplay/game_sounds.h"

#include <string>

#include "platform/combat/character_health.h"
#include "platform/ui/button.h"
#include "sounds/clip_names.h"

namespace kivra {

namespace {
// Characters' voices come from about their chest.
constexpr glm::vec3 kChest{0.0f, 1.2f, 0.0f};
}  // namespace

void InstallGameSounds() {
    engine::ui::Button::set_click_observer([](const engine::ui::Button&) {
        static const engine::audio::AudioClip click{std::string(clips::kUiClick)};
        engine::audio::PlayInterfaceClip(click);
    });
}

GunSound::GunSound() {
    handle_message<&GunSound::OnFire>("OnFire");
}

void GunSound::OnFire(float delay) {
    (void)delay;
    engine::audio::PlayClipAtPoint(shot, game_object().position(), volume);
}

CharacterSounds::CharacterSounds() {
    handle_message<&CharacterSounds::OnHit>("OnHit");
    handle_message<&CharacterSounds::OnDead>("OnDead");
}

// The health component takes the hit before this one hears of it (it is added first), so the
// health read here is what is left after the hit.
void CharacterSounds::OnHit() {
    const auto* health = game_object().get_component<engine::combat::CharacterHealth>();
    if (health == nullptr || health->isDead) return;
    const glm::vec3 at = game_object().position() + kChest;
    if (health->currentHealth > 0.0f) {
        engine::audio::PlayClipAtPoint(hurt, at);
    } else if (health->isMainPlayer && !down_) {
        down_ = true;
        engine::audio::PlayClipAtPoint(death, at);
    }
}

void CharacterSounds::OnDead() {
    if (down_) return;
    down_ = true;
    engine::audio::PlayClipAtPoint(death, game_object().position() + kChest);
}

void CharacterSounds::late_update() {
    // A hero brought back (the continue offer) can go down again.
    const auto* health = game_object().get_component<engine::combat::CharacterHealth>();
    if (down_ && health != nullptr && health->isMainPlayer && health->currentHealth > 0.0f)
        down_ = false;
}

GrenadeSounds::GrenadeSounds() {
    handle_message<&GrenadeSounds::OnExplode>("OnExplode");
}

void GrenadeSounds::on_enable() {
    engine::audio::PlayClipAtPoint(thrown, game_object().position());
}

void GrenadeSounds::OnExplode() {
    engine::audio::PlayClipAtPoint(explosion, game_object().position());
}

}  // namespace kivra
