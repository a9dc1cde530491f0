#include "ads/ad_manager_video_ads.h"

#include "ads/ad_settings.h"
#include "platform/engine/ref.h"

namespace kivra {

using engine::adnetwork::AdNetwork;
using engine::adnetwork::ShowResult;

AdManagerVideoAds::AdManagerVideoAds()
    : iosGameId(CurrentAdSettings().ios_game_id),
      androidGameId(CurrentAdSettings().android_game_id) {}

void AdManagerVideoAds::Initialize() {
    if (!AdNetwork::IsInitialized()) AdNetwork::Initialize(androidGameId, false, false);
}

bool AdManagerVideoAds::IsInterstitialReady() const {
    return AdNetwork::IsReady(std::string(noRewardedZoneId));
}

bool AdManagerVideoAds::IsVideoReady() const {
    return AdNetwork::IsReady(std::string(rewardedZoneId));
}

void AdManagerVideoAds::ShowRewardedAd(IAdStatusCallback& requester) {
    objectToCallback = AdRequester(requester);
    const std::string placement(rewardedZoneId);
    if (!AdNetwork::IsReady(placement)) return;
    // The hub keeps an adapter whose video is showing until the result has been handled (see
    // AdManagerHub::Initialize); an adapter freed by another owner drops it through the safe
    // reference instead of reaching freed memory.
    ++showing_;
    AdNetwork::Show(placement, [self = engine::Ref<AdManagerVideoAds>(this)](ShowResult result) {
        if (AdManagerVideoAds* adapter = self.get()) {
            adapter->HandleShowAdsResult(result);
            // The requester may have freed the adapter in its callback.
            if (AdManagerVideoAds* still = self.get()) --still->showing_;
        }
    });
}

void AdManagerVideoAds::ShowInterstitial() {
    if (AdNetwork::IsReady()) AdNetwork::Show([](ShowResult) {});
}

void AdManagerVideoAds::HandleShowAdsResult(ShowResult result) {
    switch (result) {
        case ShowResult::Finished:
            RewardUser();
            break;
        case ShowResult::Skipped:
        case ShowResult::Failed:
            VideoCancelled();
            break;
    }
}

}  // namespace kivra
