#pragma once

namespace kivra {

// The requester of a rewarded video. A shown video gives exactly one of the two calls when it
// closes; a request made while no video was ready gives none.
class IAdStatusCallback {
  public:
    virtual ~IAdStatusCallback() = default;

    // The video was watched to the end: grant the reward.
    virtual void OnVideoAdWatched() = 0;
    // The video failed or was skipped: no reward.
    virtual void OnVideoFailed() = 0;
};

}  // namespace kivra
