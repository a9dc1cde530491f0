/*
 * Mixes voices and a music loop into 16-bit stereo, one sample at a time. For each frame mix()
 * sums the voices, moves the ducking gain, adds the music, applies the limiter and drops finished
 * voices. The gains and read positions carry over between calls, so block size does not affect the
 * sound. Nothing here locks: MixerAudio holds the device lock when it changes the bus while the
 * callback may be mixing.
 */
#include "platform/audio/mix_bus.h"

#include <algorithm>
#include <cmath>

namespace engine::audio {

namespace {

// The share of the way to its goal a smoothed value goes in one sample, for a time constant of
// `seconds`.
float per_sample(float seconds, int rate) {
    // For 0.15 s at 44100 Hz this is 1 - exp(-1/6615), about 0.00015 per sample. The lower bound
    // on `seconds` prevents a division by zero.
    return 1.0f - std::exp(-1.0f / (std::max(seconds, 1e-4f) * static_cast<float>(rate)));
}

float unit(float v) {
    // The finite test comes first because clamp would let NaN through, and one NaN gain would
    // spoil the whole sum.
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

}  // namespace

MixBus::MixBus() : MixBus(Options{}) {}

MixBus::MixBus(const Options& options) : options_(options) {
    // At least one voice is needed: play() looks for the oldest voice when the list is full and
    // would otherwise dereference end().
    options_.sample_rate = std::max(options_.sample_rate, 1);
    options_.voices = std::max(options_.voices, 1);
    options_.ceiling = std::clamp(options_.ceiling, 0.1f, 0.99f);
    voices_.reserve(static_cast<std::size_t>(options_.voices));
    limiter_release_ = per_sample(0.15f, options_.sample_rate);
    duck_attack_ = per_sample(0.03f, options_.sample_rate);
    duck_release_ = per_sample(0.4f, options_.sample_rate);
}

void MixBus::play(Samples clip, float left, float right, bool ducks) {
    if (clip == nullptr || clip->empty()) return;
    Voice voice{std::move(clip), 0, unit(left), unit(right), ducks, next_start_++};
    if (voices_.size() < static_cast<std::size_t>(options_.voices)) {
        voices_.push_back(std::move(voice));
        return;
    }
    // The list is full, so the voice with the lowest start number is replaced, even if it has much
    // left to play.
    auto oldest =
        std::min_element(voices_.begin(), voices_.end(),
                         [](const Voice& a, const Voice& b) { return a.started < b.started; });
    *oldest = std::move(voice);
}

void MixBus::stop_voices() {
    voices_.clear();
}

void MixBus::set_music(Samples loop) {
    // An empty loop is stored as null, so the modulo by its size in mix() never divides by zero.
    music_ = loop != nullptr && !loop->empty() ? std::move(loop) : nullptr;
    music_at_ = 0;
}

void MixBus::set_music_volume(float volume) {
    music_volume_ = unit(volume);
}

int MixBus::voices_playing() const noexcept {
    return static_cast<int>(voices_.size());
}

void MixBus::mix(std::int16_t* out, std::size_t frames) {
    const float master = options_.master_gain;
    const float ceiling = options_.ceiling;
    for (std::size_t f = 0; f < frames; ++f) {
        float left = 0.0f;
        float right = 0.0f;
        bool ducking = false;
        for (Voice& v : voices_) {
            // The index is in range because play() refuses empty clips and finished voices are
            // erased at the end of each frame.
            const float s = (*v.clip)[v.at++] * master;
            left += s * v.left;
            right += s * v.right;
            ducking = ducking || v.ducks;
        }
        // Ducking falls faster than it recovers: after 0.03 s at a level of 0.55 the gain has gone
        // about 63% of the way, from 1 to about 0.72.
        duck_gain_ += ((ducking ? options_.duck_level : 1.0f) - duck_gain_) *
                      (ducking ? duck_attack_ : duck_release_);
        if (music_ != nullptr) {
            const float s = (*music_)[music_at_] * master * music_volume_ * duck_gain_;
            music_at_ = (music_at_ + 1) % music_->size();
            left += s;
            right += s;
        }
        // The limiter: recover toward 1, then fall at once as far as this sample needs.
        limiter_gain_ += (1.0f - limiter_gain_) * limiter_release_;
        const float peak = std::max(std::abs(left), std::abs(right));
        // With a ceiling of 0.89, a peak of 1.78 at gain 1 sets the gain to 0.5, and this same
        // sample comes out at 0.89.
        if (peak * limiter_gain_ > ceiling) limiter_gain_ = ceiling / peak;
        if (!std::isfinite(limiter_gain_)) limiter_gain_ = 0.0f;
        const auto to_s16 = [&](float v) {
            const float scaled = std::clamp(v * limiter_gain_, -ceiling, ceiling) * 32767.0f;
            return static_cast<std::int16_t>(std::lround(scaled));
        };
        out[2 * f] = to_s16(left);
        out[2 * f + 1] = to_s16(right);
        std::erase_if(voices_, [](const Voice& v) { return v.at >= v.clip->size(); });
    }
}

}  // namespace engine::audio
