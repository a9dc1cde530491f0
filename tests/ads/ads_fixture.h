#pragma once

#include <string>

#include "ads/ad_settings.h"
#include "ads/i_ad_status_callback.h"
#include "platform/adnetwork/ad_network.h"
#include "platform/engine/engine.h"
#include "support/engine_fixture.h"

namespace ads_test {

// Frames of 1/60 s in the default load delay (2 s) and video length (5 s).
constexpr int kLoadFrames = 120;
constexpr int kVideoFrames = 300;

// What a requester has heard. Kept outside the requester, so that it can be read after the
// requester is gone.
struct Calls {
    int watched = 0;
    int failed = 0;
    bool operator==(const Calls&) const = default;
};

// A component that asks for rewarded videos, as the menus do.
class Requester : public engine::Component, public kivra::IAdStatusCallback {
  public:
    explicit Requester(Calls* calls) : calls_(calls) {}
    void OnVideoAdWatched() override { ++calls_->watched; }
    void OnVideoFailed() override { ++calls_->failed; }

  private:
    Calls* calls_;
};

// An adapter with its requester slot in view.
template <class Adapter>
class Exposed : public Adapter {
  public:
    using Adapter::objectToCallback;
};

// A fresh network attached to the test's engine, and the default ad settings.
class AdsTest : public testing_support::EngineTest {
  protected:
    AdsTest() {
        engine::adnetwork::AdNetwork::ResetForTests();
        kivra::InstallAdSettings(kivra::AdSettings{});
        engine::adnetwork::AdNetwork::Attach(*engine);
    }
    ~AdsTest() override { engine::adnetwork::AdNetwork::ResetForTests(); }

    Requester& requester(Calls& calls, const std::string& name = "Requester") {
        return make(name).add_component<Requester>(&calls);
    }
};

}  // namespace ads_test
