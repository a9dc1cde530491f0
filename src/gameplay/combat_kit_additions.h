#pragma once

namespace kivra {

// Installs the game's behaviour inside the combat kit: the hero's lethal hit goes to the gameplay
// menu's death menu, and an enemy's first death is reported as "EnemyKilled".
void InstallCombatKitAdditions();

}  // namespace kivra
