#include "platform/audio/mixer_audio.h"

#include <SDL.h>
#if !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/log.h"

namespace engine::audio {

namespace {

// The sound library under SDL on Linux writes its own lines to the terminal when there is no
// card ("cannot find card '0'" and seven more), before SDL gives up and says why. Its error
// handler is replaced by one that says nothing; the warning of the game names the failure. The
// library is opened here (SDL opens the same one later, and it stays loaded), and left alone
// where it is missing.
extern "C" void quiet_sound_library(const char* /*file*/, int /*line*/, const char* /*function*/,
                                    int /*error*/, const char* /*format*/, ...) {}

void quiet_sound_library_messages() {
#if defined(__EMSCRIPTEN__)
    // The browser's sound has no such library (and dlopen would stop the game there).
#else
    static const bool done = [] {
        void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL);
        if (library == nullptr) return false;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"));
        if (set != nullptr) set(&quiet_sound_library);
        return true;
    }();
    (void)done;
#endif
}

// Locks the device's thread out while the bus changes.
class DeviceLock {
  public:
    explicit DeviceLock(SDL_AudioDeviceID device) : device_(device) {
        if (device_ != 0) SDL_LockAudioDevice(device_);
    }
    ~DeviceLock() {
        if (device_ != 0) SDL_UnlockAudioDevice(device_);
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

  private:
    SDL_AudioDeviceID device_;
};

}  // namespace

MixerAudio::MixerAudio() : MixerAudio(Options{}) {}

MixerAudio::MixerAudio(const Options& options) : options_(options), rate_(options.sample_rate) {
    options_.channels = std::max(1, options_.channels);
    quiet_sound_library_messages();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        engine::log().warning(std::string("No sound: the audio system cannot start (") +
                              SDL_GetError() + ")");
        return;
    }
    SDL_AudioSpec want{};
    want.freq = options_.sample_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(std::clamp(options_.buffer_samples, 64, 8192));
    want.callback = &MixerAudio::fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The rate may differ (the clips are made at the device's); the format and channels may not.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        engine::log().warning(std::string("No sound: the audio device cannot be opened (") +
                              SDL_GetError() + ")");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    rate_ = have.freq;
    MixBus::Options bus = options_.bus;
    bus.sample_rate = rate_;
    bus.voices = options_.channels;
    bus_ = std::make_unique<MixBus>(bus);
    bus_->set_music_volume(music_volume_);
    open_ = true;
    SDL_PauseAudioDevice(device_, 0);
}

MixerAudio::~MixerAudio() {
    if (!open_) return;
    SDL_CloseAudioDevice(device_);  // waits for the device's thread: nothing mixes after this
    bus_.reset();
    clips_.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void MixerAudio::fill(void* self, std::uint8_t* stream, int bytes) {
    auto* mixer = static_cast<MixerAudio*>(self);
    const auto frames = static_cast<std::size_t>(std::max(bytes, 0)) / (2 * sizeof(std::int16_t));
    mixer->bus_->mix(reinterpret_cast<std::int16_t*>(stream), frames);
}

void MixerAudio::set_paused(bool paused) {
    paused_ = paused;
    if (open_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void MixerAudio::add_clip(const std::string& name, const Pcm& pcm) {
    if (!open_ || pcm.samples.empty() || pcm.sample_rate <= 0) return;
    // To the device's rate (linear interpolation), as floats of -1 to 1.
    const double step = static_cast<double>(pcm.sample_rate) / rate_;
    const auto frames = static_cast<std::size_t>(
        std::max(1.0, std::floor(static_cast<double>(pcm.samples.size()) / step)));
    auto samples = std::make_shared<std::vector<float>>(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const double at = static_cast<double>(f) * step;
        const auto i = std::min(static_cast<std::size_t>(at), pcm.samples.size() - 1);
        const std::size_t j = std::min(i + 1, pcm.samples.size() - 1);
        const double u = at - static_cast<double>(i);
        (*samples)[f] =
            static_cast<float>((pcm.samples[i] * (1.0 - u) + pcm.samples[j] * u) / 32768.0);
    }
    clips_[name] = std::move(samples);  // a voice playing the clip replaced keeps its own samples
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
        mix =
            spatial_mix(listener_, forward_, playback.position, playback.volume, options_.rolloff);
    if (mix.volume <= 1e-3f) return;  // out of earshot: no voice spent on it
    const StereoGains gains = stereo_gains({1.0f, mix.pan});
    DeviceLock lock(device_);
    bus_->play(it->second, gains.left * mix.volume, gains.right * mix.volume, playback.spatial);
}

void MixerAudio::set_listener(const glm::vec3& position, const glm::vec3& forward) {
    listener_ = position;
    forward_ = forward;
}

void MixerAudio::set_sound_enabled(bool enabled) {
    sound_enabled_ = enabled;
    if (open_ && !enabled) {
        DeviceLock lock(device_);
        bus_->stop_voices();
    }
}

void MixerAudio::set_music_enabled(bool enabled) {
    if (enabled == music_enabled_) return;
    music_enabled_ = enabled;
    if (!open_) return;
    if (enabled) {
        start_music();
    } else {
        DeviceLock lock(device_);
        bus_->set_music(nullptr);
    }
}

void MixerAudio::play_music(const std::string& clip) {
    if (clip == music_ && music_playing()) return;
    music_ = clip;
    start_music();
}

void MixerAudio::stop_music() {
    music_.clear();
    if (!open_) return;
    DeviceLock lock(device_);
    bus_->set_music(nullptr);
}

void MixerAudio::set_music_volume(float volume) {
    music_volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (!open_) return;
    DeviceLock lock(device_);
    bus_->set_music_volume(music_volume_);
}

void MixerAudio::start_music() {
    if (!open_ || !music_enabled_ || music_.empty()) return;
    const auto it = clips_.find(music_);
    if (it == clips_.end()) {
        if (missing_.insert(music_).second)
            engine::log().warning("No sound named '" + music_ + "'");
        return;
    }
    DeviceLock lock(device_);
    bus_->set_music(it->second);
}

int MixerAudio::sounds_playing() const {
    if (!open_) return 0;
    DeviceLock lock(device_);
    return bus_->voices_playing();
}

bool MixerAudio::music_playing() const {
    if (!open_) return false;
    DeviceLock lock(device_);
    return bus_->music_playing();
}

}  // namespace engine::audio
