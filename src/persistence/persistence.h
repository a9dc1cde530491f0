#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "persistence/stored_entry.h"

namespace kivra {

// The typed layer's constants.
class PersistenceType {
  public:
    static constexpr int DefaultValue = -1;  // sentinel of the auto-initialising getters
    static constexpr int False = 0;
    static constexpr int True = 1;
};

// Typed access over the secure store (booleans as 1 and 0, integers, floats, texts), and the
// derivation of the storage key: a bootstrap key from the application tag, then a per-installation
// key from a time stamp written on the installation's first start.
class Persistence {
  public:
    Persistence() = delete;

    static int defaultValue;       // -1
    static std::string fAKString;  // the tag most recently given to InitializeString

    // The application tag, 20 ASCII characters (configuration).
    static std::string stringName();
    // 12 and 9 ASCII characters (configuration).
    static std::string salt1();
    static std::string salt2();
    static constexpr const char* versionKeyString = "Version";
    static constexpr int currentVersion = 1;
    static constexpr const char* extraGeneratedAesKeyString = "VersionCore";

    static void Initialize();
    // Installs the bootstrap key, then the installation key. True when the marker entry holds
    // "initialized"; false on any error (the key last installed stays, and one error line says
    // what failed: with the bootstrap key still in place the profile starts afresh).
    static bool InitializeString(const std::string& initString);

    static bool GetBoolean(const std::string& key);
    static void SetBoolean(const std::string& key, bool value);
    static int GetIntegerAutoInitialize(const std::string& key, int autoInitialize);
    static void SetInteger(const std::string& key, int value);
    static float GetFloatAutoInitialize(const std::string& key, float autoInitialize);
    static void SetFloat(const std::string& key, float value);
    static std::string GetString(const std::string& key);
    static std::string GetStringAutoInitialize(const std::string& key,
                                               const std::string& autoInitialize);
    static void SetString(const std::string& key, const std::string& value);

    // An entry whose stored text does not decode (a damaged byte, a value written under another
    // key) reads as its default: the value SetDamageDefaults gave for its name, else the getter's
    // own (its auto-initialise value, 0, false or the empty text). It is reported once by name
    // with an error line and written again with that default, so that the next commit mends it.
    // Failures of the store itself (an I/O error) still reach the caller: they say nothing about
    // the entry, which must not be overwritten because of them.
    static void SetDamageDefaults(std::map<std::string, int> defaults);
    // Whether part of the profile could not be read in this process: a damaged entry, or a
    // damaged store moved aside with what could be read of it carried over.
    static bool ProgressDamaged();
    static void NoteProgressDamaged();
    // The plain names of the entries found damaged so far, in the order they were found.
    static const std::vector<std::string>& DamagedEntries();
    // Reads each of `entries` (under the installation key) once, as its type says, so that a
    // damaged one is found, reported and written again with its default now rather than when the
    // game first reads it. Missing entries are left missing; nothing else is written.
    static void CheckEntries(const std::vector<StoredEntry>& entries);
    static void ResetDamageForTests();

    // The entries of the key derivation: "Version" and "VersionCore" under the bootstrap key,
    // the marker "PersistenceInitialize" under the installation key.
    static std::vector<StoredEntry> StoredEntries();

    // The two key texts, as InitializeString builds them.
    static std::string BootstrapKey(const std::string& tag);
    static std::string InstallationKey(const std::string& tag, const std::string& core);

    // The local date and time as 100-nanosecond ticks since 0001-01-01 00:00. Tests may replace
    // the source; an empty function restores the real clock.
    static std::int64_t LocalTicks();
    static void SetTickSource(std::function<std::int64_t()> source);

  private:
    static int getStoredInteger(const std::string& key, int ignored);
    static float getStoredFloat(const std::string& key, float ignored);
    static std::string getStoredString(const std::string& key);
    static std::string getStoredString(const std::string& key, const std::string& ignored);
    static void setStoredInteger(const std::string& key, int value);
    static void setStoredFloat(const std::string& key, float value);
    static void setStoredString(const std::string& key, const std::string& value);
};

}  // namespace kivra
