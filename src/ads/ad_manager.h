#pragma once

#include <string>

#include "ads/i_ad_status_callback.h"
#include "platform/engine/object.h"
#include "platform/ui/text.h"

namespace kivra {

class MainMenuScript;
class CharacterSelectCell;

// The menus' broker for rewarded videos: remembers which reward a control asked for, reports the
// request, asks the ad hub for a video with itself as the requester, and grants the reward when
// the video was watched to the end. One instance lives across scene changes.
class AdManager : public engine::Component, public IAdStatusCallback {
  public:
    enum class RewardTypeEnum { Ammo = 0, Health = 1, Granade = 2, Coin = 3, UpgradeCell = 4 };
    static std::string RewardName(RewardTypeEnum type);

    inline static engine::Ref<AdManager> instance;

    int ammoClipRewardCount = 3;
    int healthRewardCount = 100;
    int granadeRewardCount = 10;
    int coinRewardCount = 70;

    void awake() override;

    void showAdForAmmo(MainMenuScript& mainMenu);
    void showAdForHealth(MainMenuScript& mainMenu);
    void showAdForGranade(MainMenuScript& mainMenu);
    void showAdForCoin();
    void showAdForUpgrade(CharacterSelectCell& cell);
    void showAd();
    bool isAdReady();

    void OnVideoAdWatched() override;
    void OnVideoFailed() override;

    void showAdsSkippedMessage() {}
    void showAdsFailedMessage() {}
    void showAdsSuccessMessage() {}

    RewardTypeEnum lastRewardType() const { return rewardType; }

  private:
    void request(const std::string& event, RewardTypeEnum type);
    void showRewardedAd();

    RewardTypeEnum rewardType = RewardTypeEnum::Ammo;
    engine::Ref<MainMenuScript> mainMenuObject;
    engine::Ref<CharacterSelectCell> currentCell;
};

// On the upgrade menu's not-enough-coins pop-up: its video button asks for the upgrade of the
// cell that opened the pop-up (the cell whose purchase failed), which tells it so by message.
class BuyPopUpLogic : public engine::Component {
  public:
    engine::Ref<CharacterSelectCell> currentCell;
    // Says the price of the cell that opened the pop-up and the balance.
    engine::Ref<engine::ui::Text> messageText;
    // Outside the pop-up: once its video has granted the cell, the pop-up closes and this says
    // what was granted.
    engine::Ref<engine::ui::Text> grantedText;

    BuyPopUpLogic();
    void ShowAdForUpgrade();
    void update() override;

  private:
    void OpenedByCell(CharacterSelectCell* cell);
    bool asked_ = false;  // a video was asked for the current cell
};

}  // namespace kivra
