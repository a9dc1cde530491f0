#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace engine {
class Engine;
class Component;
}  // namespace engine

namespace engine::remotesettings {

// Settings the game can change without a new build: a flat JSON object in a file of the data
// folder (normally <data dir>/remote-settings.json), holding numbers and texts by key.
//
// The file is read when it is opened and again whenever its content changes; the service looks
// at it about once a second of real time, at the Input hook of the engine it is attached to (the
// engine's own clock, so a test steps it). Every read that succeeds replaces the values and
// announces an update to the listeners at the next frame, the first read included. A file that
// cannot be read or parsed logs one error naming the file and the place, and the last good
// values stay; a missing file is no error (nothing to read, the values stay as they are).
//
// Values set by hand (a scripted run's `remote NAME VALUE`) lie over the file's and survive its
// later reads.
//
// Process-wide and static; main thread only.
class RemoteSettings {
  public:
    RemoteSettings() = delete;

    // How often the file is looked at, in seconds of real time.
    static constexpr double kCheckInterval = 1.0;
    // A larger file is refused as malformed.
    static constexpr std::uintmax_t kMaxFileBytes = 1 << 20;

    // Reads `file` now and looks at it again from then on. Forgets the values of a file opened
    // before (the values set by hand stay).
    static void OpenFile(const std::filesystem::path& file);
    // Stops looking at the file; the values stay.
    static void Close();

    // Hooks the service into the engine's frames (the file checks and the announcements). The
    // service lets go by itself when its engine is destroyed.
    static void Attach(engine::Engine& engine);

    // The integer under `key`: a whole number that fits, else `defaultValue` (also for a text).
    static int GetInt(const std::string& key, int defaultValue);
    // The integer under `key` when it is a whole number from `low` to `high`; else, for a
    // value of another kind or out of range, one error naming the setting (once for each value
    // read) and `defaultValue`. A missing key gives `defaultValue` without a word.
    static int GetIntInRange(const std::string& key, int low, int high, int defaultValue);
    // The text under `key`, else `defaultValue` (also for a number).
    static std::string GetString(const std::string& key, const std::string& defaultValue);
    static bool HasKey(const std::string& key);

    // Sets a value by hand and announces an update at the next frame.
    static void SetInt(const std::string& key, int value);
    static void SetString(const std::string& key, const std::string& value);

    // Adds a function called at every announced update; returns an id for
    // RemoveUpdateListener. A listener added after values were announced is told of them at the
    // next frame too (a level loaded after an update applies it). With an `owner`, the function is
    // never called once that component is destroyed (it is dropped then). A listener may add or
    // remove listeners.
    static int AddUpdateListener(std::function<void()> listener,
                                 const engine::Component* owner = nullptr);
    static void RemoveUpdateListener(int id);

    // For tests: no file, no values, no listeners, nothing pending, detached.
    static void ResetForTests();
};

}  // namespace engine::remotesettings
