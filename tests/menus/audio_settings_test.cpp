// The main menu's settings panel and the profile's sound switches, through a back end that
// records what it is told.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "persistence/persistence_audio.h"
#include "persistence/persistence_manager.h"
#include "platform/audio/audio.h"
#include "platform/ui/text.h"
#include "sounds/clip_names.h"
#include "support/game_fixture.h"

namespace {

// Notes the switches and the music as they are set, in order.
class FakeAudio final : public engine::audio::AudioBackend {
  public:
    // The clip goes into the same list as the switches, so one comparison can check the order of a
    // click against a switch. It is recorded whatever the value of sound, since this back end
    // filters nothing.
    void play(const engine::audio::Playback& p) override { calls.push_back("play " + p.clip); }
    void set_sound_enabled(bool on) override {
        sound = on;
        calls.push_back(std::string("sound ") + (on ? "on" : "off"));
    }
    void set_music_enabled(bool on) override {
        music = on;
        calls.push_back(std::string("music ") + (on ? "on" : "off"));
    }
    // Shares the "music " prefix with the switch: "music on" is the switch, "music music_loop" a
    // request for that clip.
    void play_music(const std::string& clip) override { calls.push_back("music " + clip); }
    bool sound = true;
    bool music = true;
    std::vector<std::string> calls;
};

class AudioSettingsTest : public testing_support::GameTest {
  protected:
    // The members are set up before this body runs, so audio already holds the fake. The back end
    // it replaces is kept for the destructor to put back.
    AudioSettingsTest() { previous = engine::audio::set_backend(audio); }
    ~AudioSettingsTest() override { engine::audio::set_backend(previous); }

    kivra::PersistenceAudio& stored() { return *kivra::PersistenceManager::instance().audio; }
    // No null check: find gives null for a closed panel, so open the settings before asking for a
    // toggle's caption.
    std::string caption(const std::string& name) {
        return engine->find(name)->get_component<engine::ui::Text>()->text;
    }

    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    std::shared_ptr<engine::audio::AudioBackend> previous;
};

TEST_F(AudioSettingsTest, TheTogglesWriteTheProfileAndSwitchTheBackEndAtOnce) {
    load("MainMenu");
    EXPECT_TRUE(audio->sound);
    EXPECT_TRUE(audio->music);
    EXPECT_EQ(engine->find("SettingsPanel"), nullptr) << "closed at the start";
    click("SettingsButton");
    ASSERT_NE(engine->find("SettingsPanel"), nullptr);
    EXPECT_EQ(caption("SoundToggle"), "Sound: On");
    EXPECT_EQ(caption("MusicToggle"), "Music: On");

    // Drops what the load and the opening click recorded, so the exact list below holds this one
    // click's calls.
    audio->calls.clear();
    click("SoundToggle");
    EXPECT_FALSE(stored().getSoundEnabled());
    EXPECT_FALSE(audio->sound);
    EXPECT_EQ(caption("SoundToggle"), "Sound: Off");
    // The click itself still sounds: it plays before the switch goes off.
    EXPECT_EQ(audio->calls, (std::vector<std::string>{"play ui_click", "sound off"}));

    click("MusicToggle");
    EXPECT_FALSE(stored().getMusicEnabled());
    EXPECT_FALSE(audio->music);
    EXPECT_EQ(caption("MusicToggle"), "Music: Off");
    audio->calls.clear();
    click("MusicToggle");
    EXPECT_TRUE(stored().getMusicEnabled());
    // Sound is off by now, yet the click is still handed to the back end. Switching the music on
    // also asks for the loop again, after the switch.
    EXPECT_EQ(audio->calls,
              (std::vector<std::string>{"play ui_click", "music on", "music music_loop"}));
    EXPECT_FALSE(stored().getSoundEnabled());

    click("CloseSettingsButton");
    EXPECT_EQ(engine->find("SettingsPanel"), nullptr);
}

TEST_F(AudioSettingsTest, EveryScenesFirstFrameAppliesTheStoredSwitchesAndAsksForTheMusic) {
    load("MainMenu");
    stored().setSoundEnabled(false);
    stored().setMusicEnabled(false);
    // Emptied after the profile is written, so the music request found below can only come from
    // loading Level1.
    audio->calls.clear();
    load("Level1");
    EXPECT_FALSE(audio->sound);
    EXPECT_FALSE(audio->music);
    const auto& calls = audio->calls;
    // The loop is asked for even with the music off. It is searched for rather than compared by
    // position, because other calls may surround it.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "music " + std::string(kivra::clips::kMusicLoop)),
              calls.end());
    // The panel shows the stored switches when it opens.
    load("MainMenu");
    click("SettingsButton");
    EXPECT_EQ(caption("SoundToggle"), "Sound: Off");
    EXPECT_EQ(caption("MusicToggle"), "Music: Off");
}

}  // namespace
