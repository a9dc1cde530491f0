#pragma once

#include <cstdint>
#include <vector>

namespace engine::audio {

// Sound as 16-bit samples of one channel.
struct Pcm {
    int sample_rate = 44100;
    std::vector<std::int16_t> samples;

    double seconds() const {
        return sample_rate > 0 ? static_cast<double>(samples.size()) / sample_rate : 0.0;
    }
};

// A small synthesiser for the game's own sounds: tones and noise with simple envelopes, mixed
// into a buffer of floating-point samples, then scaled into 16-bit PCM.
namespace synth {

enum class Wave { Sine, Square, Saw, Triangle };

// Loudness over a voice's life: a linear rise over `attack` seconds, then an exponential fall
// with the time constant `decay` (0: held at full until the end); the last `release` seconds
// fade linearly to silence, so no voice ends in a click.
struct Envelope {
    float attack = 0.002f;
    float decay = 0.0f;
    float release = 0.005f;
};

// A tone whose pitch slides exponentially from `from_hz` to `to_hz` over its length.
struct Tone {
    float start = 0.0f;     // seconds into the buffer
    float length = 0.1f;    // seconds
    float from_hz = 440.0f;
    float to_hz = 440.0f;
    float amplitude = 0.5f;
    Wave wave = Wave::Sine;
    Envelope envelope;
};

// A burst of noise, smoothed by a one-pole low-pass whose cut-off slides from `from_hz` to
// `to_hz` (0: white).
struct Noise {
    float start = 0.0f;
    float length = 0.1f;
    float amplitude = 0.5f;
    float from_hz = 0.0f;
    float to_hz = 0.0f;
    Envelope envelope;
    std::uint32_t seed = 1;
};

class Buffer {
  public:
    Buffer(int sample_rate, float seconds);

    int sample_rate() const noexcept { return rate_; }
    std::size_t size() const noexcept { return data_.size(); }
    const std::vector<float>& data() const noexcept { return data_; }

    // Mixes a voice in (the parts past the buffer's end are left out).
    Buffer& add(const Tone& tone);
    Buffer& add(const Noise& noise);
    // Mixes `other` in at `start` seconds, times `gain`.
    Buffer& add(const Buffer& other, float start, float gain = 1.0f);
    // Repeats the buffer's contents `times` times end to end.
    Buffer tiled(int times) const;

    // The samples scaled so that the loudest is `peak` (0 to 1) of full scale; silence stays
    // silence.
    Pcm to_pcm(float peak = 0.9f) const;

  private:
    int rate_;
    std::vector<float> data_;
};

// The envelope's level `t` seconds into a voice of `length` seconds.
float envelope_level(const Envelope& envelope, float t, float length);

}  // namespace synth

}  // namespace engine::audio
