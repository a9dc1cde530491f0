/*
 * Builds the store address at start from the configured host and the application's identifier; a
 * request made before that finds it empty and only logs a warning.
 */
#include "menus/app_rating.h"

#include "menus/rating_settings.h"
#include "platform/engine/engine.h"
#include "platform/system/url_opener.h"

namespace kivra {

std::string AppRating::AndroidRatingURI() {
    return "https://" + CurrentRatingSettings().store_host + "/store/apps/details?id=";
}

void AppRating::start() {
    url = AndroidRatingURI() + engine().application().identifier;
}

void AppRating::OpenRatingPage() {
    if (url.empty()) {
        engine::log().warning("Unable to open URL, invalid OS");
        return;
    }
    engine::system::UrlOpener::Open(url);
}

}  // namespace kivra
