#pragma once

#include <string>
#include <utility>

#include "platform/engine/object.h"
#include "platform/ui/color.h"

namespace engine::ui {

// A line of text drawn inside its object's rectangle (see UiRect).
class Text : public engine::Component {
  public:
    std::string text;
    Color color;
    float font_size = 24;  // in reference-canvas pixels

    void set_text(std::string value) { text = std::move(value); }
    const std::string& get_text() const noexcept { return text; }
};

}  // namespace engine::ui
