#include "platform/combat/character_motor.h"

namespace engine::combat {

void CharacterMotor::RequestWeaponChange(int n, int direction) {
    const int count = static_cast<int>(weapons.size());
    int target = 0;
    while (n >= 1 && n <= count) {
        if (weapons[static_cast<std::size_t>(n - 1)].isAvailable) {
            target = n;
            break;
        }
        n += direction;
    }
    pendingWeapon = target;
}

void CharacterMotor::NextWeapon() {
    const int count = static_cast<int>(weapons.size());
    RequestWeaponChange(currentWeapon == 0 ? count : currentWeapon - 1, -1);
}

void CharacterMotor::PreviousWeapon() {
    const int count = static_cast<int>(weapons.size());
    if (currentWeapon == count) {
        pendingWeapon = 0;
    } else {
        RequestWeaponChange(currentWeapon + 1, +1);
    }
}

void CharacterMotor::ApplyWeaponChange() {
    if (pendingWeapon < 0) return;
    currentWeapon = pendingWeapon;
    pendingWeapon = -1;
    for (std::size_t i = 0; i < weapons.size(); ++i) {
        if (GameObject* o = weapons[i].object.get())
            o->set_active(static_cast<int>(i) + 1 == currentWeapon);
    }
}

}  // namespace engine::combat
