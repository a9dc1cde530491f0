#pragma once

#include <string>

#include "platform/engine/object.h"
#include "platform/ui/text.h"

namespace engine::combat {

// Shows a character's name on its label: the configured name, or the object's own name when none
// is configured.
class CharacterName : public Component {
  public:
    std::string characterName;
    Ref<ui::Text> label;

    void start() override;
    // The name shown.
    const std::string& shownName() const;
};

}  // namespace engine::combat
