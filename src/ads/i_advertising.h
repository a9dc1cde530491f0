#pragma once

#include "ads/i_ad_status_callback.h"

namespace kivra {

// Rewarded videos, as the game's menus and the death menu use them.
class IAdvertising {
  public:
    virtual ~IAdvertising() = default;

    // Offer a rewarded video only while this is true.
    virtual bool IsVideoReady() const = 0;
    // Shows a rewarded video; `objectToCallback` hears how it closed. When no video was ready,
    // nothing is shown and no call comes.
    virtual void ShowRewardedAd(IAdStatusCallback& objectToCallback) = 0;
};

}  // namespace kivra
