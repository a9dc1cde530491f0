#include "persistence/persistence.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <unordered_set>

#include "persistence/persistence_settings.h"
#include "persistence/secure_player_prefs.h"
#include "platform/engine/log.h"
#include "platform/storage/store_error.h"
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

struct Damage {
    std::map<std::string, int> defaults;
    std::vector<std::string> entries;
    bool any = false;
};

Damage& damage() {
    static Damage state;
    return state;
}

// The default a damaged entry reads as: the owner's, else the getter's.
int damaged_default(const std::string& key, int getter_default) {
    const auto& defaults = damage().defaults;
    auto it = defaults.find(key);
    return it != defaults.end() ? it->second : getter_default;
}

// Reports a damaged entry, once per name.
void report_damaged(const std::string& key, const std::exception& why, const std::string& value) {
    Damage& d = damage();
    d.any = true;
    for (const std::string& name : d.entries) {
        if (name == key) return;
    }
    d.entries.push_back(key);
    engine::log().error("The stored entry \"" + key + "\" could not be read (" + why.what() +
                        "); it reads as " + value + " and is written again with that value");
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

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;
using engine::storage::StoreDataError;
using engine::storage::StoredSettings;

bool decrypts(const std::string& text) {
    try {
        SecurePlayerPrefs::Decrypt(text);
        return true;
    } catch (const StoreDataError&) {
        return false;
    }
}

// The installation's time stamp when its entry is lost but the rows written under the key made
// from it are there. Only its first ten digits (ten-second steps of the local time of the first
// start) reach the installation key, and the store's file was made in the same moment: the
// steps of a day either side of the file's birth are tried against the names every profile
// holds. Empty when none fits (no birth time known, or the file was made later).
std::string find_lost_time_stamp(const Rows& rows, const std::string& tag,
                                 std::optional<std::chrono::system_clock::time_point> made) {
    if (!made) return {};
    std::unordered_set<std::string> names;
    for (const auto& row : rows) names.insert(row.first);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(*made);
    std::tm local{};
    localtime_r(&seconds, &local);
    const std::int64_t ticks =
        kUnixEpochTicks +
        std::chrono::duration_cast<std::chrono::nanoseconds>(made->time_since_epoch()).count() /
            100 +
        static_cast<std::int64_t>(local.tm_gmtoff) * 10000000LL;
    constexpr std::int64_t kStep = 100000000LL;    // ticks per step of the tenth digit
    constexpr std::int64_t kDay = 864000000000LL;  // ticks a day
    const std::string saved = SecurePlayerPrefs::keyArray;
    std::string found;
    for (std::int64_t step = (ticks - kDay) / kStep; step <= (ticks + kDay) / kStep; ++step) {
        const std::string core = std::to_string(step) + "00000000";
        if (core.size() != 18) break;
        SecurePlayerPrefs::keyArray = Persistence::InstallationKey(tag, core);
        if (names.count(SecurePlayerPrefs::Encrypt("ApplicationStartedCounter")) != 0 ||
            names.count(SecurePlayerPrefs::Encrypt("CurrentCoins")) != 0) {
            found = core;
            break;
        }
    }
    SecurePlayerPrefs::keyArray = saved;
    return found;
}

// Carries what this installation can still read of a damaged store's rows into the fresh store:
// its time stamp and the other entries of the key derivation (named under the bootstrap key),
// and every entry whose name decrypts under the installation key made from that time stamp. An
// entry whose value is damaged comes along too, so that reading it names it. Without a readable
// time stamp (or one found again from the file's birth time) no entry can be told apart, and
// nothing is carried. Leaves the bootstrap key installed. True when anything was carried.
bool carry_over(const Rows& rows, const std::string& tag,
                std::optional<std::chrono::system_clock::time_point> made) {
    const std::string bootstrap = Persistence::BootstrapKey(tag);
    SecurePlayerPrefs::keyArray = bootstrap;
    const std::string core_name =
        SecurePlayerPrefs::Encrypt(Persistence::extraGeneratedAesKeyString);
    std::string core;
    for (const auto& [name, value] : rows) {
        if (name != core_name) continue;
        try {
            core = SecurePlayerPrefs::Decrypt(value);
        } catch (const StoreDataError&) {
        }
    }
    if (core.empty()) core = find_lost_time_stamp(rows, tag, made);
    std::size_t carried = 0;
    if (!core.empty()) {
        // Written afresh: a time stamp found again has the installation's first ten digits,
        // which is all the key takes of it.
        StoredSettings::SetString(core_name, SecurePlayerPrefs::Encrypt(core));
        ++carried;
        const std::string installation = Persistence::InstallationKey(tag, core);
        for (const auto& [name, value] : rows) {
            if (name == core_name) continue;
            SecurePlayerPrefs::keyArray = bootstrap;
            bool keep = decrypts(name);
            if (!keep) {
                SecurePlayerPrefs::keyArray = installation;
                keep = decrypts(name);
            }
            if (!keep) continue;
            StoredSettings::SetString(name, value);
            ++carried;
        }
    }
    SecurePlayerPrefs::keyArray = bootstrap;
    Persistence::NoteProgressDamaged();
    if (carried == 0) {
        engine::log().warning(
            "None of the damaged profile's entries could be carried over (the installation's "
            "time stamp in it cannot be read); the profile starts afresh");
    } else {
        engine::log().info(std::to_string(carried) + " of the " + std::to_string(rows.size()) +
                           " entries of the damaged profile were carried over into the fresh one");
    }
    return carried > 0;
}

// The store holds rows but no installation time stamp under this configuration's bootstrap key.
// Either the store is damaged (the time stamp hidden by a damaged name index, or its row gone
// while later ones are there), and it is moved aside with what can be read of it carried over,
// or its rows were written with other secrets, which is said and left alone.
void look_past_the_index(const std::string& tag) {
    const std::string core_name =
        SecurePlayerPrefs::Encrypt(Persistence::extraGeneratedAesKeyString);
    std::string problem;
    if (StoredSettings::CanSetAside() && StoredSettings::FindUnindexed(core_name)) {
        problem = "its name index does not find the entries that are there";
    } else if (StoredSettings::CanSetAside() && StoredSettings::FirstRowMissing()) {
        problem = "the installation's time stamp, its first entry, is gone";
    } else {
        engine::log().warning(
            "The profile in " + StoredSettings::Where() +
            " belongs to other settings: it was made with other secrets than this "
            "configuration's, and none of its entries can be read with these; a new profile is "
            "kept beside them");
        return;
    }
    const auto made = StoredSettings::CreatedAt();
    carry_over(StoredSettings::SetAside(problem), tag, made);
}

}  // namespace

