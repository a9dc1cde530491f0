/*
 * Drives the simulated ad client frame by frame and checks when placements become ready, when
 * videos end and which result they report. Initializing starts the loads, a ready placement can be
 * shown, its video ends by itself or by a skip, and then the placement loads again. Time comes
 * from the frames of the attached engine, in real time, so several tests repeat their checks at
 * time scale 0. The client's state is static and outlives a test, which is why the fixture resets
 * it before and after.
 */
#include "platform/adnetwork/ad_network.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace {

using engine::adnetwork::AdNetwork;
using engine::adnetwork::NetworkSettings;
using engine::adnetwork::ShowResult;
using testing_support::EngineTest;

// Frames of 1/60 s in the default load delay (2 s) and video length (5 s).
constexpr int kLoadFrames = 120;
constexpr int kVideoFrames = 300;

const std::string kRewarded = "rewardedVideo";

class AdNetworkTest : public EngineTest {
  protected:
    // Starts from a reset client, since its static state could still hold what an earlier test
    // left behind.
    AdNetworkTest() { restart(); }
    // Runs while the results and the engine still exist, because the callbacks given to the client
    // point into this fixture.
    ~AdNetworkTest() override { AdNetwork::ResetForTests(); }

    // A fresh, attached, initialised client.
    void restart(const NetworkSettings& settings = {}) {
        // The order matters: the reset clears the previous settings and videos, and the new
        // settings must be in place before Initialize() starts the first load with them.
        AdNetwork::ResetForTests();
        AdNetwork::Configure(settings);
        AdNetwork::Attach(*engine);
        AdNetwork::Initialize("1234567", false, false);
    }
    // Shows the placement, recording its results.
    void show(const std::string& placement = kRewarded) {
        AdNetwork::Show(placement, [this](ShowResult r) { results.push_back(r); });
    }

    // In the order of delivery. restart() does not empty it, so tests that loop over cases clear
    // it themselves.
    std::vector<ShowResult> results;
};

TEST_F(AdNetworkTest, PlacementsLoadAfterTheLoadDelayOfRealTimeAlsoAtTimeScaleZero) {
    for (double scale : {1.0, 0.0}) {
        SCOPED_TRACE(scale);
        engine->set_time_scale(scale);
        restart();
        // One frame short of the delay: 119 frames are about 1.98 s, and the 120th completes the 2
        // s.
        frames(kLoadFrames - 1);
        EXPECT_FALSE(AdNetwork::IsReady(kRewarded));
        EXPECT_FALSE(AdNetwork::IsReady());
        frames(1);
        EXPECT_TRUE(AdNetwork::IsReady(kRewarded));
        EXPECT_TRUE(AdNetwork::IsReady());
        EXPECT_TRUE(AdNetwork::IsReady("anyOtherPlacement"));
    }
}

TEST_F(AdNetworkTest, ShowWhileNotReadyDoesNothing) {
    show();  // still loading
    // Long enough for a load and two whole videos, so a request that had been queued instead of
    // dropped would show up here.
    frames(kLoadFrames + 2 * kVideoFrames);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(AdNetwork::VideosShown(), 0);
    EXPECT_TRUE(AdNetwork::IsReady(kRewarded));

    AdNetwork::ResetForTests();  // not initialised: never ready, nothing shown
    AdNetwork::Attach(*engine);
    frames(kLoadFrames);
    EXPECT_FALSE(AdNetwork::IsReady(kRewarded));
    show();
    frames(kVideoFrames);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(AdNetwork::VideosShown(), 0);
}

TEST_F(AdNetworkTest, AShownVideoReportsOnceAfterItsLengthThenItsPlacementLoadsAgain) {
    for (double scale : {1.0, 0.0}) {
        SCOPED_TRACE(scale);
        engine->set_time_scale(scale);
        restart();
        results.clear();
        frames(kLoadFrames);
        show();
        EXPECT_EQ(AdNetwork::VideosShown(), 1);
        EXPECT_FALSE(AdNetwork::IsReady(kRewarded));
        EXPECT_TRUE(AdNetwork::IsReady("video"));  // placements are independent
        // The result is due with frame 300 of the video, not before, and the next load delay is
        // counted from that end: 119 frames are too few, 120 are enough.
        frames(kVideoFrames - 1);
        EXPECT_TRUE(results.empty());
        frames(1);
        EXPECT_EQ(results, std::vector<ShowResult>{ShowResult::Finished});
        frames(kLoadFrames - 1);
        EXPECT_FALSE(AdNetwork::IsReady(kRewarded));
        frames(1);
        EXPECT_TRUE(AdNetwork::IsReady(kRewarded));
        // Further frames must not deliver the result of the same video again.
        frames(2 * kVideoFrames);
        EXPECT_EQ(results.size(), 1u);
    }
}

