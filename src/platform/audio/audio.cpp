/*
 * Routes sounds to one process-wide back end, falling back to a silent one while none is
 * installed. The play functions drop empty clips and stamp the others with the current engine
 * frame.
 */
#include "platform/audio/audio.h"

#include <utility>

#include "platform/engine/engine.h"

namespace engine::audio {

namespace {

SilentAudio& silent() {
    static SilentAudio audio;
    return audio;
}

std::shared_ptr<AudioBackend>& installed() {
    static std::shared_ptr<AudioBackend> backend;
    return backend;
}

std::uint64_t current_frame() {
    Engine* e = Engine::current();
    return e != nullptr ? e->time().frame : 0;
}

}  // namespace

void SilentAudio::play(const Playback& playback) {
    // Without this return a capacity of 0 would keep the loop below popping an empty deque, since
    // size() >= 0 always holds.
    if (capacity_ == 0) return;
    while (played_.size() >= capacity_) played_.pop_front();
    played_.push_back(playback);
}

AudioBackend& backend() {
    if (AudioBackend* b = installed().get()) return *b;
    return silent();
}

std::shared_ptr<AudioBackend> set_backend(std::shared_ptr<AudioBackend> next) {
    return std::exchange(installed(), std::move(next));
}

void PlayClipAtPoint(const AudioClip& clip, const glm::vec3& position, float volume) {
    if (clip.empty()) return;
    backend().play(Playback{clip.name, volume, position, {}, current_frame()});
}

void PlayInterfaceClip(const AudioClip& clip, float volume) {
    if (clip.empty()) return;
    // The last false clears `spatial`, so the zero position is not used for panning.
    backend().play(Playback{clip.name, volume, glm::vec3(0.0f), {}, current_frame(), false});
}

}  // namespace engine::audio
