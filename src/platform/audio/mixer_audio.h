#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/audio/audio.h"
#include "platform/audio/mix_bus.h"
#include "platform/audio/spatial.h"
#include "platform/audio/synth.h"

namespace engine::audio {

// The window's back end: mixes the clips it was given on the sound card, through SDL's audio
// device and the game's own mix bus (mix_bus.h: master gain, ducking, limiter), so that a busy
// fight never clips.
//
// Opening it opens the audio device. When that fails (no sound card, no audio driver) it logs one
// warning and stays closed: then it plays nothing, like the silent back end, and the game runs
// on. The sound library's own complaints about a missing card are kept off the terminal: the
// warning says it. Clips are registered by name (add_clip) as 16-bit mono PCM and converted to
// the device's rate once. A clip played at a point is faded and panned by its distance and
// direction from the listener (spatial.h), which the window sets every frame from the active
// camera, and ducks the music while it sounds; the interface's clips play as they are. A fixed
// number of one-shots sound at once: past that the oldest sound gives way to the new one. The
// music loop plays beside them.
class MixerAudio final : public AudioBackend {
  public:
    struct Options {
        int sample_rate = 44100;
        int channels = 16;    // one-shot sounds that can play at once
        MixBus::Options bus;  // its rate and voices are the device's and `channels`
        int buffer_samples = 1024;
        Rolloff rolloff;
    };

    MixerAudio();
    explicit MixerAudio(const Options& options);
    ~MixerAudio() override;
    MixerAudio(const MixerAudio&) = delete;
    MixerAudio& operator=(const MixerAudio&) = delete;

    // Whether the audio device is open.
    bool is_open() const noexcept { return open_; }
    // The device's sample rate (the one asked for while closed): the rate to make clips at.
    int sample_rate() const noexcept { return rate_; }

    // Registers (or replaces) a clip. Does nothing while closed.
    void add_clip(const std::string& name, const Pcm& pcm);
    bool has_clip(const std::string& name) const { return clips_.count(name) != 0; }

    void play(const Playback& playback) override;
    void set_listener(const glm::vec3& position, const glm::vec3& forward) override;
    void set_sound_enabled(bool enabled) override;
    void set_music_enabled(bool enabled) override;
    void play_music(const std::string& clip) override;
    void stop_music() override;
    void set_music_volume(float volume) override;

    // While paused the device plays silence and nothing is mixed; what was sounding goes on from
    // where it was when it is let go.
    void set_paused(bool paused);
    bool paused() const noexcept { return paused_; }

    bool sound_enabled() const noexcept { return sound_enabled_; }
    bool music_enabled() const noexcept { return music_enabled_; }
    // One-shot sounds playing now, and whether the music loop is sounding.
    int sounds_playing() const;
    bool music_playing() const;

  private:
    void start_music();
    static void fill(void* self, std::uint8_t* stream, int bytes);

    Options options_;
    bool open_ = false;
    int rate_ = 44100;
    std::uint32_t device_ = 0;
    std::unique_ptr<MixBus> bus_;  // touched by the device's thread: only under its lock
    std::unordered_map<std::string, MixBus::Samples> clips_;
    std::unordered_set<std::string> missing_;  // unknown clips, warned about once each
    bool paused_ = false;
    bool sound_enabled_ = true;
    bool music_enabled_ = true;
    std::string music_;
    float music_volume_ = 0.5f;
    glm::vec3 listener_{0.0f};
    glm::vec3 forward_{0.0f, 0.0f, 1.0f};
};

}  // namespace engine::audio
