#pragma once

#include <memory>

#include "platform/audio/mixer_audio.h"

namespace engine {
class Engine;
}

namespace kivra::app {

// The window's sound. Starting it opens the sound card (when there is none it logs one warning
// and the game runs silent), makes the game's clips with the synthesiser and installs the back
// end that every sound of the game goes to. The profile's sound and music switches are applied,
// and the music asked for, by the scenes themselves on their first frame (AudioSettings), since
// the profile opens with the first scene. The window loop calls update_listener once a frame,
// after the frame's step, so that the world's sounds are heard from the active camera. Dropping
// it puts the silent back end back and closes the device.
class WindowAudio {
  public:
    WindowAudio();
    ~WindowAudio();
    WindowAudio(const WindowAudio&) = delete;
    WindowAudio& operator=(const WindowAudio&) = delete;

    // Sets the listener to the camera the renderer draws from: the first active, enabled
    // render::Camera, else the object tagged "MainCamera"; left as it was when there is none.
    void update_listener(const engine::Engine& engine);

    engine::audio::MixerAudio& mixer() { return *mixer_; }

  private:
    std::shared_ptr<engine::audio::MixerAudio> mixer_;
    std::shared_ptr<engine::audio::AudioBackend> previous_;
};

// The window runner's one call at start: `auto audio = kivra::app::start_window_audio();`, then
// `audio->update_listener(engine)` every frame.
std::unique_ptr<WindowAudio> start_window_audio();

}  // namespace kivra::app
