#include "platform/combat/gun.h"

namespace engine::combat {

bool Gun::Fire() {
    if (ammoInClip <= 0) return false;
    --ammoInClip;
    return true;
}

bool Gun::Reload() {
    if (spareClips <= 0 || ammoInClip == clipSize) return false;
    --spareClips;
    ammoInClip = clipSize;
    return true;
}

}  // namespace engine::combat
