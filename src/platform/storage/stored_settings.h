#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/storage/settings.h"

namespace engine {
class Engine;
}

namespace engine::storage {

// The process-wide stored-settings facility that the game reaches: text values by name, has,
// delete one, delete all, save. Behind it is either the SQLite store of the data folder or, for
// tests and runs without a data folder, a store in memory.
class StoredSettings {
  public:
    StoredSettings() = delete;

    // Opens <data dir>/prefs.sqlite (creating it if missing; a damaged file is moved aside and
    // reported through `on_error`) and makes it the facility's store.
    static void OpenFolder(const std::filesystem::path& data_dir, StoreNotice on_error = {});
    static void Install(std::unique_ptr<Settings> store);
    static void InstallInMemory();
    // Commits and closes the current store. When another program holds the store's write lock,
    // waits up to `wait` for it; if it is still held then, the unsaved changes are dropped and
    // StoreLockedError names the file. When the disk is full or the file cannot be written, tries
    // again every 100 ms for up to `wait`; then StoreNotSavedError names the file and the reason.
    // A store file removed or moved while it was open gives StoreNotSavedError at once, whether
    // or not anything was pending. The store is closed whatever happens.
    static void Close(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    static bool IsOpen();

    static void SetString(const std::string& name, const std::string& value);
    // The empty text for a missing name.
    static std::string GetString(const std::string& name);
    // The same into `value`, reusing its buffer; false (and `value` empty) for a missing name.
    static bool Read(const std::string& name, std::string& value);
    static bool HasKey(const std::string& name);
    static void DeleteKey(const std::string& name);
    static void DeleteAll();
    // Commits the pending writes. False when another program holds the store's write lock, the
    // disk is full or the file cannot be written: the writes are kept (and read back) and a later
    // Save commits them. The first Save that finds the store held up logs one line (a warning for
    // a lock, an error for the rest), and the first that commits again logs one line.
    static bool Save();
    static bool HasPending();
    // What held up the last Save (None when it committed, or nothing was pending).
    static Holdup CurrentHoldup();
    static std::vector<std::pair<std::string, std::string>> Entries();
    // See Settings: the rows of a damaged store moved aside at open (handed out once), a value
    // found past the name index, whether there are rows and whether the first one is gone, and
    // moving the store aside for a damage found in its contents. A store in memory has no index
    // to be damaged and is never moved aside.
    static std::vector<std::pair<std::string, std::string>> TakeSalvage();
    static std::optional<std::string> FindUnindexed(const std::string& name);
    static bool HasRows();
    static std::string CheckIntegrity();
    static bool FirstRowMissing();
    static std::vector<std::pair<std::string, std::string>> SetAside(const std::string& problem);
    static bool CanSetAside();
    // When the store's file was made (its birth time), where the file system keeps it.
    static std::optional<std::chrono::system_clock::time_point> CreatedAt();
    // Where the store is, for log lines ("settings store <file>").
    static std::string Where();
    // Number of commits that wrote something (for tests).
    static std::size_t CommitCount();
    // Called with the name of every setting written, in order (for tests); empty to stop.
    static void SetWriteObserver(std::function<void(const std::string& name)> observer);
};

// Commits the store at the end of every frame that changed something, and when the application
// is paused or quits; while another program holds the store's write lock each of these tries
// again, waiting no more than a few milliseconds.
void AttachAutosave(Engine& engine);

}  // namespace engine::storage
