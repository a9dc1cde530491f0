/*
 * Tracks a level from its first frame to its completion. start builds the enemy list and launches
 * a polling routine, which drops the dead, updates the counts, text and analytics, and ends by
 * starting a second routine that calls the gameplay menu.
 */
#include "gameplay/mission.h"

#include <algorithm>

#include "foundation/analytics_dispatcher.h"
#include "foundation/claim_instance.h"
#include "gameplay/gameplay_menu.h"
#include "platform/engine/engine.h"

namespace kivra {

namespace {
// The two tests the checks use; stateless and shared.
bool is_main_player(const engine::Ref<engine::combat::CharacterHealth>& h) {
    return h && h->isMainPlayer;
}
// A character that left the scene without dying (its reference reads none) is not dead: it stays
// in the roll.
bool is_dead(const engine::Ref<engine::combat::CharacterHealth>& h) {
    return h && h->isDead;
}
}  // namespace

void Mission::awake() {
    claim_instance(instance, *this);
}

void Mission::ShowRemaining() {
    if (auto* text = missionText.get())
        text->set_text("Monsters left: " + std::to_string(remainingEnemies));
}

void Mission::start() {
    enemyList.clear();
    for (auto* h : engine().find_objects_of_type<engine::combat::CharacterHealth>())
        enemyList.emplace_back(h);
    // The hero carries the same health component and would otherwise count as an enemy that must
    // die.
    auto hero = std::find_if(enemyList.begin(), enemyList.end(), is_main_player);
    if (hero != enemyList.end()) enemyList.erase(hero);
    remainingEnemies = totalEnemies = static_cast<int>(enemyList.size());
    ShowRemaining();
    killedEnemies = 0;
    coinsCollected = 0;
    startedAt_ = engine().time().time;
    start_routine(checkLevelEndCoroutine());
}

double Mission::PlayedSeconds() const {
    return engine().time().time - startedAt_;
}

engine::Routine Mission::checkLevelEndCoroutine() {
    co_await engine::wait_seconds(0.1);
    for (;;) {
        const std::size_t before = enemyList.size();
        // Deaths between two checks are handled together: if two of five die, remaining becomes 3,
        // killed becomes 2, and one event is sent.
        std::erase_if(enemyList, is_dead);
        if (enemyList.size() != before) {
            remainingEnemies = static_cast<int>(enemyList.size());
            killedEnemies = totalEnemies - remainingEnemies;
            ShowRemaining();
            if (auto* tween = tweenScale.get()) tween->set_enabled(true);
            AnalyticsDispatcher::DispatchAnalytics(std::string("EnemyKilledX"),
                                                   engine().active_scene_name(), killedEnemies);
        }
        // Tested outside the change check, so a level that starts without enemies also completes.
        if (enemyList.empty()) {
            start_routine(MissionCompletedCoroutine());
            // Ending the loop here ensures completion is started only once.
            co_return;
        }
        co_await engine::wait_seconds(0.1);
    }
}

engine::Routine Mission::MissionCompletedCoroutine() {
    co_await engine::wait_seconds(0.5);
    if (auto* menu = GameplayMenu::instance.get()) menu->LevelEnd();
}

}  // namespace kivra
