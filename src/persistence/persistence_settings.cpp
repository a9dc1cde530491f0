/*
 * Holds the one set of key settings in force and checks replacements before they take effect.
 * Installing new settings also resets the store's key, so it belongs before
 * Persistence::InitializeString(), which puts the derived keys in place.
 */
#include "persistence/persistence_settings.h"

#include "persistence/secure_player_prefs.h"

namespace kivra {

namespace {
// Compiled-in defaults; a deployment overrides them in its configuration file.
constexpr char kDefaultKey[] = "kivra.store.default.key.00000001";
constexpr char kTag[] = "kivra.cover.shooter1";
constexpr char kSalt1[] = "salt.one.k26";
constexpr char kSalt2[] = "salt2.k26";
constexpr char kFillers[] = "K#";
// sizeof counts the terminating zero, hence the - 1. The lengths match those in
// ValidatePersistenceSettings(), so the two must change together.
static_assert(sizeof kDefaultKey - 1 == 32 && sizeof kTag - 1 == 20 && sizeof kSalt1 - 1 == 12 &&
              sizeof kSalt2 - 1 == 9 && sizeof kFillers - 1 == 2);

// Built on first use, so callers do not depend on the initialisation order of static objects.
PersistenceSettings& current() {
    static PersistenceSettings settings = PersistenceSettings::Defaults();
    return settings;
}

void check(const std::string& name, const std::string& value, std::size_t length) {
    // Characters are checked before the length, so a value wrong in both ways is reported for its
    // characters.
    for (unsigned char c : value) {
        if (c < 0x20 || c > 0x7e) {
            throw ConfigError("setting persistence." + name +
                              " must hold printable ASCII characters only");
        }
    }
    if (value.size() != length) {
        throw ConfigError("setting persistence." + name + " must be exactly " +
                          std::to_string(length) + " characters long, not " +
                          std::to_string(value.size()));
    }
}
}  // namespace

PersistenceSettings PersistenceSettings::Defaults() {
    return PersistenceSettings{kDefaultKey, kTag, kSalt1, kSalt2, kFillers};
}

void ValidatePersistenceSettings(const PersistenceSettings& s) {
    check("default_key", s.default_key, 32);
    check("tag", s.tag, 20);
    check("salt1", s.salt1, 12);
    check("salt2", s.salt2, 9);
    check("fillers", s.fillers, 2);
}

const PersistenceSettings& CurrentPersistenceSettings() {
    return current();
}

void InstallPersistenceSettings(const PersistenceSettings& settings) {
    // Throws before anything is assigned, so a rejected set leaves the current settings and the
    // store's key as they were.
    ValidatePersistenceSettings(settings);
    current() = settings;
    SecurePlayerPrefs::Initialize(settings.default_key);
}

}  // namespace kivra
