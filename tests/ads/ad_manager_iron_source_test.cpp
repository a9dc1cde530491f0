/*
 * Checks that the IronSource adapter reports nothing ready and shows nothing, and that the device
 * size is the screen diagonal in inches.
 */
#include "ads/ad_manager_iron_source.h"

#include <gtest/gtest.h>

#include "ads_fixture.h"

namespace {

using ads_test::AdsTest;
using ads_test::Calls;
using ads_test::Exposed;
using engine::adnetwork::AdNetwork;
using kivra::AdManagerIronSource;

TEST_F(AdsTest, TheIronSourceAdapterIsInert) {
    AdNetwork::Initialize("1234567", false, false);
    // With the network forced ready, the false answers below can come only from the adapter.
    AdNetwork::ForceReady(true);
    Exposed<AdManagerIronSource> adapter;
    adapter.Initialize();
    EXPECT_FALSE(adapter.IsVideoReady());
    EXPECT_FALSE(adapter.IsInterstitialReady());
    EXPECT_FALSE(adapter.IsBannerReady());

    Calls calls;
    adapter.ShowRewardedAd(requester(calls));
    adapter.ShowInterstitial();
    frames(ads_test::kLoadFrames + ads_test::kVideoFrames);
    EXPECT_EQ(calls, Calls{});
    EXPECT_EQ(adapter.objectToCallback.get(), nullptr);
    EXPECT_EQ(AdNetwork::VideosShown(), 0);
}

TEST(IronSourceDeviceInches, IsTheScreenDiagonal) {
    // The diagonal is sqrt(1080² + 1920²), about 2202.9 pixels; divided by 480 per inch it gives
    // 4.589. The next case is a 3-4-5 triangle: 500 / 100 = 5.
    EXPECT_NEAR(AdManagerIronSource::GetDeviceInches(1080, 1920, 480.0f), 4.589f, 0.001f);
    EXPECT_NEAR(AdManagerIronSource::GetDeviceInches(300, 400, 100.0f), 5.0f, 1e-6f);
}

}  // namespace
