#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ads/i_ad_manager.h"
#include "ads/i_ad_status_callback.h"
#include "platform/engine/object.h"

namespace kivra {

// The one way into advertising: a scene-spanning object that owns one adapter and forwards every
// request to it. It must be created in a scene loaded before any menu or level that offers a
// video.
class AdManagerHub : public engine::Component, public IAdManager {
  public:
    // The hub created last, or null if none was created or it has been destroyed.
    static AdManagerHub* Instance();

    // The adapter this hub created and owns.
    std::unique_ptr<IAdManager> adManager;
    // Per-platform keys configured on the scene object; the hub does not read them.
    std::string androidKey;
    std::string iosKey;

    AdManagerHub() = default;
    // A copy keeps the keys and makes its own adapter when it is created.
    AdManagerHub(const AdManagerHub& other);

    // Becomes Instance (a hub made later takes over; the earlier one stays), keeps its object
    // (when top level) across scene loads and initialises.
    void awake() override;

    // Creates a new video-ads adapter with the ad settings' game identifiers, initialises it
    // (the network itself only once per process) and keeps it, replacing the previous one. A
    // replaced adapter whose video is still showing is kept until that video's result has reached
    // its requester.
    void Initialize() override;
    // Forwarded to the adapter.
    bool IsVideoReady() const override;
    void ShowRewardedAd(IAdStatusCallback& objectToCallback) override;
    bool IsInterstitialReady() const override;
    void ShowInterstitial() override;
    bool IsBannerReady() const override;
    void ShowBanner() override;
    void HideBanner() override;

  private:
    // Replaced adapters whose videos had not ended when they were replaced.
    std::vector<std::unique_ptr<IAdManager>> retired_;
};

}  // namespace kivra
