#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "ads/ad_settings.h"
#include "app/backend_settings.h"
#include "menus/rating_settings.h"
#include "persistence/persistence_settings.h"

namespace kivra::app {

// What a configuration file may set. Members left out keep their compiled-in defaults.
struct Config {
    PersistenceSettings persistence = PersistenceSettings::Defaults();
    RatingSettings rating;
    AdSettings ads;
    BackendSettings backend;
};

// The largest configuration file read.
inline constexpr std::size_t kMaxConfigBytes = 1 << 20;
// Reads a JSON object from `file`. Throws ConfigError naming what was wrong: an unreadable file or
// a directory, malformed JSON (by line and column), a member given twice, a number too large, an
// unknown member, a value of the wrong type, length or characters. Values never appear in a
// message. A file that is not a regular file or is larger than kMaxConfigBytes is refused
// before it is read.
Config LoadConfig(const std::filesystem::path& file);

// The same for configuration text; `origin` names it in messages. Throws only ConfigError.
Config ParseConfig(const std::string& text, const std::string& origin);

// The configuration in force: the file's if one is given, else the defaults.
Config LoadConfigOrDefaults(const std::optional<std::filesystem::path>& file);

// Installs the configuration into the subsystems that use it.
void ApplyConfig(const Config& config);

}  // namespace kivra::app
