#pragma once

#include "ads/i_advertising.h"

namespace kivra {

// One advertising network behind the hub: rewarded videos, interstitials and banners.
class IAdManager : public IAdvertising {
  public:
    virtual void Initialize() = 0;
    virtual bool IsInterstitialReady() const = 0;
    virtual void ShowInterstitial() = 0;
    virtual bool IsBannerReady() const = 0;
    virtual void ShowBanner() = 0;
    virtual void HideBanner() = 0;
};

}  // namespace kivra