TEST_F(AdNetworkTest, ASecondShowOnAShowingPlacementIsIgnored) {
    AdNetwork::ForceReady(true);
    show();
    show();
    frames(kVideoFrames + kLoadFrames);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(AdNetwork::VideosShown(), 1);
}

TEST_F(AdNetworkTest, ForcedReadinessOverridesTheSimulationUntilGivenBack) {
    AdNetwork::ForceReady(true);
    EXPECT_TRUE(AdNetwork::IsReady(kRewarded));  // before any load
    show();
    // Forcing skips the load but does not free a placement whose video is still running.
    EXPECT_FALSE(AdNetwork::IsReady(kRewarded));  // its video is showing
    frames(kVideoFrames);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_TRUE(AdNetwork::IsReady(kRewarded));

    AdNetwork::ForceReady(false);
    // Being forced to "not ready" only hides the state. The reload after the video goes on
    // underneath and is over within these 240 frames, so giving the control back shows the
    // placement ready at once.
    frames(2 * kLoadFrames);
    EXPECT_FALSE(AdNetwork::IsReady(kRewarded));
    EXPECT_FALSE(AdNetwork::IsReady("video"));
    show();
    frames(kVideoFrames);
    EXPECT_EQ(results.size(), 1u);

    AdNetwork::ForceReady(std::nullopt);
    EXPECT_TRUE(AdNetwork::IsReady(kRewarded));  // it has reloaded meanwhile
}

TEST_F(AdNetworkTest, TheNextResultIsReportedOnceThenVideosFinishAgain) {
    // The empty case sets no result and so covers the default, Finished; the trace shows it as -1.
    const std::optional<ShowResult> cases[] = {std::nullopt, ShowResult::Finished,
                                               ShowResult::Skipped, ShowResult::Failed};
    for (const auto& next : cases) {
        SCOPED_TRACE(next ? static_cast<int>(*next) : -1);
        restart();
        results.clear();
        AdNetwork::ForceReady(true);
        if (next) AdNetwork::SetNextResult(*next);
        show();
        frames(kVideoFrames);
        show();
        frames(kVideoFrames);
        // The set result applies to the first video only; the second finishes normally.
        EXPECT_EQ(results, (std::vector<ShowResult>{next.value_or(ShowResult::Finished),
                                                    ShowResult::Finished}));
    }
}

TEST_F(AdNetworkTest, TheNextResultMaySetWhileTheVideoPlays) {
    AdNetwork::ForceReady(true);
    show();
    frames(10);
    // The result is looked up when the video ends, not when it is shown, so setting it after ten
    // frames still counts.
    AdNetwork::SetNextResult(ShowResult::Skipped);
    frames(kVideoFrames);
    EXPECT_EQ(results, std::vector<ShowResult>{ShowResult::Skipped});
}

// Frames of 1/60 s before a video may be skipped (the default 2 s).
constexpr int kSkipFrames = 120;

TEST_F(AdNetworkTest, TheShowingVideoTellsItsSecondsLeftAndShownInRealTime) {
    for (double scale : {1.0, 0.0}) {
        SCOPED_TRACE(scale);
        engine->set_time_scale(scale);
        restart();
        AdNetwork::ForceReady(true);
        EXPECT_FALSE(AdNetwork::IsShowing());
        EXPECT_EQ(AdNetwork::SecondsLeft(), std::nullopt);
        EXPECT_EQ(AdNetwork::SecondsShown(), std::nullopt);
        show();
        EXPECT_TRUE(AdNetwork::IsShowing());
        EXPECT_DOUBLE_EQ(*AdNetwork::SecondsLeft(), 5.0);
        frames(90);
        // 90 frames are 1.5 s of the 5 s video. The tolerance covers the rounding error of adding
        // up 1/60 s steps.
        EXPECT_NEAR(*AdNetwork::SecondsLeft(), 3.5, 1e-6);
        EXPECT_NEAR(*AdNetwork::SecondsShown(), 1.5, 1e-6);
        frames(kVideoFrames - 90);
        EXPECT_FALSE(AdNetwork::IsShowing());
        // Without a video there is no number at all, so callers must check before they dereference
        // it.
        EXPECT_EQ(AdNetwork::SecondsLeft(), std::nullopt);
    }
}

