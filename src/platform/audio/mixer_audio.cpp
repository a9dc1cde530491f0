#include "platform/audio/mixer_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/log.h"

namespace engine::audio {

namespace {

constexpr int kMusicChannel = 0;
constexpr int kSoundGroup = 1;

int mixer_volume(float volume) {
    return static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

Uint8 pan_level(float gain) {
    return static_cast<Uint8>(std::lround(std::clamp(gain, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

struct MixerAudio::Clip {
    std::vector<std::int16_t> frames;  // interleaved, in the device's format
    Mix_Chunk* chunk = nullptr;

    ~Clip() {
        if (chunk != nullptr) Mix_FreeChunk(chunk);  // the samples stay ours
    }
};

MixerAudio::MixerAudio() : MixerAudio(Options{}) {}

MixerAudio::MixerAudio(const Options& options) : options_(options), rate_(options.sample_rate) {
    options_.channels = std::max(1, options_.channels);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        engine::log().warning(std::string("No sound: the audio system cannot start (") +
                              SDL_GetError() + ")");
        return;
    }
    // No format changes allowed: SDL converts to the device, and every clip is S16 as asked.
    if (Mix_OpenAudioDevice(options_.sample_rate, AUDIO_S16SYS, 2, options_.buffer_samples,
                            nullptr, 0) != 0) {
        engine::log().warning(std::string("No sound: the audio device cannot be opened (") +
                              Mix_GetError() + ")");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    if (Mix_QuerySpec(&frequency, &format, &channels) != 0) {
        rate_ = frequency;
        device_channels_ = channels;
    }
    open_ = true;
    Mix_AllocateChannels(options_.channels + 1);
    Mix_ReserveChannels(1);  // the music's channel is never taken for a one-shot
    Mix_GroupChannels(1, options_.channels, kSoundGroup);
    Mix_Volume(kMusicChannel, mixer_volume(music_volume_));
}

MixerAudio::~MixerAudio() {
    if (!open_) return;
    Mix_HaltChannel(-1);
    clips_.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void MixerAudio::add_clip(const std::string& name, const Pcm& pcm) {
    if (!open_ || pcm.samples.empty() || pcm.sample_rate <= 0) return;
    auto clip = std::make_unique<Clip>();
    // To the device's rate (linear interpolation) and channels (the same on each).
    const double step = static_cast<double>(pcm.sample_rate) / rate_;
    const auto frames = static_cast<std::size_t>(
        std::max(1.0, std::floor(static_cast<double>(pcm.samples.size()) / step)));
    clip->frames.resize(frames * static_cast<std::size_t>(device_channels_));
    for (std::size_t f = 0; f < frames; ++f) {
        const double at = static_cast<double>(f) * step;
        const auto i = std::min(static_cast<std::size_t>(at), pcm.samples.size() - 1);
        const std::size_t j = std::min(i + 1, pcm.samples.size() - 1);
        const double u = at - static_cast<double>(i);
        const auto value = static_cast<std::int16_t>(
            std::lround(pcm.samples[i] * (1.0 - u) + pcm.samples[j] * u));
        for (int c = 0; c < device_channels_; ++c)
            clip->frames[f * static_cast<std::size_t>(device_channels_) + c] = value;
    }
    clip->chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(clip->frames.data()),
                                    static_cast<Uint32>(clip->frames.size() * sizeof(std::int16_t)));
    if (clip->chunk == nullptr) {
        engine::log().warning("The sound '" + name + "' cannot be loaded (" + Mix_GetError() + ")");
        return;
    }
    if (clips_.count(name) != 0) Mix_HaltChannel(-1);  // nothing may play the clip replaced
    clips_[name] = std::move(clip);
    missing_.erase(name);
    if (name == music_) start_music();
}

void MixerAudio::play(const Playback& playback) {
    if (!open_ || !sound_enabled_) return;
    const auto it = clips_.find(playback.clip);
    if (it == clips_.end()) {
        if (missing_.insert(playback.clip).second)
            engine::log().warning("No sound named '" + playback.clip + "'");
        return;
    }
    SpatialMix mix{std::clamp(playback.volume, 0.0f, 1.0f), 0.0f};
    if (playback.spatial)
        mix = spatial_mix(listener_, forward_, playback.position, playback.volume,
                          options_.rolloff);
    if (mix.volume <= 1e-3f) return;  // out of earshot: no channel spent on it
    int channel = Mix_GroupAvailable(kSoundGroup);
    if (channel < 0) {
        channel = Mix_GroupOldest(kSoundGroup);
        if (channel < 0) return;
        Mix_HaltChannel(channel);
    }
    Mix_Volume(channel, mixer_volume(mix.volume));
    const StereoGains gains = stereo_gains({1.0f, mix.pan});
    Mix_SetPanning(channel, pan_level(gains.left), pan_level(gains.right));
    Mix_PlayChannel(channel, it->second->chunk, 0);
}

void MixerAudio::set_listener(const glm::vec3& position, const glm::vec3& forward) {
    listener_ = position;
    forward_ = forward;
}

void MixerAudio::set_sound_enabled(bool enabled) {
    sound_enabled_ = enabled;
    if (open_ && !enabled) Mix_HaltGroup(kSoundGroup);
}

void MixerAudio::set_music_enabled(bool enabled) {
    if (enabled == music_enabled_) return;
    music_enabled_ = enabled;
    if (!open_) return;
    if (enabled) {
        start_music();
    } else {
        Mix_HaltChannel(kMusicChannel);
    }
}

void MixerAudio::play_music(const std::string& clip) {
    if (clip == music_ && music_playing()) return;
    music_ = clip;
    start_music();
}

void MixerAudio::stop_music() {
    music_.clear();
    if (open_) Mix_HaltChannel(kMusicChannel);
}

void MixerAudio::set_music_volume(float volume) {
    music_volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (open_) Mix_Volume(kMusicChannel, mixer_volume(music_volume_));
}

void MixerAudio::start_music() {
    if (!open_ || !music_enabled_ || music_.empty()) return;
    const auto it = clips_.find(music_);
    if (it == clips_.end()) {
        if (missing_.insert(music_).second)
            engine::log().warning("No sound named '" + music_ + "'");
        return;
    }
    Mix_HaltChannel(kMusicChannel);
    Mix_PlayChannel(kMusicChannel, it->second->chunk, -1);
}

int MixerAudio::sounds_playing() const {
    if (!open_) return 0;
    int n = 0;
    for (int c = 1; c <= options_.channels; ++c) n += Mix_Playing(c) != 0 ? 1 : 0;
    return n;
}

bool MixerAudio::music_playing() const {
    return open_ && Mix_Playing(kMusicChannel) != 0;
}

}  // namespace engine::audio
