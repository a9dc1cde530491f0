#pragma once

#include "platform/engine/object.h"

namespace kivra {

// Keeps its object (when top level) alive across scene loads; nothing else.
class IronSourceInitializer : public engine::Component {
  public:
    void awake() override;
    void on_application_pause(bool paused) override { (void)paused; }
};

}  // namespace kivra
