/*
 * Turns enum values into the texts that stored entry names are built from, through one shared
 * lookup. Changing a text changes the entry name, so a value saved under the old name is no longer
 * found.
 */
#include "persistence/persistence_enums.h"

#include <array>
#include <string_view>

namespace kivra {

namespace {
template <std::size_t N>
std::string name_or_number(const std::array<std::string_view, N>& names, int first, int value) {
    int index = value - first;
    // An enum value cast from a stored integer may lie outside the members, so both ends are
    // checked before indexing.
    if (index >= 0 && index < static_cast<int>(N))
        return std::string(names[static_cast<std::size_t>(index)]);
    return std::to_string(value);
}
}  // namespace

std::string EnumName(CharacterModelEnum value) {
    static constexpr std::array<std::string_view, 3> names{"Model1", "Model2", "Model3"};
    return name_or_number(names, 0, static_cast<int>(value));
}

std::string EnumName(CharacterUpgradeEnum value) {
    static constexpr std::array<std::string_view, 4> names{"NoUpgrade", "Upgrade1", "Upgrade2",
                                                           "Upgrade3"};
    return name_or_number(names, 0, static_cast<int>(value));
}

std::string EnumName(ConsumableGameplayUpgradeEnum value) {
    static constexpr std::array<std::string_view, 3> names{"Ammo", "Health", "Grenade"};
    return name_or_number(names, 0, static_cast<int>(value));
}

// Levels count from 1, hence first = 1: Level4 gives index 3 and "Level4", while 0 gives index -1
// and comes back as "0".
std::string EnumName(LevelEnum value) {
    static constexpr std::array<std::string_view, 6> names{"Level1", "Level2", "Level3",
                                                           "Level4", "Level5", "Level6"};
    return name_or_number(names, 1, static_cast<int>(value));
}

}  // namespace kivra
