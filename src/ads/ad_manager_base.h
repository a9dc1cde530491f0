#pragma once

#include "ads/i_ad_manager.h"
#include "ads/i_ad_status_callback.h"
#include "platform/engine/object.h"
#include "platform/engine/ref.h"

namespace kivra {

// How an adapter keeps the requester of its latest rewarded video. A requester may be destroyed
// before its video ends (a menu left, a scene changed): when the requester is a component, a
// safe reference is kept beside the interface and a destroyed requester reads as none, so it is
// never called. A requester that is not a component must outlive its video.
class AdRequester {
  public:
    AdRequester() = default;
    explicit AdRequester(IAdStatusCallback& requester);

    // The requester, or null when none was set or it has been destroyed.
    IAdStatusCallback* get() const noexcept;

  private:
    IAdStatusCallback* callback_ = nullptr;
    engine::Ref<engine::Component> component_;  // set when the requester is a component
    bool is_component_ = false;
};

// Base of the adapters: one advertising network wrapped behind IAdManager.
class AdManagerBase : public engine::Component, public IAdManager {
  public:
    void Initialize() override = 0;
    bool IsInterstitialReady() const override = 0;
    bool IsVideoReady() const override = 0;
    void ShowRewardedAd(IAdStatusCallback& objectToCallback) override = 0;
    void ShowInterstitial() override = 0;
    bool IsBannerReady() const override = 0;
    void ShowBanner() override = 0;
    void HideBanner() override = 0;

  protected:
    // The requester of the most recent rewarded video; empty until an adapter stores one, and
    // never cleared.
    AdRequester objectToCallback;

    // The requester, if any, hears OnVideoAdWatched. The slot is kept.
    void RewardUser();
    // The requester, if any, hears OnVideoFailed. The slot is kept.
    void VideoCancelled();
};

}  // namespace kivra
