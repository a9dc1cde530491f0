#pragma once

#include <string>

namespace kivra {

// Where the store page for rating lives. The host is configuration; a deployment for another
// store sets its own.
struct RatingSettings {
    std::string store_host = "play.google.com";
};

// Throws ConfigError (persistence/persistence_settings.h) when the host is not a plain host name
// (letters, digits, dots and hyphens), so that the configuration cannot change the address's
// path or query.
void ValidateRatingSettings(const RatingSettings& settings);
const RatingSettings& CurrentRatingSettings();
void InstallRatingSettings(const RatingSettings& settings);

}  // namespace kivra
