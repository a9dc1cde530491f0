#pragma once

#include "platform/audio/audio.h"
#include "platform/audio/audio_source.h"
#include "platform/engine/object.h"

namespace kivra {

// Spins a gatling barrel about its forward axis while the primary pointer button is held, with a
// wind-up sound when it goes down and a wind-down sound when it goes up.
class RotateMinigun : public engine::Component {
  public:
    engine::audio::AudioClip minigunStart;
    engine::audio::AudioClip minigunEnd;

    static constexpr float DegreesPerSecond = 1400.0f;

    // Adds the sound source that plays both clips to the barrel's object.
    void awake() override;
    void update() override;

  private:
    bool rotateCannon = false;
    engine::Ref<engine::audio::AudioSource> audioSource;
};

}  // namespace kivra
