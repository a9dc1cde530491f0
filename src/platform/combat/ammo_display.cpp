/*
 * Each frame follows the motor to the gun of its current weapon and writes that gun's state to the
 * label and reload bar, treating a missing motor, weapon object or gun alike as unarmed.
 */
#include "platform/combat/ammo_display.h"

#include <string>

#include "platform/combat/gun.h"
#include "platform/combat/kit_hooks.h"

namespace engine::combat {

void AmmoDisplay::awake() {
    if (!autoLoadMotor) return;
    CombatKitHooks* hooks = CombatKitHooks::current();
    // Without hooks or a hero, the configured motor is kept.
    if (GameObject* hero = hooks != nullptr ? hooks->MainPlayer() : nullptr) {
        motor = hero->get_component<CharacterMotor>();
    }
}

std::string AmmoText(int load, int spareClips) {
    const std::string clips = spareClips <= 0   ? "no clips"
                              : spareClips == 1 ? "1 clip"
                                                : std::to_string(spareClips) + " clips";
    return std::to_string(load) + " | " + clips;
}

void AmmoDisplay::update() {
    const CharacterMotor* m = motor.get();
    const Gun* gun = nullptr;
    // Weapons count from 1, and 0 is empty hands: weapon 2 is weapons[1].
    if (m != nullptr && m->currentWeapon >= 1 &&
        m->currentWeapon <= static_cast<int>(m->weapons.size())) {
        const auto& weapon = m->weapons[static_cast<std::size_t>(m->currentWeapon - 1)];
        if (const GameObject* o = weapon.object.get()) gun = o->get_component<Gun>();
    }
    // Handled before the label's early return, so the bar works on a panel without a label.
    if (ui::Image* bar = reloadBar.get()) {
        const bool reloading = gun != nullptr && gun->isReloading;
        bar->set_fill_amount(reloading ? gun->ReloadProgress() : 0.0f);
        if (bar->enabled() != reloading) bar->set_enabled(reloading);
    }
    ui::Text* text = label.get();
    if (text == nullptr) return;
    if (gun == nullptr) {
        if (!text->text.empty()) text->text.clear();
        return;
    }
    std::string shown = AmmoText(gun->currentLoad, gun->spareClips);
    // Compared first, so the label's string is only replaced when the numbers change.
    if (shown != text->text) text->text = std::move(shown);
}

}  // namespace engine::combat
