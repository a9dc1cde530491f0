#pragma once

#include "platform/audio/audio.h"
#include "platform/engine/object.h"

namespace engine::audio {

// A source of sound on a scene object; its sounds play where the object is.
class AudioSource : public Component {
  public:
    float volume = 1.0f;

    // Plays the clip once, at this source's volume times `volumeScale`. No clip plays nothing.
    void PlayOneShot(const AudioClip& clip, float volumeScale = 1.0f);
};

}  // namespace engine::audio
