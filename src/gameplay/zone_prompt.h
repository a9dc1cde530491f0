#pragma once

#include <string>
#include <vector>

#include "platform/engine/object.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"

namespace kivra {

// On a zone of the tutorial: what its prompt says and how it looks, for the input in use. With
// touches the zone's highlight marks where a finger goes and the prompt speaks of touches; with
// the mouse and keys only the prompt shows, speaking of them. While one of `quietWhileShown` (the
// tutorial's praise) is up, the prompt keeps quiet, so that one text shows at a time.
class ZonePrompt : public engine::Component {
  public:
    engine::Ref<engine::ui::Text> prompt;
    engine::Ref<engine::ui::Image> highlight;
    std::string keyPrompt;
    std::string touchPrompt;
    std::vector<engine::Ref<engine::GameObject>> quietWhileShown;

    void on_enable() override { Refresh(); }
    void update() override { Refresh(); }
    void Refresh();
};

}  // namespace kivra
