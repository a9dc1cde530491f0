#pragma once

#include <string>

namespace kivra {

// The video-ad network's configuration: the game's identifiers on the network (7 decimal digits
// each, one per mobile platform) and the simulated network's timing in seconds of real time.
// Compiled-in defaults; a deployment overrides them in its configuration file. The identifiers
// are never printed or logged.
struct AdSettings {
    std::string android_game_id = "4817302";
    std::string ios_game_id = "4817303";
    double load_delay = 2.0;    // until a placement is ready, and again after each video
    double video_length = 5.0;  // from showing a video to its result
    double fail_share = 0.0;    // share of loads that fail, 0 to 1
};

// Throws ConfigError (persistence/persistence_settings.h) naming the first setting that does not
// fit ("ads.android_game_id", ...), never its value.
void ValidateAdSettings(const AdSettings& settings);
const AdSettings& CurrentAdSettings();
// Validates, keeps the settings and hands the timing on to the network client (its seed stays).
void InstallAdSettings(const AdSettings& settings);

}  // namespace kivra
