#pragma once

#include <vector>

#include "platform/engine/object.h"

namespace engine::combat {

// The combat kit's character motor, on the hero: its weapons, the one in hand and its grenades.
class CharacterMotor : public Component {
  public:
    struct Weapon {
        Ref<GameObject> object;    // the weapon's object (switched on while in hand)
        bool isAvailable = false;  // the hero may change to it
    };

    std::vector<Weapon> weapons;
    int currentWeapon = 0;  // counts from 1; 0 is unarmed
    int grenadeAmount = 3;
    int pendingWeapon = -1;  // the requested change, -1 when none

    // Requests a change to weapon number `n`, passing over unavailable weapons in direction
    // `direction` (+1 or -1); past either end of the list the target is unarmed (0).
    void RequestWeaponChange(int n, int direction);
    // The "Next Weapon" and "Previous Weapon" controls.
    void NextWeapon();
    void PreviousWeapon();
    // Each throw takes one grenade; the grenade control is the limit.
    void ThrowGrenade() { --grenadeAmount; }
    // Carries out the pending change: the weapon in hand is switched on, the others off.
    void ApplyWeaponChange();
};

}  // namespace engine::combat
