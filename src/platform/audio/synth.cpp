/*
 * Synthesises sounds as floating-point samples and turns them into 16-bit PCM. Voices are added
 * into the buffer, so they may overlap and their sum may pass 1 until to_pcm scales it by the
 * loudest sample. Tones and noise take the same path: span_of clips the voice to the buffer, then
 * for each sample slide gives the frequency and envelope_level the loudness.
 */
#include "platform/audio/synth.h"

#include <algorithm>
#include <cmath>

namespace engine::audio::synth {

namespace {

constexpr double kTwoPi = 6.283185307179586;

float wave_value(Wave wave, double phase) {  // phase in [0, 1)
    switch (wave) {
        case Wave::Sine:
            return static_cast<float>(std::sin(kTwoPi * phase));
        case Wave::Square:
            return phase < 0.5 ? 1.0f : -1.0f;
        case Wave::Saw:
            return static_cast<float>(2.0 * phase - 1.0);
        case Wave::Triangle:
            return static_cast<float>(phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase);
    }
    return 0.0f;
}

// The span of samples [first, last) a voice covers in a buffer of `size` samples.
struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
};
// A negative start becomes sample 0, and a start past the buffer's end gives an empty span.
Span span_of(float start, float length, int rate, std::size_t size) {
    const auto at = [rate](float seconds) {
        return static_cast<std::size_t>(std::max(0.0, std::round(double(seconds) * rate)));
    };
    Span s;
    s.first = std::min(at(start), size);
    s.last = std::min(at(start + std::max(0.0f, length)), size);
    return s;
}

// Exponential slide from `from` to `to` at share `u` (0 to 1); linear when either end is 0.
double slide(double from, double to, double u) {
    // The ratio below needs both ends above zero. From 200 to 800, u = 0.5 gives 200 * 4^0.5 =
    // 400.
    if (from <= 0.0 || to <= 0.0) return from + (to - from) * u;
    return from * std::pow(to / from, u);
}

}  // namespace

float envelope_level(const Envelope& e, float t, float length) {
    if (t < 0.0f || t >= length) return 0.0f;
    float level = 1.0f;
    if (e.attack > 0.0f && t < e.attack) {
        level = t / e.attack;
    } else if (e.decay > 0.0f) {
        // Counted from the end of the attack, where the level is 1, so rise and fall meet without
        // a jump.
        level = std::exp(-(t - std::max(0.0f, e.attack)) / e.decay);
    }
    const float left = length - t;
    // Multiplied in, so the fade starts from whatever level the decay has reached.
    if (e.release > 0.0f && left < e.release) level *= left / e.release;
    return level;
}

Buffer::Buffer(int sample_rate, float seconds)
    : rate_(std::max(1, sample_rate)),
      data_(static_cast<std::size_t>(std::max(0.0, std::round(double(seconds) * rate_))), 0.0f) {}

Buffer& Buffer::add(const Tone& tone) {
    const Span s = span_of(tone.start, tone.length, rate_, data_.size());
    double phase = 0.0;
    // The start before clipping, which may be negative: such a voice enters partway through its
    // envelope and slide.
    const double first = static_cast<double>(std::lround(double(tone.start) * rate_));
    for (std::size_t i = s.first; i < s.last; ++i) {
        const float t = static_cast<float>((static_cast<double>(i) - first) / rate_);
        const double u = tone.length > 0.0f ? std::clamp(double(t) / tone.length, 0.0, 1.0) : 0.0;
        data_[i] += tone.amplitude * envelope_level(tone.envelope, t, tone.length) *
                    wave_value(tone.wave, phase);
        // Phase is summed step by step from the current frequency, so a sliding pitch leaves no
        // jumps in the wave. Dropping the whole part keeps it in the range wave_value needs.
        phase += slide(tone.from_hz, tone.to_hz, u) / rate_;
        phase -= std::floor(phase);
    }
    return *this;
}

Buffer& Buffer::add(const Noise& noise) {
    const Span s = span_of(noise.start, noise.length, rate_, data_.size());
    // A zero state would stay zero under the shifts and xors below, so seed 0 plays as seed 1.
    std::uint32_t state = noise.seed != 0 ? noise.seed : 1u;
    float smooth = 0.0f;
    const double first = static_cast<double>(std::lround(double(noise.start) * rate_));
    for (std::size_t i = s.first; i < s.last; ++i) {
        // xorshift32: the same burst every time for the same seed.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const float white = static_cast<float>(state) / 2147483648.0f - 1.0f;
        const float t = static_cast<float>((static_cast<double>(i) - first) / rate_);
        const double u = noise.length > 0.0f ? std::clamp(double(t) / noise.length, 0.0, 1.0) : 0.0;
        const double cut = slide(noise.from_hz, noise.to_hz, u);
        float value = white;
        if (cut > 0.0) {
            // The share of the gap to the white sample closed at each step: a 1000 Hz cut-off at
            // 44100 gives about 0.13.
            const float a = static_cast<float>(1.0 - std::exp(-kTwoPi * cut / rate_));
            smooth += a * (white - smooth);
            value = smooth;
        }
        data_[i] += noise.amplitude * envelope_level(noise.envelope, t, noise.length) * value;
    }
    return *this;
}

// Samples are added one for one without resampling, so both buffers need the same rate for `other`
// to keep its pitch.
Buffer& Buffer::add(const Buffer& other, float start, float gain) {
    const std::size_t offset = span_of(start, 0.0f, rate_, data_.size()).first;
    for (std::size_t i = 0; i < other.data_.size() && offset + i < data_.size(); ++i)
        data_[offset + i] += gain * other.data_[i];
    return *this;
}

// Zero or negative `times` gives an empty buffer.
Buffer Buffer::tiled(int times) const {
    Buffer out(rate_, 0.0f);
    out.data_.reserve(data_.size() * static_cast<std::size_t>(std::max(0, times)));
    for (int n = 0; n < times; ++n) out.data_.insert(out.data_.end(), data_.begin(), data_.end());
    return out;
}

Pcm Buffer::to_pcm(float peak) const {
    Pcm pcm;
    pcm.sample_rate = rate_;
    pcm.samples.resize(data_.size());
    float loudest = 0.0f;
    for (float v : data_) loudest = std::max(loudest, std::abs(v));
    // Quiet buffers are raised as well as loud ones lowered: a loudest sample of 2 with peak 0.9
    // becomes 29490.
    const float scale = loudest > 0.0f ? std::clamp(peak, 0.0f, 1.0f) * 32767.0f / loudest : 0.0f;
    for (std::size_t i = 0; i < data_.size(); ++i) {
        const float v = std::clamp(data_[i] * scale, -32767.0f, 32767.0f);
        pcm.samples[i] = static_cast<std::int16_t>(std::lround(v));
    }
    return pcm;
}

}  // namespace engine::audio::synth
