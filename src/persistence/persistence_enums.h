#pragma once

#include <string>

namespace kivra {

enum class CharacterModelEnum { Model1 = 0, Model2 = 1, Model3 = 2 };
enum class CharacterUpgradeEnum { NoUpgrade = 0, Upgrade1 = 1, Upgrade2 = 2, Upgrade3 = 3 };
enum class ConsumableGameplayUpgradeEnum { Ammo = 0, Health = 1, Grenade = 2 };
enum class LevelEnum { Level1 = 1, Level2 = 2, Level3 = 3, Level4 = 4, Level5 = 5, Level6 = 6 };

// Member names, as the stored entry names use them. A value without a member gives its decimal
// number ("3" for a model value of 3).
std::string EnumName(CharacterModelEnum value);
std::string EnumName(CharacterUpgradeEnum value);
std::string EnumName(ConsumableGameplayUpgradeEnum value);
std::string EnumName(LevelEnum value);

}  // namespace kivra
