/*
 * Plays a clip at its object's position; volume 0.5 with volumeScale 0.5 hands the back end 0.25.
 */
#include "platform/audio/audio_source.h"

#include "platform/engine/engine.h"

namespace engine::audio {

void AudioSource::PlayOneShot(const AudioClip& clip, float volumeScale) {
    if (clip.empty()) return;
    backend().play(Playback{clip.name, volume * volumeScale, game_object().position(),
                            game_object().name(), engine().time().frame});
}

}  // namespace engine::audio