TEST_F(AdNetworkTest, SkipEndsTheVideoWithSkippedAtTheNextFrameOnceItIsSkippable) {
    struct Case {
        const char* name;
        int frames_before_skip;
        bool skipped;
    };
    // The limits lie around frame 120, where the 2 s are reached. After 299 frames the video would
    // finish by itself with the next one, and an accepted skip must still win over that.
    const Case cases[] = {
        {"at once", 0, false},
        {"just before the skippable time", kSkipFrames - 1, false},
        {"at the skippable time", kSkipFrames, true},
        {"in the last frame", kVideoFrames - 1, true},
    };
    for (double scale : {1.0, 0.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at time scale " + std::to_string(scale));
            engine->set_time_scale(scale);
            restart();
            results.clear();
            AdNetwork::ForceReady(true);
            show();
            frames(c.frames_before_skip);
            EXPECT_EQ(AdNetwork::CanSkip(), c.skipped);
            EXPECT_EQ(AdNetwork::Skip(), c.skipped);
            EXPECT_FALSE(AdNetwork::Skip());  // pending or refused: never a second one
            EXPECT_TRUE(results.empty());     // delivered from the next frame
            frames(1);
            if (c.skipped) {
                EXPECT_EQ(results, std::vector<ShowResult>{ShowResult::Skipped});
                EXPECT_FALSE(AdNetwork::IsShowing());
            }
            // Covers the rest of the video and more: a refused skip leads to a normal Finished,
            // and an accepted one gets no second result.
            frames(2 * kVideoFrames);
            EXPECT_EQ(results, std::vector<ShowResult>{c.skipped ? ShowResult::Skipped
                                                                 : ShowResult::Finished});
        }
    }
}

TEST_F(AdNetworkTest, ASkipAfterTheVideoEndedOrWithNoneShowingDoesNothing) {
    AdNetwork::ForceReady(true);
    EXPECT_FALSE(AdNetwork::Skip());
    show();
    frames(kVideoFrames);
    ASSERT_EQ(results, std::vector<ShowResult>{ShowResult::Finished});
    EXPECT_FALSE(AdNetwork::CanSkip());
    EXPECT_FALSE(AdNetwork::Skip());
    // A refused skip must not stay pending and add a result later.
    frames(kVideoFrames);
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(AdNetworkTest, ASkippedVideoLeavesTheForcedResultForTheNextAndReloadsFromTheSkip) {
    restart();
    frames(kLoadFrames);
    AdNetwork::SetNextResult(ShowResult::Failed);
    show();
    frames(kSkipFrames);
    ASSERT_TRUE(AdNetwork::Skip());  // the video ends here, its result comes next frame
    frames(kLoadFrames - 1);
    // The skip reports Skipped and leaves the Failed set above unused; it goes to the next video,
    // which runs to its end.
    EXPECT_EQ(results, std::vector<ShowResult>{ShowResult::Skipped});
    // The reload is counted from the Skip() call, not from the delivery one frame later, so after
    // 119 frames it is one frame short.
    EXPECT_FALSE(AdNetwork::IsReady(kRewarded));
    frames(1);
    ASSERT_TRUE(AdNetwork::IsReady(kRewarded));  // a load delay after the skip
    show();
    frames(kVideoFrames);
    EXPECT_EQ(results, (std::vector<ShowResult>{ShowResult::Skipped, ShowResult::Failed}));
}

TEST_F(AdNetworkTest, SkipEndsEveryShowingVideoEachWithOneResult) {
    AdNetwork::ForceReady(true);
    show("video");
    frames(30);
    show(kRewarded);
    frames(kSkipFrames - 1);
    // The first video has run 149 frames and could be skipped alone, but the second has run only
    // 119. The seconds left are also those of the later one: 181 frames, about 3.02 s, against 151
    // for the first.
    EXPECT_FALSE(AdNetwork::CanSkip());  // the later one is not skippable yet
    EXPECT_NEAR(*AdNetwork::SecondsLeft(), (kVideoFrames - kSkipFrames + 1) / 60.0, 1e-6);
    frames(1);
    ASSERT_TRUE(AdNetwork::Skip());
    frames(kVideoFrames);
    // One skip call ends both videos, and each reports its own result.
    EXPECT_EQ(results, (std::vector<ShowResult>{ShowResult::Skipped, ShowResult::Skipped}));
}

TEST_F(AdNetworkTest, TheSkippableTimeIsASettingCheckedLikeTheOthers) {
    EXPECT_THROW(AdNetwork::Configure(NetworkSettings{.skippable_after = -1.0}),
                 std::invalid_argument);
    // With 0 s a video can be skipped in the very frame it is shown.
    restart(NetworkSettings{.skippable_after = 0.0});
    AdNetwork::ForceReady(true);
    show();
    EXPECT_TRUE(AdNetwork::Skip());
    restart(NetworkSettings{.video_length = 1.0, .skippable_after = 3.0});
    AdNetwork::ForceReady(true);
    show();
    // A 1 s video ends with frame 60, long before its 3 s limit, so even in its last frame it
    // cannot be skipped.
    frames(59);
    EXPECT_FALSE(AdNetwork::Skip());  // shorter than its skippable time
}

TEST_F(AdNetworkTest, FailedLoadsAreRetriedAfterAnotherLoadDelay) {
    restart(NetworkSettings{.fail_share = 1.0});
    // Enough frames for 30 load attempts, all of which fail with a share of 1.
    frames(30 * kLoadFrames);
    EXPECT_FALSE(AdNetwork::IsReady(kRewarded));

    // Half the loads fail: the placement becomes ready at the end of some load attempt, at the
    // same frame for the same seed.
    auto ready_frame = [this](std::uint32_t seed) {
        restart(NetworkSettings{.fail_share = 0.5, .seed = seed});
        // Gives up after 100 attempts and returns -1, so a placement that never loads fails the
        // test instead of hanging it.
        for (int frame = 1; frame <= 100 * kLoadFrames; ++frame) {
            frames(1);
            if (AdNetwork::IsReady(kRewarded)) return frame;
        }
        return -1;
    };
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        int frame = ready_frame(seed);
        ASSERT_GT(frame, 0);
        // A retry waits a full load delay, so readiness can come only at a multiple of 120:
        // success at the third attempt means frame 360.
        EXPECT_EQ(frame % kLoadFrames, 0);
        EXPECT_EQ(ready_frame(seed), frame);
    }
}

