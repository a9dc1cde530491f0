#pragma once

#include "platform/engine/object.h"
#include "platform/ui/text.h"

namespace kivra {

// The main menu: level choice, start through the loading screen, and the coin label.
class MainMenuScript : public engine::Component {
  public:
    int selectedLevel = 0;  // zero-based: 0 is level 1
    engine::Ref<engine::ui::Text> coinText;

    void SelectLevel(int level) { selectedLevel = level; }
    void StartSelectedLevel();
    void PlayDirect();

    void start() override;
    void update() override;

  private:
    int levelOffset = 1;  // build index of the first level scene
};

}  // namespace kivra
