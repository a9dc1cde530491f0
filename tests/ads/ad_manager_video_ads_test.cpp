/*
 * Drives the video ad adapter against the simulated ad network and checks what each requester
 * hears. Time passes only as the tests step frames: after Initialize the placements need
 * kLoadFrames to load, and a shown video needs kVideoFrames before its result comes back through
 * the adapter's requester slot. The network's state is static, so the base fixture resets it
 * around each test.
 */
#include "ads/ad_manager_video_ads.h"

#include <gtest/gtest.h>

#include <memory>

#include "ads_fixture.h"

namespace {

using ads_test::AdsTest;
using ads_test::Calls;
using ads_test::Exposed;
using ads_test::kLoadFrames;
using ads_test::kVideoFrames;
using engine::adnetwork::AdNetwork;
using engine::adnetwork::ShowResult;
using kivra::AdManagerVideoAds;

// The adapter is a member here, so it is built after the base constructor has installed the
// default settings, from which it takes its game ids.
class VideoAdsTest : public AdsTest {
  protected:
    // An initialised adapter whose placements have loaded.
    void start_ready() {
        adapter.Initialize();
        frames(kLoadFrames);
        ASSERT_TRUE(adapter.IsVideoReady());
    }

    Exposed<AdManagerVideoAds> adapter;
};

TEST_F(VideoAdsTest, EachResultReachesTheRequesterOnce) {
    struct Case {
        ShowResult result;
        Calls expected;
    };
    const Case cases[] = {{ShowResult::Finished, {1, 0}},
                          {ShowResult::Skipped, {0, 1}},
                          {ShowResult::Failed, {0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.result));
        // The network outlives a loop pass, so each case resets it, attaches the engine again and
        // initialises the same adapter anew.
        AdNetwork::ResetForTests();
        AdNetwork::Attach(*engine);
        start_ready();
        Calls calls;
        AdNetwork::SetNextResult(c.result);
        adapter.ShowRewardedAd(requester(calls));
        frames(kVideoFrames - 1);
        EXPECT_EQ(calls, Calls{});
        // The first of these 841 frames ends the video; the other 840 leave room for two more
        // loads and videos, in which a repeated report would raise a count to 2.
        frames(1 + 2 * (kLoadFrames + kVideoFrames));
        EXPECT_EQ(calls, c.expected);
    }
}

TEST_F(VideoAdsTest, ARequestWhileNotReadyShowsNothingButIsRemembered) {
    adapter.Initialize();
    EXPECT_EQ(adapter.objectToCallback.get(), nullptr);
    Calls calls;
    auto& asker = requester(calls);
    // The slot is filled before readiness matters. The 720 frames below would let a queued request
    // load and play, so a count of 0 shows that it is not retried.
    adapter.ShowRewardedAd(asker);
    EXPECT_EQ(adapter.objectToCallback.get(), &asker);
    frames(kLoadFrames + 2 * kVideoFrames);
    EXPECT_EQ(AdNetwork::VideosShown(), 0);
    EXPECT_EQ(calls, Calls{});
}

TEST_F(VideoAdsTest, OnlyTheLatestRequesterHearsTheResult) {
    start_ready();
    Calls first, second;
    adapter.ShowRewardedAd(requester(first, "First"));
    // This call replaces the slot while the first video still runs, so that video's result goes to
    // the second requester.
    adapter.ShowRewardedAd(requester(second, "Second"));  // not ready: nothing more is shown
    frames(kVideoFrames);
    EXPECT_EQ(AdNetwork::VideosShown(), 1);
    EXPECT_EQ(first, Calls{});
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(second, (Calls{1, 0}));
}

TEST_F(VideoAdsTest, ADestroyedRequesterIsNotCalled) {
    start_ready();
    Calls calls;
    auto& asker = requester(calls);
    adapter.ShowRewardedAd(asker);
    // The slot reads as null once the component's object is destroyed, which is how the result
    // finds nobody to call.
    engine->destroy(asker.game_object());
    frames(kVideoFrames);
    EXPECT_EQ(calls, Calls{});
    EXPECT_EQ(adapter.objectToCallback.get(), nullptr);
}

TEST_F(VideoAdsTest, AResultForAnAdapterThatIsGoneIsDropped) {
    auto gone = std::make_unique<AdManagerVideoAds>();
    gone->Initialize();
    frames(kLoadFrames);
    Calls calls;
    gone->ShowRewardedAd(requester(calls));
    gone.reset();
    frames(kVideoFrames);
    EXPECT_EQ(AdNetwork::VideosShown(), 1);
    EXPECT_EQ(calls, Calls{});
}

TEST_F(VideoAdsTest, InterstitialsUseTheVideoPlacement) {
    start_ready();
    // Shown past the adapter, this occupies "video" alone; the rewarded placement stays ready.
    AdNetwork::Show("video", [](ShowResult) {});
    EXPECT_FALSE(adapter.IsInterstitialReady());
    EXPECT_TRUE(adapter.IsVideoReady());
    adapter.ShowInterstitial();  // "video" is showing: nothing
    EXPECT_EQ(AdNetwork::VideosShown(), 1);

    frames(kVideoFrames + kLoadFrames);
    ASSERT_TRUE(adapter.IsInterstitialReady());
    adapter.ShowInterstitial();
    EXPECT_EQ(AdNetwork::VideosShown(), 2);
    EXPECT_FALSE(adapter.IsInterstitialReady());
    EXPECT_TRUE(adapter.IsVideoReady());
    EXPECT_FALSE(adapter.IsBannerReady());
}

TEST_F(VideoAdsTest, InitialisesTheNetworkOnceWithTheAndroidIdentifier) {
    kivra::AdSettings settings;
    settings.android_game_id = "7000001";
    settings.ios_game_id = "7000002";
    kivra::InstallAdSettings(settings);
    AdManagerVideoAds first;
    EXPECT_EQ(first.androidGameId, "7000001");
    EXPECT_EQ(first.iosGameId, "7000002");
    first.Initialize();
    EXPECT_EQ(AdNetwork::GameId(), "7000001");

    AdManagerVideoAds second;
    // The network keeps the identifier of its first initialisation, so this later one changes
    // nothing.
    second.androidGameId = "7000003";
    second.Initialize();
    EXPECT_EQ(AdNetwork::GameId(), "7000001");
}

}  // namespace
