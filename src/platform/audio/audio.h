#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <glm/vec3.hpp>
#include <memory>
#include <string>

namespace engine::audio {

// A sound clip, named after the sound it plays. An empty name is no clip.
struct AudioClip {
    std::string name;

    bool empty() const noexcept { return name.empty(); }
    friend bool operator==(const AudioClip&, const AudioClip&) = default;
};

// One sound handed to the back end.
struct Playback {
    std::string clip;
    float volume = 1.0f;
    glm::vec3 position{0.0f};  // where it plays: the source's object, or the given point
    std::string source;        // name of the source's object; empty for a clip at a point
    std::uint64_t frame = 0;   // the engine frame in which it was played (0 outside a frame)
    // A sound of the world, panned and faded by its distance from the listener; false for the
    // sounds of the interface, which play as they are wherever the listener is.
    bool spatial = true;
};

// Plays sounds. The window's back end mixes them; the silent one only notes them.
//
// Besides the one-shot sounds a back end has one music loop, the listener the world's sounds are
// heard from (the window sets it from the active camera every frame), and two switches, sound
// and music, that take effect at once: with sound off no one-shot plays (those playing stop),
// with music off the loop is silent until music is switched on again.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    virtual void play(const Playback& playback) = 0;

    // Where the world's sounds are heard from, and the way the listener faces.
    virtual void set_listener(const glm::vec3& position, const glm::vec3& forward) {
        (void)position;
        (void)forward;
    }
    virtual void set_sound_enabled(bool enabled) { (void)enabled; }
    virtual void set_music_enabled(bool enabled) { (void)enabled; }
    // Starts the named clip as the music loop (a loop already playing it goes on undisturbed);
    // it sounds while music is on.
    virtual void play_music(const std::string& clip) { (void)clip; }
    virtual void stop_music() {}
    virtual void set_music_volume(float volume) { (void)volume; }
};

// The back end of headless runs and tests: plays nothing and keeps the most recent playbacks,
// all that were handed to it whatever its switches, and the state of its switches, music and
// listener.
class SilentAudio final : public AudioBackend {
  public:
    void play(const Playback& playback) override;
    const std::deque<Playback>& played() const noexcept { return played_; }
    void clear() { played_.clear(); }
    void set_capacity(std::size_t capacity) { capacity_ = capacity; }

    void set_listener(const glm::vec3& position, const glm::vec3& forward) override {
        listener_position_ = position;
        listener_forward_ = forward;
    }
    void set_sound_enabled(bool enabled) override { sound_enabled_ = enabled; }
    void set_music_enabled(bool enabled) override { music_enabled_ = enabled; }
    void play_music(const std::string& clip) override { music_ = clip; }
    void stop_music() override { music_.clear(); }
    void set_music_volume(float volume) override { music_volume_ = volume; }

    bool sound_enabled() const noexcept { return sound_enabled_; }
    bool music_enabled() const noexcept { return music_enabled_; }
    // The music loop asked for; empty when none.
    const std::string& music() const noexcept { return music_; }
    float music_volume() const noexcept { return music_volume_; }
    const glm::vec3& listener_position() const noexcept { return listener_position_; }
    const glm::vec3& listener_forward() const noexcept { return listener_forward_; }

  private:
    std::deque<Playback> played_;
    std::size_t capacity_ = 1000;
    bool sound_enabled_ = true;
    bool music_enabled_ = true;
    std::string music_;
    float music_volume_ = 1.0f;
    glm::vec3 listener_position_{0.0f};
    glm::vec3 listener_forward_{0.0f, 0.0f, 1.0f};
};

// The back end sounds go to: the installed one, else a process-wide silent one.
AudioBackend& backend();
// Installs a back end (null: back to the silent one) and returns the one it replaces.
std::shared_ptr<AudioBackend> set_backend(std::shared_ptr<AudioBackend> next);

// Plays a clip once at a point in the world, without a source.
void PlayClipAtPoint(const AudioClip& clip, const glm::vec3& position, float volume = 1.0f);
// Plays a clip of the interface once: heard the same wherever the listener is.
void PlayInterfaceClip(const AudioClip& clip, float volume = 1.0f);

}  // namespace engine::audio
