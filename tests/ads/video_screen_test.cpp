// The screen over a video of the simulated ad network: shown from the death menu's offer, with
// its real-time countdown, the skip control after the skippable time, and gone when the video
// has ended; time stepped with the engine's clock, the game standing still behind it.

#include "ads/video_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/adnetwork/ad_network.h"
#include "platform/combat/character_health.h"
#include "platform/ui/pointer.h"
#include "platform/ui/text.h"
#include "support/game_fixture.h"

namespace {

using engine::adnetwork::AdNetwork;
using engine::adnetwork::ShowResult;
using kivra::VideoScreen;

constexpr int kSkippableFrames = 120;  // 2 s of 1/60 s frames
constexpr int kVideoFrames = 300;      // 5 s

class VideoScreenTest : public testing_support::GameTest {
  protected:
    VideoScreenTest() {
        load("MainMenu");
        load("Level2");
        calm_enemies();
        AdNetwork::ForceReady(true);
    }

    void install() { kivra::InstallVideoScreen(*engine); }
    engine::combat::CharacterHealth& hero() {
        return *engine->find("Player")->get_component<engine::combat::CharacterHealth>();
    }
    // The hero dies and the player takes the offer of a video.
    void die_and_watch() {
        hero().Damage(hero().currentHealth + 10);
        frames(1);
        ASSERT_EQ(engine->time_scale(), 0.0);
        take_events();
        click("WatchAdButton");
        frames(1);
    }
    engine::GameObject* screen() { return engine->find(VideoScreen::kScreenName); }
    std::string time_text() {
        engine::GameObject* t = engine->find(VideoScreen::kTimeTextName);
        return t != nullptr ? t->get_component<engine::ui::Text>()->text : "(none)";
    }
    bool skip_shown() { return engine->find(VideoScreen::kSkipButtonName) != nullptr; }
    int event_count(const std::string& name) {
        int n = 0;
        for (const auto& e : take_events()) n += e == name ? 1 : 0;
        return n;
    }
};

TEST_F(VideoScreenTest, TheDeathOfferShowsTheScreenCountingDownAndFinishedRemovesIt) {
    install();
    die_and_watch();
    ASSERT_NE(screen(), nullptr);
    // Nothing of the game under it answers: the screen takes the pointer over the whole canvas.
    EXPECT_EQ(engine::ui::hit_test(*engine, {5, 5}), screen());
    EXPECT_EQ(engine::ui::hit_test(*engine, {1275, 715}), screen());
    EXPECT_EQ(time_text(), "Video: 5 s");
    frames(60);
    EXPECT_EQ(time_text(), "Video: 4 s");
    EXPECT_EQ(engine->time_scale(), 0.0);  // the game stands still behind the video
    frames(kVideoFrames - 62);
    EXPECT_EQ(time_text(), "Video: 1 s");
    EXPECT_NE(screen(), nullptr);
    frames(1);  // the video's end
    EXPECT_EQ(screen(), nullptr);
    EXPECT_EQ(event_count("HandleAdForHealth_FinishedOK_Level2"), 1);
    EXPECT_FALSE(hero().isDead);
    frames(kVideoFrames);
    EXPECT_EQ(screen(), nullptr);
}

TEST_F(VideoScreenTest, TheSkipControlAppearsAfterTheSkippableTimeAndSkipsOnce) {
    install();
    die_and_watch();
    frames(kSkippableFrames - 2);  // one frame short of 2 s since the video began
    EXPECT_FALSE(skip_shown());
    EXPECT_NE(engine::ui::click_control(*engine, VideoScreen::kSkipButtonName), "");
    frames(1);
    ASSERT_TRUE(skip_shown());
    click(VideoScreen::kSkipButtonName);
    EXPECT_FALSE(AdNetwork::Skip());  // the skip is under way: no second one
    frames(1);
    EXPECT_EQ(screen(), nullptr);
    // A skipped video earns nothing: the offer ends as a failed one would, and only once.
    EXPECT_EQ(event_count("HandleAdForHealth_Failed_Level2"), 1);
    EXPECT_TRUE(hero().isDead);
    frames(kVideoFrames);
    EXPECT_EQ(event_count("HandleAdForHealth_Failed_Level2"), 0);
    EXPECT_EQ(event_count("HandleAdForHealth_FinishedOK_Level2"), 0);
}

TEST_F(VideoScreenTest, ClickingSkipReportsSkippedExactlyOnceAtEitherTimeScale) {
    install();
    for (double scale : {1.0, 0.0}) {
        SCOPED_TRACE(scale);
        engine->set_time_scale(scale);
        std::vector<ShowResult> results;
        AdNetwork::Show("rewardedVideo", [&results](ShowResult r) { results.push_back(r); });
        frames(kSkippableFrames + 1);
        click(VideoScreen::kSkipButtonName);
        click(VideoScreen::kSkipButtonName);  // the control is still there until the next frame
        frames(kVideoFrames);
        EXPECT_EQ(results, std::vector<ShowResult>{ShowResult::Skipped});
        EXPECT_EQ(screen(), nullptr);
    }
}

TEST_F(VideoScreenTest, TheScreenComesBackOverASceneLoadedDuringTheVideo) {
    install();
    kivra::InstallVideoScreen(*engine);  // once is enough
    std::vector<ShowResult> results;
    AdNetwork::Show("video", [&results](ShowResult r) { results.push_back(r); });
    frames(10);
    load("MainMenu");
    frames(1);
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(engine::ui::hit_test(*engine, {640, 360}), screen());
    EXPECT_EQ(engine::ui::draw_order(*engine).back()->root().name(), VideoScreen::kScreenName);
    frames(kVideoFrames);
    EXPECT_EQ(results, std::vector<ShowResult>{ShowResult::Finished});
    EXPECT_EQ(screen(), nullptr);
}

TEST_F(VideoScreenTest, WithoutItAVideoShowsNothing) {
    die_and_watch();
    EXPECT_EQ(screen(), nullptr);
    frames(kVideoFrames);
    EXPECT_EQ(event_count("HandleAdForHealth_FinishedOK_Level2"), 1);
}

}  // namespace
