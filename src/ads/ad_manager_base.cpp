#include "ads/ad_manager_base.h"

namespace kivra {

AdRequester::AdRequester(IAdStatusCallback& requester) : callback_(&requester) {
    // Taken from the cast, not from the reference: a requester that is already destroyed gives
    // an empty reference and must still count as a component.
    auto* component = dynamic_cast<engine::Component*>(&requester);
    is_component_ = component != nullptr;
    component_ = component;
}

IAdStatusCallback* AdRequester::get() const noexcept {
    if (is_component_ && component_ == nullptr) return nullptr;
    return callback_;
}

void AdManagerBase::RewardUser() {
    if (IAdStatusCallback* requester = objectToCallback.get()) requester->OnVideoAdWatched();
}

void AdManagerBase::VideoCancelled() {
    if (IAdStatusCallback* requester = objectToCallback.get()) requester->OnVideoFailed();
}

}  // namespace kivra
