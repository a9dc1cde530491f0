#pragma once

#include <vector>

#include "platform/engine/object.h"
#include "platform/ui/button.h"
#include "platform/ui/text.h"

namespace kivra {

// The main menu: level choice, start through the loading screen, and the coin label. Every
// frame the chosen level's button is drawn in `chosenColor` (the others in `plainColor`), the
// play control's caption names the level it starts, and the quick-play control shows only while
// it does something (while level 1 is the only one unlocked).
class MainMenuScript : public engine::Component {
  public:
    int selectedLevel = 0;  // zero-based: 0 is level 1
    engine::Ref<engine::ui::Text> coinText;
    engine::Ref<engine::ui::Text> shopCoinText;                 // the heroes' top bar: "Coins: N"
    std::vector<engine::Ref<engine::ui::Button>> levelButtons;  // level 1 first
    engine::ui::Color chosenColor{0.95f, 0.7f, 0.15f, 1};
    engine::ui::Color plainColor{0.2f, 0.35f, 0.6f, 1};
    engine::Ref<engine::ui::Text> playCaption;
    engine::Ref<engine::GameObject> quickPlay;

    void SelectLevel(int level) { selectedLevel = level; }
    void StartSelectedLevel();
    void PlayDirect();

    void start() override;
    void update() override;

  private:
    int levelOffset = 1;  // build index of the first level scene
    static constexpr int kLevelCount = 5;
};

}  // namespace kivra
