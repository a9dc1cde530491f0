// The sound card's back end on SDL's dummy audio driver (no sound card needed), and without any
// driver at all.
#include "platform/audio/mixer_audio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/engine/log.h"

namespace {

using engine::audio::MixerAudio;
using engine::audio::Playback;

engine::audio::Pcm beep(float seconds) {
    engine::audio::synth::Buffer b(22050, seconds);
    engine::audio::synth::Tone tone;
    tone.length = seconds;
    b.add(tone);
    return b.to_pcm();
}

Playback at(const char* clip, glm::vec3 position) {
    Playback p;
    p.clip = clip;
    p.position = position;
    return p;
}
// A sound of the interface: the same wherever the listener is.
Playback flat(const char* clip) {
    Playback p;
    p.clip = clip;
    p.spatial = false;
    return p;
}

class MixerAudioTest : public ::testing::Test {
  protected:
    ~MixerAudioTest() override {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("ALSA_CARD");
    }
};

TEST_F(MixerAudioTest, OnTheDummyDriverItPlaysPansAndLoopsAndHonoursItsSwitches) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    MixerAudio::Options options;
    options.channels = 2;
    MixerAudio mixer(options);
    if (!mixer.is_open()) GTEST_SKIP() << "SDL's dummy audio driver is not available here";
    mixer.add_clip("beep", beep(5.0f));  // another rate than the device's: converted
    mixer.add_clip("loop", beep(2.0f));
    ASSERT_TRUE(mixer.has_clip("beep"));

    mixer.play(at("beep", {0, 0, 10}));
    EXPECT_EQ(mixer.sounds_playing(), 1);
    mixer.play(at("beep", {0, 0, 500}));  // out of earshot: no channel spent
    EXPECT_EQ(mixer.sounds_playing(), 1);
    // Two channels: a third sound takes the oldest one's.
    mixer.play(flat("beep"));
    mixer.play(flat("beep"));
    EXPECT_EQ(mixer.sounds_playing(), 2);

    engine::log().clear();
    mixer.play(flat("nothing"));
    mixer.play(flat("nothing"));
    EXPECT_EQ(engine::log().count(engine::LogLevel::Warning, "'nothing'"), 1u)
        << "an unknown clip is named once";

    mixer.play_music("loop");
    EXPECT_TRUE(mixer.music_playing());
    mixer.set_music_enabled(false);
    EXPECT_FALSE(mixer.music_playing());
    mixer.set_music_enabled(true);
    EXPECT_TRUE(mixer.music_playing());
    mixer.stop_music();
    EXPECT_FALSE(mixer.music_playing());

    mixer.set_sound_enabled(false);
    EXPECT_EQ(mixer.sounds_playing(), 0) << "switching sound off stops what plays";
    mixer.play(flat("beep"));
    EXPECT_EQ(mixer.sounds_playing(), 0);
    mixer.set_sound_enabled(true);
    mixer.play(flat("beep"));
    EXPECT_EQ(mixer.sounds_playing(), 1);
}

TEST_F(MixerAudioTest, WithNoAudioDeviceItWarnsOnceAndStaysSilent) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    engine::log().clear();
    MixerAudio mixer;
    EXPECT_FALSE(mixer.is_open());
    EXPECT_EQ(engine::log().count(engine::LogLevel::Warning, "No sound"), 1u);
    mixer.add_clip("beep", beep(0.1f));
    mixer.play(flat("beep"));
    mixer.play_music("beep");
    mixer.set_music_enabled(false);
    mixer.set_sound_enabled(false);
    mixer.set_listener({1, 2, 3}, {0, 0, 1});
    EXPECT_EQ(mixer.sounds_playing(), 0);
    EXPECT_FALSE(mixer.music_playing());
    EXPECT_EQ(engine::log().count(engine::LogLevel::Warning), 1u);
}

// A card that is not there, as on a machine without one: the sound library's own lines do not
// reach the terminal; the one warning says it.
TEST_F(MixerAudioTest, WithoutASoundCardOnlyTheGamesWarningIsPrinted) {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("ALSA_CARD", "kivra_no_such_card", 1);
    char path[] = "/tmp/kivra_stderr_XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(file, 2);
    engine::log().clear();
    {
        MixerAudio mixer;
        EXPECT_FALSE(mixer.is_open());
    }
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(file);
    std::stringstream printed;
    printed << std::ifstream(path).rdbuf();
    std::remove(path);
    EXPECT_EQ(printed.str().find("ALSA lib"), std::string::npos) << printed.str();
    EXPECT_EQ(engine::log().count(engine::LogLevel::Warning, "No sound"), 1u);
}

}  // namespace
