#pragma once

#include <string>

#include "menus/character_type.h"
#include "platform/engine/object.h"
#include "platform/ui/button.h"
#include "platform/ui/color.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"

namespace kivra {

class CharacterLevelSelector;

// One cell of a hero's row in the upgrade menu: level 0 buys the hero, levels 1 to 3 its
// upgrades. Its one button follows the state: "Select" for an owned level, "$N" (its price) for
// the next level on sale, hidden otherwise; `stateText` says the state in words: "Selected",
// "Owned", "On sale" or "Locked" (what the level gives is the scene's own text beside it).
class CharacterSelectCell : public engine::Component {
  public:
    // The message that the not-enough-coins pop-up hears when this cell opens it; its argument
    // is the cell (a CharacterSelectCell*), so that the pop-up offers this cell's upgrade.
    static constexpr const char* kOpenedPopUpMessage = "OpenedByCell";

    CellButtonStatus state = CellButtonStatus::INACTIVE;
    engine::Ref<engine::ui::Image> backgroundImage;
    engine::Ref<engine::ui::Button> upgradeButton;
    engine::Ref<engine::ui::Text> upgradeButtonText;
    engine::Ref<engine::ui::Text> stateText;
    std::string title;  // what the cell grants, for the player: "Shotgun: +50 health"
    CharacterType type = CharacterType::PISTOL_CHAR;
    int charLevel = 0;
    engine::ui::Color cellDisabledColor{0.25f, 0.25f, 0.25f, 1};
    engine::ui::Color cellPurchasedColor{0.2f, 0.55f, 0.3f, 1};
    engine::ui::Color cellActiveColor{0.2f, 0.35f, 0.6f, 1};
    engine::Ref<CharacterSelectCell> nextCell;
    engine::Ref<CharacterSelectCell> prevCell;
    std::string buttonPurchaseText;  // nothing reads it
    engine::Ref<CharacterLevelSelector> charLevelSelector;
    engine::Ref<engine::GameObject> notEnoughCoinsPopUp;
    int levelToBuy = 0;    // the level of the purchase in progress
    int upgradeValue = 0;  // the price in coins

    void SetCellAsInactive();
    void SetCellAsActive();
    void SetCellAsReadyToPurchase();
    void SetCellAsPurchased();

    // Makes this cell's hero and level the selection.
    void SelectCharacter();
    // The purchase: pays the price when the cell is on sale and the balance covers it, shows the
    // not-enough-coins pop-up (and tells it that this cell opened it) when it does not.
    void UpgradeToLevel(int level);
    // Grants this cell's level, paid or not. The stored upgrade level of the hero never goes
    // down: a level below the one owned leaves it as it is.
    void performUpgrade();
    // Whether the profile owns this cell's level already: the hero is owned and, for an upgrade,
    // its stored upgrade level is at least this cell's.
    bool IsOwned() const;
    // What its state reads as, in words.
    std::string StateWords() const;

    void update() override;

  private:
    void showButton(bool shown);
    void setBackground(const engine::ui::Color& color);
    void setCaption(std::string caption);
    // Replaces whatever the button did with `action`.
    void setAction(void (*action)(CharacterSelectCell&));
};

}  // namespace kivra
