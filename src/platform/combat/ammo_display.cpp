#include "platform/combat/ammo_display.h"

#include <string>

#include "platform/combat/gun.h"
#include "platform/combat/kit_hooks.h"

namespace engine::combat {

void AmmoDisplay::awake() {
    if (!autoLoadMotor) return;
    CombatKitHooks* hooks = CombatKitHooks::current();
    if (GameObject* hero = hooks != nullptr ? hooks->MainPlayer() : nullptr) {
        motor = hero->get_component<CharacterMotor>();
    }
}

void AmmoDisplay::update() {
    ui::Text* text = label.get();
    if (text == nullptr) return;
    const CharacterMotor* m = motor.get();
    const Gun* gun = nullptr;
    if (m != nullptr && m->currentWeapon >= 1 &&
        m->currentWeapon <= static_cast<int>(m->weapons.size())) {
        const auto& weapon = m->weapons[static_cast<std::size_t>(m->currentWeapon - 1)];
        if (const GameObject* o = weapon.object.get()) gun = o->get_component<Gun>();
    }
    if (gun == nullptr) {
        if (!text->text.empty()) text->text.clear();
        return;
    }
    std::string shown = std::to_string(gun->currentLoad) + " / " + std::to_string(gun->spareClips);
    if (shown != text->text) text->text = std::move(shown);
}

}  // namespace engine::combat
