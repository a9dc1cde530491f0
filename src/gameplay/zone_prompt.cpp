#include "gameplay/zone_prompt.h"

#include "platform/engine/engine.h"

namespace kivra {

void ZonePrompt::Refresh() {
    const bool touch = engine().input().touch_in_use;
    if (engine::ui::Image* image = highlight.get()) image->set_enabled(touch);
    engine::ui::Text* text = prompt.get();
    if (text == nullptr) return;
    const std::string& words = touch ? touchPrompt : keyPrompt;
    if (text->text != words) text->set_text(words);
    bool quiet = false;
    for (const auto& other : quietWhileShown) {
        const engine::GameObject* o = other.get();
        quiet = quiet || (o != nullptr && o->active_self());
    }
    engine::GameObject& line = text->game_object();
    if (line.active_self() == quiet) line.set_active(!quiet);
}

}  // namespace kivra
