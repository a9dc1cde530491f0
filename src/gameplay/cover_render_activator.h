#pragma once

#include <vector>

#include "platform/combat/character_motor.h"
#include "platform/engine/object.h"
#include "platform/render/shape.h"

namespace kivra {

// On a trigger zone that travels with the hero: the cover markers (colliders tagged
// "CoverActivator") inside the zone are drawn, those that leave it are not, and all of them are
// hidden while the hero is in cover.
class CoverRenderActivator : public engine::Component {
  public:
    engine::Ref<engine::combat::CharacterMotor> motor;

    void start() override;
    void update() override;
    void on_trigger_enter(engine::physics::Collider& other) override;
    void on_trigger_exit(engine::physics::Collider& other) override;

    // The markers' renderers inside the zone now (one may be listed more than once), and whether
    // they are hidden because the hero is in cover.
    const std::vector<engine::Ref<engine::render::Shape>>& renderers() const {
        return coverRenderersList;
    }
    bool hidden() const { return disableCoversRenderer; }

  private:
    std::vector<engine::Ref<engine::render::Shape>> coverRenderersList;
    bool disableCoversRenderer = false;
};

}  // namespace kivra
