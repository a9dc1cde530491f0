#pragma once

#include "platform/combat/gun.h"

namespace kivra {

// A gun whose one shot releases several pellets. Everything but the shot itself is the kit
// gun's; all pellets use the shot's one ray for what they hit, and each flies to a point stepped
// randomly from the previous pellet's.
class SpreadGun : public engine::combat::Gun {
  public:
    int bulletAmount = 6;  // pellets a shot; 0 or less fires none (the shot still counts)
    float bulletSpreadAmount = 0.6f;  // radius of each random step of a pellet's aim point

  protected:
    void fire(float delay) override;
};

}  // namespace kivra
