#pragma once

#include "platform/combat/health_bar.h"
#include "platform/engine/object.h"

namespace kivra {

// The loading scene's component: on its first frame it tells the scene loader to start the
// pending background load, and every frame it shows the load's progress on a bar and a
// percentage label.
class Loading : public engine::Component {
  public:
    engine::Ref<engine::combat::HealthBar> progressBar;

    void start() override;
    void update() override;
};

}  // namespace kivra