TEST_F(AdNetworkTest, InitializeTwiceInitialisesOnce) {
    AdNetwork::ResetForTests();
    AdNetwork::Attach(*engine);
    int heard = 0;
    // The amounts tell the callbacks apart: 1 for success, 100 for failure and 1000 for the second
    // call's callback. A total of exactly 1 means the first was called once, with success, and the
    // second not at all.
    AdNetwork::Initialize("1111111", false, false, [&heard](bool ok) { heard += ok ? 1 : 100; });
    frames(kLoadFrames / 2);
    AdNetwork::Initialize("2222222", true, true, [&heard](bool) { heard += 1000; });
    frames(kLoadFrames / 2);
    EXPECT_TRUE(AdNetwork::IsReady(kRewarded));  // the first load was not restarted
    EXPECT_EQ(AdNetwork::GameId(), "1111111");
    EXPECT_EQ(heard, 1);
}

TEST_F(AdNetworkTest, TimeStandsStillUntilAttachedAndFollowsANewEngine) {
    AdNetwork::ResetForTests();
    AdNetwork::Initialize("1234567", false, false);
    // Twice the load delay passes here, but without an attached engine the client sees none of it.
    frames(2 * kLoadFrames);
    EXPECT_FALSE(AdNetwork::IsReady(kRewarded));
    AdNetwork::Attach(*engine);
    AdNetwork::Attach(*engine);  // once is enough
    frames(kLoadFrames);
    EXPECT_TRUE(AdNetwork::IsReady(kRewarded));

    // A video in progress when its engine goes ends on the next engine the client is attached to.
    show();
    frames(kVideoFrames / 2);
    // The old engine is destroyed before the new one is made; a plain assignment would have both
    // alive for a moment.
    engine.reset();
    engine = std::make_unique<engine::Engine>();
    AdNetwork::Attach(*engine);
    // 150 frames on the old engine and 150 on the new make up the full 300, so the progress is
    // kept in the client and not lost with the engine.
    frames(kVideoFrames / 2);
    EXPECT_EQ(results.size(), 1u);
}

}  // namespace
