#pragma once

#include "platform/engine/object.h"

namespace engine::combat {

// The combat kit's gun: a clip and spare clips. Firing and reloading are the kit's; the game
// reads and tops up the spare clips (a continue after death, the ammunition boost).
class Gun : public Component {
  public:
    int clipSize = 12;
    int ammoInClip = 12;
    int spareClips = 2;  // clips besides the one in the gun
    float damage = 10.0f;
    float range = 60.0f;

    // Fires one round if the clip holds one. Returns whether a round was fired.
    virtual bool Fire();
    // Swaps in a spare clip if there is one. Returns whether it did.
    bool Reload();
};

}  // namespace engine::combat
