/*
 * Turns a request for a rewarded video into a reward once the video has been watched. A request
 * records what to grant, and where needed the menu or cell it is for, before the hub is asked to
 * show the video; OnVideoAdWatched reads that record to pay out. There is a single record, so a
 * newer request replaces an older one. The pop-up sends an upgrade request through the manager,
 * then polls its cell in update until the cell is owned.
 */
#include "ads/ad_manager.h"

#include "ads/ad_manager_hub.h"
#include "foundation/analytics_dispatcher.h"
#include "foundation/claim_instance.h"
#include "menus/character_select_cell.h"
#include "menus/main_menu_script.h"
#include "persistence/persistence_manager.h"
#include "platform/engine/engine.h"

namespace kivra {

std::string AdManager::RewardName(RewardTypeEnum type) {
    switch (type) {
        case RewardTypeEnum::Ammo:
            return "Ammo";
        case RewardTypeEnum::Health:
            return "Health";
        case RewardTypeEnum::Granade:
            return "Granade";
        case RewardTypeEnum::Coin:
            return "Coin";
        case RewardTypeEnum::UpgradeCell:
            return "UpgradeCell";
    }
    // Reached by a value that matches no case; its number then takes the place of the name in the
    // analytics event.
    return std::to_string(static_cast<int>(type));
}

void AdManager::awake() {
    // An object that does not get the claim leaves here, before it could be marked to outlive its
    // scene.
    if (!claim_instance(instance, *this)) return;
    if (game_object().parent() == nullptr) engine().dont_destroy_on_load(game_object());
}

void AdManager::request(const std::string& event, RewardTypeEnum type) {
    AnalyticsDispatcher::DispatchAnalytics(event, std::string("SceneIndex"),
                                           engine().active_scene_name());
    // Must be set before the video is shown, because OnVideoAdWatched chooses the reward by it.
    rewardType = type;
    showRewardedAd();
}

void AdManager::showAdForAmmo(MainMenuScript& mainMenu) {
    mainMenuObject = &mainMenu;
    request("ShowAdForAmmo", RewardTypeEnum::Ammo);
}

void AdManager::showAdForHealth(MainMenuScript& mainMenu) {
    mainMenuObject = &mainMenu;
    request("ShowAdForHealth", RewardTypeEnum::Health);
}

void AdManager::showAdForGranade(MainMenuScript& mainMenu) {
    mainMenuObject = &mainMenu;
    request("ShowAdForGranade", RewardTypeEnum::Granade);
}

// Leaves mainMenuObject as it was: the coin reward starts no level, so it needs no menu.
void AdManager::showAdForCoin() {
    request("ShowAdForCoin", RewardTypeEnum::Coin);
}

// Does not go through request() because its event carries the cell's level instead of the scene's
// name.
void AdManager::showAdForUpgrade(CharacterSelectCell& cell) {
    AnalyticsDispatcher::DispatchAnalytics("ShowAdForCharUpgrade", std::string("Cell"),
                                           cell.charLevel);
    currentCell = &cell;
    rewardType = RewardTypeEnum::UpgradeCell;
    showRewardedAd();
}

void AdManager::showRewardedAd() {
    engine::log().info("showRewardedAd");
    // With no hub the request ends here: no video is asked for and nothing is granted.
    if (AdManagerHub* hub = AdManagerHub::Instance()) hub->ShowRewardedAd(*this);
}

void AdManager::showAd() {
    if (isAdReady()) showRewardedAd();
}

bool AdManager::isAdReady() {
    AdManagerHub* hub = AdManagerHub::Instance();
    return hub != nullptr && hub->IsVideoReady();
}

void AdManager::OnVideoAdWatched() {
    engine::log().info("onVideoAdWatched");
    AnalyticsDispatcher::DispatchAnalytics("AdFinished_type_" + RewardName(rewardType),
                                           std::string("SceneIndex"), engine().active_scene_name());
    auto& player = *PersistenceManager::instance().player;
    auto start_level = [this] {
        // A consumable reward starts the level chosen in the menu that asked for it.
        if (MainMenuScript* menu = mainMenuObject.get()) menu->StartSelectedLevel();
    };
    switch (rewardType) {
        case RewardTypeEnum::Ammo:
            // The consumable is set before start_level(), so the level starts with the reward
            // already in the player's data.
            player.setConsumableUpgrade(ConsumableGameplayUpgradeEnum::Ammo, ammoClipRewardCount);
            start_level();
            break;
        case RewardTypeEnum::Health:
            player.setConsumableUpgrade(ConsumableGameplayUpgradeEnum::Health, healthRewardCount);
            start_level();
            break;
        case RewardTypeEnum::Granade:
            player.setConsumableUpgrade(ConsumableGameplayUpgradeEnum::Grenade, granadeRewardCount);
            start_level();
            break;
        case RewardTypeEnum::Coin:
            player.addCurrentCoins(coinRewardCount);
            break;
        case RewardTypeEnum::UpgradeCell:
            // A level owned meanwhile (bought, or granted by an earlier video) is not granted
            // again: granting it would select it and put the cells after it back on sale.
            if (CharacterSelectCell* cell = currentCell.get(); cell != nullptr && !cell->IsOwned())
                cell->performUpgrade();
            break;
    }
}

// Reports the failure and nothing more: no reward is granted and no level is started.
void AdManager::OnVideoFailed() {
    engine::log().info("onVideoFailed");
    AnalyticsDispatcher::DispatchAnalytics("AdFailed_type_" + RewardName(rewardType),
                                           std::string("SceneIndex"), engine().active_scene_name());
}

BuyPopUpLogic::BuyPopUpLogic() {
    handle_message<&BuyPopUpLogic::OpenedByCell>(CharacterSelectCell::kOpenedPopUpMessage);
}

// Clears asked_ so that a video requested for an earlier cell cannot close the pop-up now open for
// this one. With a price of 500 and 350 coins the text reads "Not enough coins: it costs 500, you
// have 350".
void BuyPopUpLogic::OpenedByCell(CharacterSelectCell* cell) {
    currentCell = cell;
    asked_ = false;
    if (engine::ui::Text* text = messageText.get(); text != nullptr && cell != nullptr) {
        text->set_text("Not enough coins: it costs " + std::to_string(cell->upgradeValue) +
                       ", you have " +
                       std::to_string(PersistenceManager::instance().player->getCurrentCoins()));
    }
}

void BuyPopUpLogic::ShowAdForUpgrade() {
    AdManager* manager = AdManager::instance.get();
    CharacterSelectCell* cell = currentCell.get();
    if (manager != nullptr && cell != nullptr) {
        // Set before the request, so that even a grant made during the call is noticed by the next
        // update().
        asked_ = true;
        manager->showAdForUpgrade(*cell);
    }
}

// Closes the pop-up only after a video was asked for here and the cell has become owned, by
// whatever route. Until then it stays open, also when the video fails, and the player can ask
// again.
void BuyPopUpLogic::update() {
    CharacterSelectCell* cell = currentCell.get();
    if (!asked_ || cell == nullptr || !cell->IsOwned()) return;
    asked_ = false;
    if (engine::ui::Text* text = grantedText.get()) text->set_text("Granted: " + cell->title);
    game_object().set_active(false);
}

}  // namespace kivra
