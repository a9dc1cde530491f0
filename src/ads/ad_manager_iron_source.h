#pragma once

#include <functional>
#include <string>

#include "ads/ad_manager_base.h"

namespace kivra {

// The adapter's application key, per platform.
struct PlatformAppKey {
    std::string androidKey;
    std::string iosKey;
};

// The second adapter, kept as a skeleton: its fields name its configuration, and its operations
// are inert (no video is ever ready, no requester is ever called).
class AdManagerIronSource : public AdManagerBase {
  public:
    PlatformAppKey appKey;
    bool testing = false;
    bool isInitialized = false;
    bool isBannerReady = false;  // the only field read, and nothing sets it
    bool isBannerNeededAsSoonAsItIsReady = false;
    bool autoReloadBannerAfterDismissed = true;
    bool isShowingFakeBanner = false;
    std::function<void()> OnRewardedNeeded;
    bool interstitialVideoAvaliable = false;

    void Initialize() override {}
    bool IsInterstitialReady() const override { return false; }
    bool IsVideoReady() const override { return false; }
    // Neither stores nor calls the requester.
    void ShowRewardedAd(IAdStatusCallback& requester) override;
    void ShowInterstitial() override {}
    bool IsBannerReady() const override { return isBannerReady; }
    void ShowBanner() override {}
    void HideBanner() override {}
    void DisplayBanner() {}

    // The screen's diagonal in inches, from its size in pixels and its dots per inch.
    static float GetDeviceInches(int width_px, int height_px, float dpi);
};

}  // namespace kivra
