#include "gameplay/combat_kit_additions.h"

#include "foundation/analytics_dispatcher.h"
#include "gameplay/gameplay_menu.h"
#include "platform/combat/character_health.h"

namespace kivra {

void InstallCombatKitAdditions() {
    auto& hooks = engine::combat::CharacterHealth::hooks();
    hooks.hero_lethal_damage = [](engine::combat::CharacterHealth&) {
        if (auto* menu = GameplayMenu::instance.get()) menu->ShowDeathMenu();
    };
    hooks.enemy_killed = [](engine::combat::CharacterHealth&) {
        AnalyticsDispatcher::DispatchAnalytics("EnemyKilled");
    };
}

}  // namespace kivra
