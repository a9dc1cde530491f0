#pragma once

#include <string>
#include <vector>

#include "ads/i_ad_status_callback.h"
#include "platform/combat/character_health.h"
#include "platform/combat/third_person_camera.h"
#include "platform/engine/object.h"
#include "platform/tween/open_close_animation.h"
#include "platform/ui/text.h"

namespace kivra {

// The in-level menu: pausing and resuming (time scale and crosshair), the hint on the pause
// panel, restarting, leaving for the main menu, the back key, the level-end screen with the
// unlock of the next level and the rating prompt, continuing, the first-time help panel, and the
// analytics of all of these and of the application being paused, resumed or quit.
class GameplayMenu : public engine::Component, public IAdStatusCallback {
  public:
    inline static engine::Ref<GameplayMenu> instance;

    engine::Ref<engine::ui::Text> offerExpiresText;
    bool isShowingDeathMenu = false;
    engine::RoutineHandle deathMenuTimer;
    engine::Ref<engine::combat::CharacterHealth> characterHealth;
    engine::Ref<engine::GameObject> deathMenu;
    engine::Ref<engine::GameObject> levelEndMenu;
    engine::Ref<engine::GameObject> rateMenu;
    engine::Ref<engine::GameObject> afterRateText;
    engine::Ref<engine::GameObject> pauseMenu;
    engine::Ref<engine::ui::Text> hintText;
    engine::Ref<engine::combat::ThirdPersonCamera> thirdPersonCamera;
    engine::Ref<engine::tween::OpenCloseAnimation> helpAnimation;
    // On the level-end screen: what the level gave (coins picked up, enemies killed, time).
    engine::Ref<engine::ui::Text> levelStatsText;
    // After the continue offer runs out, the pause panel's controls (which lay under the offer)
    // do not answer for this many seconds of real time, so that a click meant for the offer
    // does not restart the level.
    float lateClickGuardSeconds = 1.0f;
    int deathCounter = 0;
    // After the hero's death: the level's controls that go at once, and the card that comes
    // up over everything `youDiedDelaySeconds` of real time later, with its line of what the
    // level gave so far. Its controls restart the level or leave for the main menu.
    std::vector<engine::Ref<engine::GameObject>> levelControls;
    engine::Ref<engine::GameObject> youDiedCard;
    engine::Ref<engine::ui::Text> youDiedStatsText;
    float youDiedDelaySeconds = 1.5f;

    static constexpr const char* kHints[] = {
        "Hint: Be more powerful with gems!",
        "Hint: Power up your hero.",
        "You are doing great!",
        "No ammo? Switch the weapon!",
        "Keep up the good work!",
        "Don't let them surround you!",
        "Beware the big guy :)",
    };

    void awake() override;
    void start() override;
    void update() override;
    void on_application_quit() override;
    void on_application_pause(bool paused) override;

    void Pause(bool skipAnalytics);
    void Resume(bool skipAnalytics);
    void Restart();
    void MainMenu();
    void LevelEnd();
    void RateGame(int rate);
    void LevelEndContinue();
    void OpenHelp();
    void CloseHelp();
    // The hero's lethal hit: with a rewarded video ready, play stops and a continue is offered
    // for a limited time; otherwise the hero dies at once.
    void ShowDeathMenu();
    // The death menu's accept control. It asks for one video per offer: once a video has been
    // requested, further accepts are ignored and that video's result decides.
    void WatchAdForHealth();
    void OnVideoAdWatched() override;
    void OnVideoFailed() override;

    // While the death offer or the level-end screen is up, the pause control and the pause
    // panel's controls must not answer: resuming would run time under the offer, and pausing
    // would stack a pause on the level-end screen.
    bool IsDeathMenuOrLevelEndShown() const;
    // Whether the hero has died (the kit's death notification has been delivered).
    bool IsHeroDead() const;
    bool IsYouDiedCardShown() const;

    // A timed sequence that ends after `time` seconds of real time.
    static engine::Routine WaitForRealSeconds(float time);

    // The text of the level-end screen's line for these numbers.
    static std::string LevelStatsLine(int coins, int killed, double seconds);
    // The text of the death card's line for these numbers.
    static std::string DeathStatsLine(int coins, int killed);

  private:
    engine::Routine deathMenuCoroutine();
    engine::Routine guardPauseControls();
    engine::Routine youDiedCoroutine();
    // The hero's death, seen once: the level's controls go and the card's wait starts.
    void HeroDied();
    void CloseMenuAndDie();
    void UpdateHint();
    void SetCrosshair(bool shown);
    std::string SceneName() const;

    int firstLevelIndex = 1;
    int levelCount = 5;
    int deathMenuMaxTime = 20;
    int deathMenuCurrentTime = 20;
    bool videoRequested = false;    // the open offer's video has been asked for
    bool helpHidCrosshair = false;  // the open help panel hid the crosshair
    bool heroDeathSeen = false;     // HeroDied has run
};

}  // namespace kivra
