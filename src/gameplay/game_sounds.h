#pragma once

#include "platform/audio/audio.h"
#include "platform/engine/object.h"

namespace kivra {

// Installs the sounds that belong to no scene object: every ui button's click. Call once at
// start, beside the combat kit's additions.
void InstallGameSounds();

// A gun's shot: on every "OnFire" of its object, `shot` plays at the gun.
class GunSound : public engine::Component {
  public:
    engine::audio::AudioClip shot;
    float volume = 1.0f;

    GunSound();
    void OnFire(float delay);
};

// A character's voice: `hurt` at each hit it lives through, `death` once when it dies (for the
// hero, which the kit keeps alive at a lethal hit, once each time it goes down).
class CharacterSounds : public engine::Component {
  public:
    engine::audio::AudioClip hurt;
    engine::audio::AudioClip death;

    CharacterSounds();
    void OnHit();
    void OnDead();
    void late_update() override;

  private:
    bool down_ = false;
};

// A thrown grenade's sounds: `thrown` as it is switched on (thrown copies of a switched-off
// template), `explosion` at its "OnExplode".
class GrenadeSounds : public engine::Component {
  public:
    engine::audio::AudioClip thrown;
    engine::audio::AudioClip explosion;

    GrenadeSounds();
    void on_enable() override;
    void OnExplode();
};

}  // namespace kivra
