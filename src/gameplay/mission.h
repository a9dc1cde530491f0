#pragma once

#include <cstdint>
#include <vector>

#include "platform/combat/character_health.h"
#include "platform/engine/object.h"
#include "platform/tween/scale_tween.h"
#include "platform/ui/text.h"

namespace kivra {

// The level's rule keeper: takes the roll of the enemies present on the first frame, checks it
// every 0.1 s of game time, keeps "Monsters left: " up to date, reports each drop of the count,
// and hands over to the gameplay menu 0.5 s after the last enemy was seen dead.
class Mission : public engine::Component {
  public:
    inline static engine::Ref<Mission> instance;

    std::vector<engine::Ref<engine::combat::CharacterHealth>> enemyList;
    engine::Ref<engine::ui::Text> missionText;
    engine::Ref<engine::tween::ScaleTween> tweenScale;
    int totalEnemies = 0;
    int killedEnemies = 0;
    int remainingEnemies = 0;
    // Coins the hero picked up in this level (each coin adds itself as it is collected).
    int coinsCollected = 0;
    // The frame of the latest enemy death (0 before the first): the coins it threw out are those
    // of the kill that ended the level, if it did.
    std::uint64_t lastKillFrame = 0;

    void awake() override;
    void start() override;
    int GetKilledEnemiesCount() const { return killedEnemies; }
    // Game time since the level's first frame (pauses and menus, which stop time, not counted).
    double PlayedSeconds() const;

  private:
    double startedAt_ = 0.0;
    engine::Routine checkLevelEndCoroutine();
    engine::Routine MissionCompletedCoroutine();
    void ShowRemaining();
};

}  // namespace kivra
