/*
 * Tests the hub that owns the current ad adapter and forwards the game's ad calls to it. They run
 * against the engine's simulated ad network, where time passes only through frames(): kLoadFrames
 * until a video is ready, kVideoFrames until one has ended. Between them they cover start-up and
 * forwarding, replacing the adapter while a video plays, a second hub, and survival of a scene
 * load.
 */
#include "ads/ad_manager_hub.h"

#include <gtest/gtest.h>

#include "ads/ad_manager_video_ads.h"
#include "ads/iron_source_initializer.h"
#include "ads_fixture.h"

namespace {

using ads_test::AdsTest;
using ads_test::Calls;
using ads_test::kLoadFrames;
using ads_test::kVideoFrames;
using engine::adnetwork::AdNetwork;
using engine::adnetwork::ShowResult;
using kivra::AdManagerHub;
using kivra::AdManagerVideoAds;

class HubTest : public AdsTest {
  protected:
    AdManagerHub& hub(const std::string& name = "AdHub") {
        return make(name).add_component<AdManagerHub>();
    }
    // Gives null when the hub holds another kind of adapter, so tests assert on the result before
    // they read its ids.
    static AdManagerVideoAds* adapter_of(const AdManagerHub& h) {
        return dynamic_cast<AdManagerVideoAds*>(h.adManager.get());
    }
};

TEST_F(HubTest, CreationStartsTheNetworkThroughAVideoAdsAdapterAndForwards) {
    kivra::AdSettings settings;
    settings.android_game_id = "7000001";
    settings.ios_game_id = "7000002";
    // Settings go in before the hub exists, because creating the component already starts the
    // network with them.
    kivra::InstallAdSettings(settings);
    EXPECT_EQ(AdManagerHub::Instance(), nullptr);

    AdManagerHub& h = hub();
    EXPECT_EQ(AdManagerHub::Instance(), &h);
    EXPECT_TRUE(AdNetwork::IsInitialized());
    EXPECT_EQ(AdNetwork::GameId(), "7000001");
    ASSERT_NE(adapter_of(h), nullptr);
    EXPECT_EQ(adapter_of(h)->androidGameId, "7000001");
    EXPECT_EQ(adapter_of(h)->iosGameId, "7000002");

    EXPECT_FALSE(h.IsVideoReady());
    frames(kLoadFrames);
    EXPECT_TRUE(h.IsVideoReady());
    EXPECT_TRUE(h.IsInterstitialReady());
    EXPECT_FALSE(h.IsBannerReady());

    Calls calls;
    AdNetwork::SetNextResult(ShowResult::Skipped);
    h.ShowRewardedAd(requester(calls));
    // The video that is showing uses up the ready one, so readiness drops as soon as the request
    // is forwarded.
    EXPECT_FALSE(h.IsVideoReady());
    h.ShowInterstitial();
    EXPECT_EQ(AdNetwork::VideosShown(), 2);
    frames(kVideoFrames);
    // Calls holds finished results first and failed ones second: the skipped video counts as one
    // failure, and the interstitial adds nothing.
    EXPECT_EQ(calls, (Calls{0, 1}));
}

TEST_F(HubTest, ASecondInitializeMakesANewAdapterButLeavesTheNetwork) {
    AdManagerHub& h = hub();
    frames(kLoadFrames);
    Calls calls;
    h.ShowRewardedAd(requester(calls));  // still showing when the adapter is replaced
    const auto* first = h.adManager.get();

    kivra::AdSettings settings;
    settings.android_game_id = "7000009";
    kivra::InstallAdSettings(settings);
    h.Initialize();
    ASSERT_NE(adapter_of(h), nullptr);
    EXPECT_NE(h.adManager.get(), first);
    EXPECT_EQ(adapter_of(h)->androidGameId, "7000009");
    // The new id reaches the adapter, but the network keeps the default id it was first started
    // with.
    EXPECT_EQ(AdNetwork::GameId(), kivra::AdSettings{}.android_game_id);
    EXPECT_TRUE(h.IsInterstitialReady());  // the network did not start loading again

    // The replaced adapter lives on until its video has given its one result.
    frames(kVideoFrames);
    EXPECT_EQ(calls, (Calls{1, 0}));
    // Replacing the adapter again after its video has ended must not deliver that result a second
    // time.
    h.Initialize();
    frames(kVideoFrames);
    EXPECT_EQ(calls, (Calls{1, 0}));
}

TEST_F(HubTest, ALaterHubTakesOverAndTheEarlierOneStays) {
    AdManagerHub& first = hub("FirstHub");
    AdManagerHub& second = hub("SecondHub");
    EXPECT_EQ(AdManagerHub::Instance(), &second);
    // Lets a frame pass, so that a removal put off to the frame's end would show up in the checks
    // below.
    frames(1);
    EXPECT_TRUE(first.alive());
    EXPECT_EQ(engine->find("FirstHub"), &first.game_object());

    engine->destroy(second.game_object());
    // The instance does not fall back to the first hub, although that one is still alive.
    EXPECT_EQ(AdManagerHub::Instance(), nullptr);
}

TEST_F(HubTest, TheHubAndTheInitializerSurviveASceneLoad) {
    engine::BuildList list;
    // BootOnly is the control: it must vanish with the scene, which shows that the load really
    // clears ordinary objects while the hub and the initializer stay.
    list.add("Boot", [](engine::SceneBuild& b) {
        b.step([] {
            auto& e = engine::Engine::get();
            e.create_object("AdHub").add_component<AdManagerHub>();
            e.create_object("AdInit").add_component<kivra::IronSourceInitializer>();
            e.create_object("BootOnly");
        });
    });
    list.add("Menu", [](engine::SceneBuild& b) {
        b.step([] { engine::Engine::get().create_object("MenuOnly"); });
    });
    engine->set_build_list(std::move(list));
    engine->load_scene("Boot");
    frames(1);
    AdManagerHub* h = AdManagerHub::Instance();
    ASSERT_NE(h, nullptr);

    engine->load_scene("Menu");
    frames(kLoadFrames);
    EXPECT_EQ(engine->active_scene_name(), "Menu");
    EXPECT_EQ(engine->find("BootOnly"), nullptr);
    EXPECT_NE(engine->find("AdInit"), nullptr);
    EXPECT_EQ(engine->find("AdHub"), &h->game_object());
    EXPECT_EQ(AdManagerHub::Instance(), h);
    // The network went on loading across the scene change, and the surviving hub still reports it.
    EXPECT_TRUE(h->IsVideoReady());
}

}  // namespace
