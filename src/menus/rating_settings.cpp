/*
 * Holds the one RatingSettings object of the process and replaces it only with settings that pass
 * validation.
 */
#include "menus/rating_settings.h"

#include "persistence/persistence_settings.h"

namespace kivra {

namespace {
RatingSettings& current() {
    // Created with the default host on first use; references from CurrentRatingSettings point to
    // this object and so see later installs.
    static RatingSettings settings;
    return settings;
}
}  // namespace

void ValidateRatingSettings(const RatingSettings& settings) {
    const std::string& host = settings.store_host;
    // The emptiness test must stay first, because front() and back() need at least one character.
    bool ok = !host.empty() && host.size() <= 253 && host.front() != '.' && host.front() != '-' &&
              host.back() != '.' && host.back() != '-';
    for (char c : host) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-';
        ok = ok && allowed;
    }
    if (!ok) {
        throw ConfigError(
            "setting rating.store_host must be a host name (letters, digits, dots and hyphens)");
    }
}

const RatingSettings& CurrentRatingSettings() {
    return current();
}

void InstallRatingSettings(const RatingSettings& settings) {
    // Throws before the assignment, so a rejected host leaves the earlier settings in force.
    ValidateRatingSettings(settings);
    current() = settings;
}

}  // namespace kivra
