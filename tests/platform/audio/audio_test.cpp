/*
 * Checks that sounds asked for through an AudioSource or PlayClipAtPoint end up as records in
 * whichever back end is installed. The fixture installs its own SilentAudio for the length of a
 * test and the assertions read back what it recorded. Set-up and tear-down must stay paired,
 * because the installed back end is shared by the process.
 */
#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/audio/audio_source.h"
#include "support/engine_fixture.h"

namespace {

using engine::audio::AudioSource;
using engine::audio::SilentAudio;

class AudioTest : public testing_support::EngineTest {
  protected:
    AudioTest() : audio(std::make_shared<SilentAudio>()) {
        // set_backend returns the back end it replaces; the destructor hands that one back, so no
        // later test plays into this fixture's recorder.
        previous = engine::audio::set_backend(audio);
    }
    ~AudioTest() override { engine::audio::set_backend(previous); }

    std::shared_ptr<SilentAudio> audio;
    std::shared_ptr<engine::audio::AudioBackend> previous;
};

TEST_F(AudioTest, SoundsReachTheInstalledBackEndWithWhereAndWhenTheyPlayed) {
    auto& speaker = make("Speaker");
    speaker.set_position({1.0f, 2.0f, 3.0f});
    auto& source = speaker.add_component<AudioSource>();
    source.volume = 0.5f;
    frames(2);
    source.PlayOneShot({"shot"}, 0.5f);
    source.PlayOneShot({});  // no clip: nothing plays
    engine::audio::PlayClipAtPoint({"boom"}, {4.0f, 0.0f, 0.0f});

    ASSERT_EQ(audio->played().size(), 2u);
    const auto& shot = audio->played()[0];
    EXPECT_EQ(shot.clip, "shot");
    EXPECT_EQ(shot.source, "Speaker");
    // The source's volume and the one-shot's scale multiply: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(shot.volume, 0.25f);
    EXPECT_FLOAT_EQ(shot.position.z, 3.0f);
    EXPECT_EQ(shot.frame, 2u);
    EXPECT_EQ(audio->played()[1].clip, "boom");
    EXPECT_TRUE(audio->played()[1].source.empty());

    // The silent back end keeps only the most recent sounds.
    audio->set_capacity(3);
    for (int i = 0; i < 5; ++i) source.PlayOneShot({"step" + std::to_string(i)});
    ASSERT_EQ(audio->played().size(), 3u);
    // With room for three, step0 and step1 have been pushed out and step2 to step4 remain.
    EXPECT_EQ(audio->played().front().clip, "step2");

    // Back to the process's own silent back end: this one hears no more.
    engine::audio::set_backend(nullptr);
    source.PlayOneShot({"later"});
    EXPECT_EQ(audio->played().back().clip, "step4");
}

}  // namespace
