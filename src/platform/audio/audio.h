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
};

// Plays sounds. The window's back end mixes them; the silent one only notes them.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    virtual void play(const Playback& playback) = 0;
};

// The back end of headless runs and tests: plays nothing and keeps the most recent playbacks.
class SilentAudio final : public AudioBackend {
  public:
    void play(const Playback& playback) override;
    const std::deque<Playback>& played() const noexcept { return played_; }
    void clear() { played_.clear(); }
    void set_capacity(std::size_t capacity) { capacity_ = capacity; }

  private:
    std::deque<Playback> played_;
    std::size_t capacity_ = 1000;
};

// The back end sounds go to: the installed one, else a process-wide silent one.
AudioBackend& backend();
// Installs a back end (null: back to the silent one) and returns the one it replaces.
std::shared_ptr<AudioBackend> set_backend(std::shared_ptr<AudioBackend> next);

// Plays a clip once at a point in the world, without a source.
void PlayClipAtPoint(const AudioClip& clip, const glm::vec3& position, float volume = 1.0f);

}  // namespace engine::audio
