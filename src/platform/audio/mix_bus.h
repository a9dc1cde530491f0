#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine::audio {

// The sum of everything that sounds, made a block at a time for the sound card: one-shot voices,
// one music loop, a master gain, ducking and a limiter. It knows no device and no clock but the
// samples it makes, so that it can be tested sample by sample.
//
// - Voices: at most `voices` one-shots at once; a new one past that takes the place of the
//   oldest. Each has a left and a right gain (0 to 1).
// - Master gain: every voice and the music are scaled by it before they are summed, so that one
//   loud sound alone plays as made, without the limiter.
// - Ducking: while a voice marked `ducks` (a shot, an explosion) sounds, the music falls to
//   `duck_level` of its volume within about 30 ms and comes back over about 0.4 s after.
// - Limiter: the sum never leaves +-`ceiling` (of full scale): when a sample would, the gain
//   falls at once so that it does not, and then recovers over about 0.15 s. So the busiest fight
//   is quieter for a moment rather than clipped.
class MixBus {
  public:
    struct Options {
        int sample_rate = 44100;
        int voices = 16;
        float master_gain = 0.7f;
        float ceiling = 0.89f;  // about -1 dB of full scale
        float duck_level = 0.55f;
    };
    // A clip's mono samples at the bus's rate, from -1 to 1.
    using Samples = std::shared_ptr<const std::vector<float>>;

    MixBus();
    explicit MixBus(const Options& options);

    void play(Samples clip, float left, float right, bool ducks);
    // Stops every one-shot.
    void stop_voices();
    // A loop (none: silence) at `volume`.
    void set_music(Samples loop);
    void set_music_volume(float volume);
    bool music_playing() const noexcept { return music_ != nullptr; }
    int voices_playing() const noexcept;

    // Writes `frames` frames of interleaved stereo 16-bit samples.
    void mix(std::int16_t* out, std::size_t frames);

    // The limiter's gain now (1: not limiting) and the music's ducking factor now (1: none).
    float limiter_gain() const noexcept { return limiter_gain_; }
    float duck_gain() const noexcept { return duck_gain_; }

  private:
    struct Voice {
        Samples clip;
        std::size_t at = 0;
        float left = 1.0f, right = 1.0f;
        bool ducks = false;
        std::uint64_t started = 0;
    };

    Options options_;
    std::vector<Voice> voices_;
    std::uint64_t next_start_ = 0;
    Samples music_;
    std::size_t music_at_ = 0;
    float music_volume_ = 0.5f;
    float limiter_gain_ = 1.0f;
    float limiter_release_ = 0.0f;  // per sample
    float duck_gain_ = 1.0f;
    float duck_attack_ = 0.0f;   // per sample
    float duck_release_ = 0.0f;  // per sample
};

}  // namespace engine::audio
