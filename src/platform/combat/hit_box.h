#pragma once

#include "platform/combat/hit_record.h"
#include "platform/engine/object.h"

namespace engine::combat {

// A hittable part of a character, on a child object of the character that carries its own
// collider (the head's sphere). Shots that strike the part count as hits on the character, in
// the part's zone, with the part's damage multiplier.
class HitBox : public Component {
  public:
    HitZone zone = HitZone::Head;
    float damageMultiplier = 2.0f;  // a head hit does twice a body hit's damage
};

// The object a hit on `struck` is delivered to: the character above a HitBox part, else `struck`
// itself.
GameObject& HitReceiver(GameObject& struck);

}  // namespace engine::combat
