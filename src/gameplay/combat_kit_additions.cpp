#include "gameplay/combat_kit_additions.h"

#include "foundation/analytics_dispatcher.h"
#include "foundation/main_player_reference.h"
#include "foundation/object_pooler.h"
#include "gameplay/coin_collect.h"
#include "gameplay/gameplay_menu.h"
#include "gameplay/hit_feedback.h"
#include "gameplay/mission.h"
#include "platform/combat/character_health.h"
#include "platform/engine/engine.h"

namespace kivra {

void InstallCombatKitAdditions() {
    auto& hooks = engine::combat::CharacterHealth::hooks();
    hooks.hero_lethal_damage = [](engine::combat::CharacterHealth&) {
        if (auto* menu = GameplayMenu::instance.get()) menu->ShowDeathMenu();
    };
    hooks.enemy_killed = [](engine::combat::CharacterHealth& health) {
        if (auto* mission = Mission::instance.get())
            mission->lastKillFrame = health.engine().time().frame;
        AnalyticsDispatcher::DispatchAnalytics("EnemyKilled");
    };
}

engine::GameObject* CombatKitAdditions::GetPooledObject(engine::GameObject& original) {
    ObjectPooler* pooler = ObjectPooler::SharedInstance();
    // Null tells the kit that there is no copy to use, here because the scene has no pooler.
    return pooler != nullptr ? pooler->GetPooledObject(&original) : nullptr;
}

void CombatKitAdditions::CreateObjectPool(engine::GameObject& original, int amount,
                                          bool shouldResize) {
    if (ObjectPooler* pooler = ObjectPooler::SharedInstance())
        pooler->CreateObjectPool(&original, amount, shouldResize, nullptr);
}

void CombatKitAdditions::ReturnToPoolTimed(engine::GameObject& copy, float seconds) {
    if (ObjectPooler* pooler = ObjectPooler::SharedInstance())
        pooler->ReturnToPoolTimed(&copy, seconds);
}

void CombatKitAdditions::ThrowCoin(engine::GameObject& coin, const glm::vec3& position) {
    if (auto* c = coin.get_component<CoinCollect>()) {
        c->startPosition = position;
        c->droppedByEnemy = true;
        c->thrownFrame = coin.engine().time().frame;
    } else {
        coin.set_position(position);  // a coin template without the coin component
    }
    coin.set_active(true);
}

engine::GameObject* CombatKitAdditions::MainPlayer() {
    return MainPlayerReference::instance().GetPlayerGameObject();
}

void CombatKitAdditions::ShotLanded(const engine::combat::ShotNotice& shot) {
    if (HitFeedback* feedback = HitFeedback::current()) feedback->OnShot(shot);
}

}  // namespace kivra
