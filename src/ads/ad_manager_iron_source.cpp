/*
 * Ignores rewarded requests and computes a screen's diagonal.
 */
#include "ads/ad_manager_iron_source.h"

#include <cmath>

namespace kivra {

void AdManagerIronSource::ShowRewardedAd(IAdStatusCallback& requester) {
    (void)requester;
}

// 1080 by 1920 pixels at 480 dpi: 2.25 and 4 inches, about 4.59.
float AdManagerIronSource::GetDeviceInches(int width_px, int height_px, float dpi) {
    const float width = static_cast<float>(width_px) / dpi;
    const float height = static_cast<float>(height_px) / dpi;
    return std::sqrt(height * height + width * width);
}

}  // namespace kivra
