#pragma once

#include <string>

#include "platform/engine/object.h"

namespace kivra {

// Opens the game's page in the platform's store so that the player can rate it. Used by the
// level-end rating and bindable to a control.
class AppRating : public engine::Component {
  public:
    // "https://" + the configured store host + "/store/apps/details?id=".
    static std::string AndroidRatingURI();
    static constexpr const char* iOSRatingURI = "https://apps.apple.com/app/id{0}";
    std::string iOSAppID;

    void start() override;
    void OpenRatingPage();
    const std::string& page() const { return url; }

  private:
    std::string url;  // empty until the first frame
};

}  // namespace kivra
