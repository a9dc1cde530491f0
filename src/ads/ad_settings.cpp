/*
 * Holds the process-wide ad settings and checks them before they take effect. InstallAdSettings
 * validates first, so a value that does not fit throws and leaves both the stored settings and the
 * network client as they were.
 */
#include "ads/ad_settings.h"

#include <cmath>

#include "persistence/persistence_settings.h"
#include "platform/adnetwork/ad_network.h"

namespace kivra {

namespace {
AdSettings& current() {
    // Built on first use, so even the earliest caller gets the defaults.
    static AdSettings settings;
    return settings;
}

void check_game_id(const char* name, const std::string& value) {
    bool ok = value.size() == 7;
    for (char c : value) ok = ok && c >= '0' && c <= '9';
    if (!ok)
        throw ConfigError(std::string("setting ") + name + " must be exactly 7 decimal digits");
}

void check_seconds(const char* name, double value) {
    if (!std::isfinite(value) || value < 0) {
        throw ConfigError(std::string("setting ") + name +
                          " must be a finite number of seconds, 0 or more");
    }
}
}  // namespace

void ValidateAdSettings(const AdSettings& settings) {
    check_game_id("ads.android_game_id", settings.android_game_id);
    check_game_id("ads.ios_game_id", settings.ios_game_id);
    check_seconds("ads.load_delay", settings.load_delay);
    check_seconds("ads.video_length", settings.video_length);
    // A negated range, so that NaN, for which both comparisons are false, is refused too.
    if (!(settings.fail_share >= 0 && settings.fail_share <= 1)) {
        throw ConfigError("setting ads.fail_share must be a number from 0 to 1");
    }
}

const AdSettings& CurrentAdSettings() {
    return current();
}

void InstallAdSettings(const AdSettings& settings) {
    ValidateAdSettings(settings);
    current() = settings;
    // Changing a copy of the client's present settings keeps the fields not named here.
    engine::adnetwork::NetworkSettings network = engine::adnetwork::AdNetwork::CurrentSettings();
    network.load_delay = settings.load_delay;
    network.video_length = settings.video_length;
    network.fail_share = settings.fail_share;
    engine::adnetwork::AdNetwork::Configure(network);
}

}  // namespace kivra
