/*
 * Offers typed reads and writes of stored entries on top of SecurePlayerPrefs and sets up the key
 * they work under. Initialization goes in two stages: a bootstrap key opens the entries from which
 * the installation key is derived, and that key then replaces it in SecurePlayerPrefs::keyArray.
 * Since this key is shared static state, initialization has to come before other entries are read
 * or written. The auto-initializing getters store a starting value when they find none.
 */
#include "persistence/persistence.h"

#include <chrono>
#include <ctime>

#include "persistence/persistence_settings.h"
#include "persistence/secure_player_prefs.h"
#include "platform/engine/log.h"
#include "platform/storage/stored_settings.h"

namespace kivra {

int Persistence::defaultValue = PersistenceType::DefaultValue;
std::string Persistence::fAKString;

namespace {
std::function<std::int64_t()>& tick_source() {
    // While this function is empty, LocalTicks uses the system clock; installing an empty one
    // brings the clock back.
    static std::function<std::int64_t()> source;
    return source;
}

// Ticks from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 621355968000000000LL;

std::int64_t real_local_ticks() {
    auto now = std::chrono::system_clock::now();
    // A tick is 100 nanoseconds, hence the division by 100.
    std::int64_t since_epoch =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() / 100;
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_gmtoff is the offset from UTC in seconds, and a second has 10,000,000 ticks. One hour
    // east of UTC adds 3600 * 10,000,000 = 36,000,000,000 ticks.
    return kUnixEpochTicks + since_epoch + static_cast<std::int64_t>(local.tm_gmtoff) * 10000000LL;
}
}  // namespace

std::string Persistence::stringName() {
    return CurrentPersistenceSettings().tag;
}
std::string Persistence::salt1() {
    return CurrentPersistenceSettings().salt1;
}
std::string Persistence::salt2() {
    return CurrentPersistenceSettings().salt2;
}

std::int64_t Persistence::LocalTicks() {
    auto& source = tick_source();
    return source ? source() : real_local_ticks();
}

void Persistence::SetTickSource(std::function<std::int64_t()> source) {
    tick_source() = std::move(source);
}

std::string Persistence::BootstrapKey(const std::string& tag) {
    // Needs only the tag and the settings, so this key can be built before any entry has been
    // read.
    return tag + salt1();
}

std::string Persistence::InstallationKey(const std::string& tag, const std::string& core) {
    // The cut applies to the joined text, and the fillers come after it. A tag of 8 characters and
    // a core of 18 leave room for 4 characters of the second salt. Changing the tag, the salts or
    // the fillers gives another key, under which existing entries no longer read.
    return (tag + core + salt2()).substr(0, 30) + CurrentPersistenceSettings().fillers;
}

void Persistence::Initialize() {
    InitializeString(stringName());
}

// Must agree with InitializeString: the first two entries are used there before the key is
// switched, the marker after it.
std::vector<StoredEntry> Persistence::StoredEntries() {
    return {{versionKeyString, StoredType::Integer, StoredUnder::BootstrapKey},
            {extraGeneratedAesKeyString, StoredType::Text, StoredUnder::BootstrapKey},
            {"PersistenceInitialize", StoredType::Text, StoredUnder::InstallationKey}};
}

bool Persistence::InitializeString(const std::string& initString) {
    bool installed = false;  // the installation key is in place
    try {
        fAKString = initString;
        SecurePlayerPrefs::keyArray = BootstrapKey(fAKString);
        GetIntegerAutoInitialize(versionKeyString, currentVersion);
        std::string now = std::to_string(LocalTicks());
        // The current time is only a candidate. The first run stores it as the core; later runs
        // get the stored core back, so the derived key stays the same from run to run.
        std::string core = GetStringAutoInitialize(extraGeneratedAesKeyString, now);
        SecurePlayerPrefs::keyArray = InstallationKey(fAKString, core);
        // Tells the handler below whether the derivation failed or only the marker entry after it.
        installed = true;
        // A first run writes the marker and gets it back, so it succeeds as well; a marker with
        // other text gives false.
        return GetStringAutoInitialize("PersistenceInitialize", "initialized") == "initialized";
    } catch (const std::exception& e) {
        // The store's messages name no key and no value.
        if (installed) {
            engine::log().error(std::string("The store's marker entry could not be read: ") +
                                e.what());
        } else {
            engine::log().error(
                std::string("The installation key could not be derived (the entries of the key "
                            "derivation cannot be read: ") +
                e.what() + "); the stored profile cannot be reached and the profile starts afresh");
        }
        return false;
    } catch (...) {
        // Exceptions not derived from std::exception carry no message to log, so only the result
        // reports them.
        return false;
    }
}

bool Persistence::GetBoolean(const std::string& key) {
    // Any number other than True reads as false.
    return getStoredInteger(key, PersistenceType::False) == PersistenceType::True;
}

void Persistence::SetBoolean(const std::string& key, bool value) {
    setStoredInteger(key, value ? PersistenceType::True : PersistenceType::False);
}

int Persistence::GetIntegerAutoInitialize(const std::string& key, int autoInitialize) {
    int value = getStoredInteger(key, defaultValue);
    // defaultValue stands for "not stored yet". An entry that holds exactly this number is
    // therefore set to the starting value again at the next call.
    if (value != defaultValue) return value;
    SetInteger(key, autoInitialize);
    return autoInitialize;
}

void Persistence::SetInteger(const std::string& key, int value) {
    setStoredInteger(key, value);
}

float Persistence::GetFloatAutoInitialize(const std::string& key, float autoInitialize) {
    float value = getStoredFloat(key, static_cast<float>(defaultValue));
    // The same mark as for integers, compared as a float.
    if (value != static_cast<float>(defaultValue)) return value;
    SetFloat(key, autoInitialize);
    return autoInitialize;
}

void Persistence::SetFloat(const std::string& key, float value) {
    setStoredFloat(key, value);
}

std::string Persistence::GetString(const std::string& key) {
    return getStoredString(key);
}

std::string Persistence::GetStringAutoInitialize(const std::string& key,
                                                 const std::string& autoInitialize) {
    std::string value = getStoredString(key, autoInitialize);
    // For text the empty string is the mark, so an entry stored as empty takes the starting value
    // on its next read here.
    if (!value.empty()) return value;
    setStoredString(key, autoInitialize);
    return autoInitialize;
}

void Persistence::SetString(const std::string& key, const std::string& value) {
    setStoredString(key, value);
}

// The fallback argument is unnamed and unused; what a missing entry yields is decided by
// SecurePlayerPrefs::GetInt.
int Persistence::getStoredInteger(const std::string& key, int) {
    return SecurePlayerPrefs::GetInt(key);
}

float Persistence::getStoredFloat(const std::string& key, float) {
    return SecurePlayerPrefs::GetFloat(key);
}

std::string Persistence::getStoredString(const std::string& key) {
    return SecurePlayerPrefs::GetString(key);
}

std::string Persistence::getStoredString(const std::string& key, const std::string&) {
    return SecurePlayerPrefs::GetString(key);
}

void Persistence::setStoredInteger(const std::string& key, int value) {
    SecurePlayerPrefs::SetInt(key, value);
}

void Persistence::setStoredFloat(const std::string& key, float value) {
    SecurePlayerPrefs::SetFloat(key, value);
}

void Persistence::setStoredString(const std::string& key, const std::string& value) {
    // Text is encrypted here, key and value alike, and written straight to StoredSettings, while
    // reading goes through SecurePlayerPrefs::GetString. The two sides must keep to the same
    // format.
    engine::storage::StoredSettings::SetString(SecurePlayerPrefs::Encrypt(key),
                                               SecurePlayerPrefs::Encrypt(value));
}

}  // namespace kivra
