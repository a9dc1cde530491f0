#pragma once

#include "platform/audio/audio.h"
#include "platform/combat/character_health.h"
#include "platform/engine/object.h"
#include "platform/tween/scale_tween.h"

namespace kivra {

// On a character: on its first frame its health is set to `from`, and after `startDelay` it
// rises towards `to` in steps of 0.01 seconds of real time over about `totalTimeSeconds` (so it
// fills while the game is paused too), then a sound plays and a scale tween starts.
class FillHealthBar : public engine::Component {
  public:
    float from = 0.0f;
    float to = 0.0f;
    float totalTimeSeconds = 1.0f;
    float startDelay = 0.0f;
    // When set, `to` is the health component's maximum on the first frame, so that a maximum
    // raised by the hero's upgrade or a health boost is what the bar fills up to (a fixed `to`
    // would take the boost away again).
    bool fillToMaximum = false;
    engine::audio::AudioClip clipOnFinish;
    engine::Ref<engine::tween::ScaleTween> tweenOnFinish;

    void start() override;

  private:
    engine::Routine FillCoroutine();

    engine::Ref<engine::combat::CharacterHealth> characterHealth;
};

}  // namespace kivra