bool Persistence::InitializeString(const std::string& initString) {
    bool installed = false;  // the installation key is in place
    try {
        fAKString = initString;
        SecurePlayerPrefs::keyArray = BootstrapKey(fAKString);
        // A damaged store moved aside as it was opened: what can be read of it comes along.
        if (Rows rows = StoredSettings::TakeSalvage(); !rows.empty()) {
            carry_over(rows, fAKString, StoredSettings::CreatedAt());
        }
        GetIntegerAutoInitialize(versionKeyString, currentVersion);
        std::string core;
        bool moved_aside = false;
        try {
            core = SecurePlayerPrefs::GetString(extraGeneratedAesKeyString);
        } catch (const StoreDataError& e) {
            moved_aside = true;
            // Without its time stamp no entry of the profile can be found: a store in a file is
            // moved aside whole rather than overwritten; settings in memory stay as they are and
            // the bootstrap key stays installed.
            if (!StoredSettings::CanSetAside()) throw;
            const auto made = StoredSettings::CreatedAt();
            carry_over(StoredSettings::SetAside(std::string("the installation's time stamp "
                                                            "cannot be read: ") +
                                                e.what()),
                       fAKString, made);
        }
        if (core.empty() && !moved_aside && StoredSettings::HasRows()) {
            look_past_the_index(fAKString);
        }
        std::string now = std::to_string(LocalTicks());
        core = GetStringAutoInitialize(extraGeneratedAesKeyString, now);
        SecurePlayerPrefs::keyArray = InstallationKey(fAKString, core);
        installed = true;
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
        return false;
    }
}

