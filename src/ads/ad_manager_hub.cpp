/*
 * Passes the game's ad requests on to one owned video-ads adapter, and answers false or does
 * nothing while there is none. awake registers the hub as the shared instance and then builds the
 * adapter through Initialize, so a request made earlier finds no adapter. Initialising again swaps
 * the adapter, but one whose video is still running is parked in retired_ so that its result can
 * still arrive.
 */
#include "ads/ad_manager_hub.h"

#include "ads/ad_manager_video_ads.h"
#include "ads/ad_settings.h"
#include "platform/engine/engine.h"
#include "platform/engine/ref.h"

namespace kivra {

namespace {
// A safe reference, so that a destroyed hub reads as none.
engine::Ref<AdManagerHub>& instance() {
    static engine::Ref<AdManagerHub> hub;
    return hub;
}
}  // namespace

AdManagerHub* AdManagerHub::Instance() {
    return instance().get();
}

AdManagerHub::AdManagerHub(const AdManagerHub& other)
    : engine::Component(other), androidKey(other.androidKey), iosKey(other.iosKey) {}

void AdManagerHub::awake() {
    instance() = engine::Ref<AdManagerHub>(this);
    if (game_object().parent() == nullptr) engine().dont_destroy_on_load(game_object());
    Initialize();
}

namespace {
// Null, or an adapter of another kind, counts as not showing.
bool showing(const std::unique_ptr<IAdManager>& adapter) {
    const auto* video = dynamic_cast<const AdManagerVideoAds*>(adapter.get());
    return video != nullptr && video->IsShowingRewardedAd();
}
}  // namespace

void AdManagerHub::Initialize() {
    // Parked adapters are freed here, at the next initialisation, not at the moment their video
    // ends.
    std::erase_if(retired_, [](const auto& old) { return !showing(old); });
    if (showing(adManager)) retired_.push_back(std::move(adManager));
    auto adapter = std::make_unique<AdManagerVideoAds>();
    adapter->androidGameId = CurrentAdSettings().android_game_id;
    adapter->iosGameId = CurrentAdSettings().ios_game_id;
    adapter->Initialize();
    // Stored only once initialised; the assignment frees an old adapter that was not parked.
    adManager = std::move(adapter);
}

bool AdManagerHub::IsVideoReady() const {
    return adManager != nullptr && adManager->IsVideoReady();
}

void AdManagerHub::ShowRewardedAd(IAdStatusCallback& objectToCallback) {
    if (adManager != nullptr) adManager->ShowRewardedAd(objectToCallback);
}

bool AdManagerHub::IsInterstitialReady() const {
    return adManager != nullptr && adManager->IsInterstitialReady();
}

void AdManagerHub::ShowInterstitial() {
    if (adManager != nullptr) adManager->ShowInterstitial();
}

bool AdManagerHub::IsBannerReady() const {
    return adManager != nullptr && adManager->IsBannerReady();
}

void AdManagerHub::ShowBanner() {
    if (adManager != nullptr) adManager->ShowBanner();
}

void AdManagerHub::HideBanner() {
    if (adManager != nullptr) adManager->HideBanner();
}

}  // namespace kivra
