#pragma once

#include <stdexcept>
#include <string>

namespace kivra {

// The store's secrets: the default key, the application tag, the two salts and the two key
// fillers. They have compiled-in defaults and may be overridden from the configuration file; they
// are never printed or logged.
struct PersistenceSettings {
    std::string default_key;  // 32 ASCII characters
    std::string tag;          // 20
    std::string salt1;        // 12
    std::string salt2;        // 9
    std::string fillers;      // 2

    static PersistenceSettings Defaults();
};

// A setting that does not fit; the message names the setting, never its value.
class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws ConfigError naming the first setting of the wrong length or with non-ASCII characters.
void ValidatePersistenceSettings(const PersistenceSettings& settings);

// The settings in force. Installing them also resets the store's key to the new default key.
const PersistenceSettings& CurrentPersistenceSettings();
void InstallPersistenceSettings(const PersistenceSettings& settings);

}  // namespace kivra