void Persistence::SetDamageDefaults(std::map<std::string, int> defaults) {
    damage().defaults = std::move(defaults);
}

void Persistence::CheckEntries(const std::vector<StoredEntry>& entries) {
    for (const StoredEntry& entry : entries) {
        if (entry.under != StoredUnder::InstallationKey) continue;
        try {
            if (entry.type == StoredType::Text) {
                SecurePlayerPrefs::GetString(entry.name);
            } else {
                SecurePlayerPrefs::GetInt(entry.name);
            }
        } catch (const engine::storage::StoreDataError&) {
            // Read once more through the typed layer, which reports it and writes the default.
            if (entry.type == StoredType::Text) {
                GetString(entry.name);
            } else if (entry.type == StoredType::Boolean) {
                GetBoolean(entry.name);
            } else {
                GetIntegerAutoInitialize(entry.name, 0);
            }
        }
    }
}

bool Persistence::ProgressDamaged() {
    return damage().any;
}

void Persistence::NoteProgressDamaged() {
    damage().any = true;
}

const std::vector<std::string>& Persistence::DamagedEntries() {
    return damage().entries;
}

void Persistence::ResetDamageForTests() {
    damage().entries.clear();
    damage().any = false;
}

bool Persistence::GetBoolean(const std::string& key) {
    try {
        return getStoredInteger(key, PersistenceType::False) == PersistenceType::True;
    } catch (const engine::storage::StoreDataError& e) {
        const bool value = damaged_default(key, PersistenceType::False) == PersistenceType::True;
        report_damaged(key, e, value ? "true" : "false");
        SetBoolean(key, value);
        return value;
    }
}

void Persistence::SetBoolean(const std::string& key, bool value) {
    setStoredInteger(key, value ? PersistenceType::True : PersistenceType::False);
}

int Persistence::GetIntegerAutoInitialize(const std::string& key, int autoInitialize) {
    int value;
    try {
        value = getStoredInteger(key, defaultValue);
    } catch (const engine::storage::StoreDataError& e) {
        value = damaged_default(key, autoInitialize);
        report_damaged(key, e, std::to_string(value));
        SetInteger(key, value);
        return value;
    }
    if (value != defaultValue) return value;
    SetInteger(key, autoInitialize);
    return autoInitialize;
}

void Persistence::SetInteger(const std::string& key, int value) {
    setStoredInteger(key, value);
}

float Persistence::GetFloatAutoInitialize(const std::string& key, float autoInitialize) {
    float value;
    try {
        value = getStoredFloat(key, static_cast<float>(defaultValue));
    } catch (const engine::storage::StoreDataError& e) {
        report_damaged(key, e, SecurePlayerPrefs::FloatText(autoInitialize));
        SetFloat(key, autoInitialize);
        return autoInitialize;
    }
    if (value != static_cast<float>(defaultValue)) return value;
    SetFloat(key, autoInitialize);
    return autoInitialize;
}

void Persistence::SetFloat(const std::string& key, float value) {
    setStoredFloat(key, value);
}

std::string Persistence::GetString(const std::string& key) {
    try {
        return getStoredString(key);
    } catch (const engine::storage::StoreDataError& e) {
        report_damaged(key, e, "the empty text");
        setStoredString(key, std::string());
        return {};
    }
}

std::string Persistence::GetStringAutoInitialize(const std::string& key,
                                                 const std::string& autoInitialize) {
    std::string value;
    try {
        value = getStoredString(key, autoInitialize);
    } catch (const engine::storage::StoreDataError& e) {
        report_damaged(key, e, "\"" + autoInitialize + "\"");
        setStoredString(key, autoInitialize);
        return autoInitialize;
    }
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
