#pragma once

#include <cstdint>

#include "persistence/persistence_enums.h"

namespace kivra {

// The three heroes. The numbers are the profile's hero model numbers.
enum class CharacterType : std::int32_t { PISTOL_CHAR = 0, SHOTGUN_CHAR = 1, RIFLE_CHAR = 2 };

// What an upgrade cell shows and what its button does.
enum class CellButtonStatus : std::int32_t {
    INACTIVE = 0,        // not on sale yet: no button
    ACTIVE = 1,          // owned: "Select"
    READY_PURCHASE = 2,  // on sale: "$" and the price
    SELECTED = 3,        // the hero taken into the next level: no button
    PURCHASED = 4,       // a level below the one owned: no button
};

inline constexpr CharacterModelEnum ToCharacterModel(CharacterType type) {
    return static_cast<CharacterModelEnum>(static_cast<int>(type));
}

}  // namespace kivra
