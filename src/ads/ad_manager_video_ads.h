#pragma once

#include <string>
#include <string_view>

#include "ads/ad_manager_base.h"
#include "platform/adnetwork/ad_network.h"

namespace kivra {

// The adapter the hub uses: rewarded videos and interstitials from the video-ad network. It is a
// plain object owned by the hub, never attached to a scene object.
class AdManagerVideoAds : public AdManagerBase {
  public:
    // The placement that IsInterstitialReady checks, and the rewarded placement.
    static constexpr std::string_view noRewardedZoneId = "video";
    static constexpr std::string_view rewardedZoneId = "rewardedVideo";

    // The network's game identifiers, 7 decimal digits each; both start as the ad settings'.
    // Initialisation uses the Android one.
    std::string iosGameId;
    std::string androidGameId;

    AdManagerVideoAds();

    // Initialises the network client with androidGameId, test mode and per-placement loading
    // off and no listener, unless it is initialised already.
    void Initialize() override;
    bool IsInterstitialReady() const override;
    bool IsVideoReady() const override;
    // Remembers the requester first; then shows "rewardedVideo" if it is ready. When it is not,
    // nothing is shown and no call will come for this request.
    void ShowRewardedAd(IAdStatusCallback& objectToCallback) override;
    // Shows the network's default placement if it is ready; its result is not handled.
    void ShowInterstitial() override;
    bool IsBannerReady() const override { return false; }
    void ShowBanner() override {}
    void HideBanner() override {}

    // Finished rewards the latest requester; skipped and failed cancel. A result that reaches an
    // adapter already destroyed is dropped.
    void HandleShowAdsResult(engine::adnetwork::ShowResult result);

    // A rewarded video shown by this adapter has not given its result yet (true until the
    // requester has been called).
    bool IsShowingRewardedAd() const noexcept { return showing_ > 0; }

  private:
    int showing_ = 0;
};

}  // namespace kivra
