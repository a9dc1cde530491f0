#include "gameplay/gameplay_menu.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "ads/ad_manager_hub.h"
#include "foundation/analytics_dispatcher.h"
#include "foundation/claim_instance.h"
#include "foundation/main_player_reference.h"
#include "gameplay/coin_collect.h"
#include "gameplay/mission.h"
#include "menus/app_rating.h"
#include "persistence/persistence_manager.h"
#include "persistence/stored_entry.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/gun.h"
#include "platform/engine/engine.h"
#include "platform/random/random.h"
#include "platform/ui/button.h"

namespace kivra {

namespace {
void show(const engine::Ref<engine::GameObject>& object, bool shown) {
    if (engine::GameObject* o = object.get()) o->set_active(shown);
}
// Reads the object's own switch; a missing object counts as not shown.
bool shown(const engine::Ref<engine::GameObject>& object) {
    const engine::GameObject* o = object.get();
    return o != nullptr && o->active_self();
}
}  // namespace

std::string GameplayMenu::SceneName() const {
    return engine().active_scene_name();
}

void GameplayMenu::SetCrosshair(bool shown) {
    if (auto* camera = thirdPersonCamera.get()) camera->crosshairEnabled = shown;
}

void GameplayMenu::awake() {
    if (!claim_instance(instance, *this)) return;
    if (engine::GameObject* camera = engine().find_with_tag("MainCamera")) {
        thirdPersonCamera = camera->get_component<engine::combat::ThirdPersonCamera>();
    }
}

void GameplayMenu::start() {
    if (engine::GameObject* hero = MainPlayerReference::instance().GetPlayerGameObject()) {
        // Without a hero this stays empty, and the later uses test for null.
        characterHealth = hero->get_component<engine::combat::CharacterHealth>();
    }
}

void GameplayMenu::update() {
    if (!heroDeathSeen && IsHeroDead()) HeroDied();
    // A dead hero's controls stay gone, whatever would bring one of them back (a pickup
    // showing the weapon switches).
    if (heroDeathSeen) {
        for (const auto& control : levelControls) show(control, false);
        SetCrosshair(false);
    }
    if (!engine().input().key_down(engine::Key::Escape)) return;
    // The back key on the death card leaves for the main menu, as on the other screens.
    if (engine().time_scale() == 0.0 || IsYouDiedCardShown()) {
        MainMenu();
    } else {
        Pause(false);
    }
}

void GameplayMenu::Pause(bool skipAnalytics) {
    // ShowDeathMenu skips this event because it reports one of its own.
    if (!skipAnalytics) AnalyticsDispatcher::DispatchAnalytics("Pause_" + SceneName());
    SetCrosshair(false);
    engine().set_time_scale(0.0);
    UpdateHint();
    show(pauseMenu, true);
}

// Restores the crosshair and the time scale but hides no menu; that is left to the caller, as in
// OnVideoAdWatched.
void GameplayMenu::Resume(bool skipAnalytics) {
    if (!skipAnalytics) AnalyticsDispatcher::DispatchAnalytics("Resume_" + SceneName());
    SetCrosshair(true);
    engine().set_time_scale(1.0);
}

void GameplayMenu::UpdateHint() {
    const int index = engine::Random::Range(0, 7);
    if (auto* text = hintText.get()) text->set_text(kHints[index]);
}

void GameplayMenu::Restart() {
    AnalyticsDispatcher::DispatchAnalytics("Restart_" + SceneName());
    // Time runs again before the scene is replaced, so the reloaded level does not depend on the
    // zero a menu may have left.
    engine().set_time_scale(1.0);
    engine().load_scene(engine().active_scene_name());
}

void GameplayMenu::MainMenu() {
    AnalyticsDispatcher::DispatchAnalytics("GoToMainMenu_" + SceneName());
    engine().set_time_scale(1.0);
    engine().load_scene("MainMenu");
}

bool GameplayMenu::IsDeathMenuOrLevelEndShown() const {
    return shown(deathMenu) || shown(levelEndMenu) || shown(youDiedCard);
}

bool GameplayMenu::IsHeroDead() const {
    const engine::combat::CharacterHealth* health = characterHealth.get();
    return health != nullptr && health->isDead;
}

bool GameplayMenu::IsYouDiedCardShown() const {
    return shown(youDiedCard);
}

std::string GameplayMenu::DeathStatsLine(int coins, int killed) {
    return "Coins picked up: " + std::to_string(coins) +
           "   Enemies killed: " + std::to_string(killed);
}

void GameplayMenu::HeroDied() {
    heroDeathSeen = true;
    for (const auto& control : levelControls) show(control, false);
    SetCrosshair(false);
    start_routine(youDiedCoroutine());
}

engine::Routine GameplayMenu::youDiedCoroutine() {
    // In real time: the card comes whether or not a menu stopped the game meanwhile.
    co_await WaitForRealSeconds(youDiedDelaySeconds);
    // A level won just before the death ends with its own screen.
    if (shown(levelEndMenu)) co_return;
    if (auto* stats = youDiedStatsText.get()) {
        const Mission* mission = Mission::instance.get();
        stats->set_text(DeathStatsLine(mission != nullptr ? mission->coinsCollected : 0,
                                       mission != nullptr ? mission->GetKilledEnemiesCount() : 0));
    }
    SetCrosshair(false);
    show(youDiedCard, true);
}

std::string GameplayMenu::LevelStatsLine(int coins, int killed, double seconds) {
    // Rounds to whole seconds before splitting them, so the seconds part stays below 60: 59.6
    // gives 1:00 and 125.4 gives 2:05. Negative times count as zero.
    const long whole = std::lround(std::max(seconds, 0.0));
    char time[32];
    std::snprintf(time, sizeof time, "%ld:%02ld", whole / 60, whole % 60);
    return "Coins picked up: " + std::to_string(coins) +
           "   Enemies killed: " + std::to_string(killed) + "   Time: " + time;
}

void GameplayMenu::LevelEnd() {
    // Completing the level grants nothing, but the coins that the end keeps from the player
    // count as picked up: those already flying to the hero, and those the last kill threw out
    // (time stops before they land). Coins lying out that the player passed by are not.
    const Mission* ended = Mission::instance.get();
    const std::uint64_t lastKill = ended != nullptr ? ended->lastKillFrame : 0;
    for (auto* coin : engine().find_objects_of_type<CoinCollect>()) {
        const bool lastKillsCoin =
            coin->droppedByEnemy && lastKill != 0 && coin->thrownFrame == lastKill;
        if (coin->startLerping || lastKillsCoin) coin->CollectCoin();
    }
    if (auto* stats = levelStatsText.get()) {
        const Mission* mission = Mission::instance.get();
        stats->set_text(LevelStatsLine(mission != nullptr ? mission->coinsCollected : 0,
                                       mission != nullptr ? mission->GetKilledEnemiesCount() : 0,
                                       mission != nullptr ? mission->PlayedSeconds() : 0.0));
    }
    const std::string scene = SceneName();
    AnalyticsDispatcher::DispatchAnalytics("LevelEnd_" + scene);
    AnalyticsDispatcher::DispatchAnalytics("LevelEnd_" + scene + "_tats", std::string("DeathCount"),
                                           deathCounter);
    SetCrosshair(false);
    engine().set_time_scale(0.0);
    // The level is won, also when the hero died on its last shots: its end screen holds.
    show(youDiedCard, false);
    auto& player = *PersistenceManager::instance().player;
    const int unlocked = static_cast<int>(player.getMaxLevelUnlocked());
    const int built = engine().active_scene_build_index();
    if (built != firstLevelIndex + levelCount - 1 && unlocked < built + 1) {
        player.setMaxLevelUnlocked(static_cast<LevelEnum>(built + 1));
    }
    if (player.getGivenRate() != 0) {
        show(rateMenu, false);
        show(afterRateText, true);
    }
    show(levelEndMenu, true);
}

void GameplayMenu::RateGame(int rate) {
    AnalyticsDispatcher::DispatchAnalytics("RatedWith_" + SceneName() + "_" + std::to_string(rate));
    PersistenceManager::instance().player->setGivenRate(rate);
    // A rating of 4 opens the rating page, while a 3 is just reported and stored.
    if (rate > 3) {
        if (auto* rating = game_object().get_component<AppRating>()) rating->OpenRatingPage();
    }
    show(rateMenu, false);
    show(afterRateText, true);
}

void GameplayMenu::LevelEndContinue() {
    AnalyticsDispatcher::DispatchAnalytics("LevelEndContinue_" + SceneName());
    engine().set_time_scale(1.0);
    const int built = engine().active_scene_build_index();
    // The levels must follow one another in the build order: the last one returns to the main
    // menu, the others load the next index.
    if (built == firstLevelIndex + levelCount - 1) {
        MainMenu();
    } else {
        engine().load_scene(built + 1);
    }
}

void GameplayMenu::OpenHelp() {
    // The crosshair is hidden only while the help flag is unset, and helpHidCrosshair notes it so
    // that CloseHelp restores just what was hidden here.
    if (!PersistenceManager::instance().player->getHelpShown()) {
        SetCrosshair(false);
        helpHidCrosshair = true;
    }
    if (auto* animation = helpAnimation.get()) animation->OpenCloseObjectAnimation();
}

void GameplayMenu::CloseHelp() {
    auto& player = *PersistenceManager::instance().player;
    if (!player.getHelpShown()) player.setHelpShown(true);
    // The crosshair the help panel hid comes back, even when the tutorial behind the panel
    // stored the help flag in the meantime.
    if (helpHidCrosshair) {
        helpHidCrosshair = false;
        SetCrosshair(true);
    }
    if (auto* animation = helpAnimation.get()) animation->OpenCloseObjectAnimation();
}

void GameplayMenu::ShowDeathMenu() {
    // Counted before the offer is decided, so a hero who is revived and falls again adds two.
    deathCounter = SaturatingAdd(deathCounter, 1);
    AnalyticsDispatcher::DispatchAnalytics("ShowDeathMenu_" + SceneName());
    AdManagerHub* hub = AdManagerHub::Instance();
    if (hub != nullptr && hub->IsVideoReady()) {
        Pause(true);
        show(deathMenu, true);
        // Both flags are set before the routine starts, because the countdown ends at once when it
        // finds isShowingDeathMenu false.
        isShowingDeathMenu = true;
        videoRequested = false;
        deathMenuTimer = start_routine(deathMenuCoroutine());
        return;
    }
    AnalyticsDispatcher::DispatchAnalytics("AdVideoNotReady_" + SceneName());
    // With no video to offer, the death that the lethal hit held back is sent without stopping the
    // game.
    if (auto* health = characterHealth.get()) health->SendDeadMessage();
}

engine::Routine GameplayMenu::deathMenuCoroutine() {
    deathMenuCurrentTime = deathMenuMaxTime;
    for (;;) {
        // CloseMenuAndDie does not stop the timer but clears this flag, so a countdown still
        // waiting ends here on its next turn instead of closing the menu twice.
        if (!isShowingDeathMenu) co_return;
        if (auto* text = offerExpiresText.get()) {
            text->set_text("This offer expires in " + std::to_string(deathMenuCurrentTime) +
                           " seconds");
        }
        deathMenuCurrentTime -= 1;
        // The test is for exactly zero, so deathMenuMaxTime must be at least 1; a start of 0 would
        // step to -1 and pass it by.
        if (deathMenuCurrentTime == 0) {
            CloseMenuAndDie();
            co_return;
        }
        co_await WaitForRealSeconds(1.0f);
    }
}

// Switches the pause menu's buttons off for a short real time, so that a click meant for the
// closing death menu does not press one of them.
engine::Routine GameplayMenu::guardPauseControls() {
    engine::GameObject* pause = pauseMenu.get();
    if (pause == nullptr) co_return;
    std::vector<engine::Ref<engine::ui::Button>> held;
    for (auto* button : pause->get_components_in_children<engine::ui::Button>()) {
        // Buttons that were already off are not recorded, so they stay off when the guard ends.
        if (!button->interactable) continue;
        button->interactable = false;
        held.emplace_back(button);
    }
    co_await WaitForRealSeconds(lateClickGuardSeconds);
    for (auto& button : held) {
        // The buttons are held by reference because they may be destroyed during the wait.
        if (auto* b = button.get()) b->interactable = true;
    }
}

void GameplayMenu::CloseMenuAndDie() {
    AnalyticsDispatcher::DispatchAnalytics("CloseMenuAndDie_" + SceneName());
    isShowingDeathMenu = false;
    // A guard time of zero or less leaves the guard out.
    if (lateClickGuardSeconds > 0.0f) start_routine(guardPauseControls());
    show(deathMenu, false);
    SetCrosshair(true);
    // Time is started before the death is sent, so whatever answers the message in game time can
    // run.
    engine().set_time_scale(1.0);
    if (auto* health = characterHealth.get()) health->SendDeadMessage();
}

void GameplayMenu::WatchAdForHealth() {
    // While the video plays its placement reads not ready, so a second accept would take the
    // failure path and kill the hero that the first video is about to revive.
    if (!isShowingDeathMenu || videoRequested) return;
    // Stays set until the next ShowDeathMenu, so one offer accepts one request.
    videoRequested = true;
    AnalyticsDispatcher::DispatchAnalytics("WatchAdForHealth_" + SceneName());
    // The countdown must not run out while the video plays, as it would kill the hero before the
    // result is known.
    deathMenuTimer.stop();
    AdManagerHub* hub = AdManagerHub::Instance();
    // A video that is no longer ready would never call back and leave the player with time
    // stopped: that counts as a failed video.
    if (hub == nullptr || !hub->IsVideoReady()) {
        OnVideoFailed();
        return;
    }
    // The menu passes itself as the receiver of the result, which arrives in OnVideoAdWatched or
    // OnVideoFailed.
    hub->ShowRewardedAd(*this);
}

void GameplayMenu::OnVideoAdWatched() {
    AnalyticsDispatcher::DispatchAnalytics("HandleAdForHealth_FinishedOK_" + SceneName());
    engine::combat::CharacterHealth* health = characterHealth.get();
    if (health != nullptr) {
        health->currentHealth = health->maxHealth;
        engine::GameObject& hero = health->game_object();
        if (hero.get_component<engine::combat::CharacterMotor>() != nullptr) {
            for (auto* gun : hero.get_components_in_children<engine::combat::Gun>()) {
                // Each gun is topped up to at least two spare clips: 0 or 1 becomes 2, while 3
                // stays 3.
                if (gun->spareClips <= 1) gun->spareClips = 2;
            }
        }
    }
    // The menus close and play resumes even if the hero's health is gone, so the player is not
    // left with time stopped.
    show(deathMenu, false);
    show(pauseMenu, false);
    Resume(false);
}

void GameplayMenu::OnVideoFailed() {
    AnalyticsDispatcher::DispatchAnalytics("HandleAdForHealth_Failed_" + SceneName());
    // A failed video costs the hero's life just as an expired offer does.
    CloseMenuAndDie();
    Resume(false);
}

void GameplayMenu::on_application_quit() {
    AnalyticsDispatcher::DispatchAnalytics("OnApplicationQuit_" + SceneName(),
                                           std::string("DeathCount"), deathCounter);
}

void GameplayMenu::on_application_pause(bool paused) {
    AnalyticsDispatcher::DispatchAnalytics(
        (paused ? "OnApplicationPause_" : "OnApplicationResume_") + SceneName(),
        std::string("DeathCount"), deathCounter);
}

// Measures real time, so it also ends while the time scale is zero. It checks once per frame and
// may therefore end up to a frame late; a time of zero or less returns without waiting.
engine::Routine GameplayMenu::WaitForRealSeconds(float time) {
    const double t0 = engine::Engine::get().time().real_time;
    // The clock sums frame lengths, so allow for its rounding: sixty frames of 1/60 s are a second.
    while (engine::Engine::get().time().real_time + 1e-9 < t0 + static_cast<double>(time)) {
        co_await engine::next_frame();
    }
}

}  // namespace kivra
