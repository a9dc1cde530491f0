#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/data_dir.h"
#include "platform/analytics/network_sink.h"
#include "platform/engine/engine.h"
#include "platform/remotesettings/settings_fetcher.h"

namespace kivra::app {

// One run of the game on a data folder: the folder is claimed (one game per folder), the profile
// store and the analytics sink are opened (the collector's queue when the configuration names a
// collector, else the JSON lines file), the engine is made with the game's build list and the
// combat kit's additions, and closing delivers the quit and saves everything.
class GameSession {
  public:
    // How long closing waits for another program that holds the store's write lock.
    static constexpr std::chrono::seconds kQuitWaitForStore{5};

    // Throws DataFolderInUse when another game runs on the folder, and
    // engine::storage::StoreError when the profile cannot be opened. The engine measures its
    // frames with `clock`; none: a ManualClock of 1/60 s (the headless runs' fixed frames).
    explicit GameSession(const std::filesystem::path& data_dir,
                         std::unique_ptr<engine::Clock> clock = nullptr);
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    engine::Engine& engine() { return *engine_; }
    // The collector's sink, when the configuration names a collector.
    engine::analytics::NetworkSink* network_sink() { return sink_.get(); }
    // Quits (if the game has not), destroys the scenes and saves the profile. While another
    // program holds the store's write lock, waits for it up to kQuitWaitForStore. Returns false
    // if the profile could not be saved (the reason, naming the data folder, is in `error`).
    bool close(std::string& error);

  private:
    std::filesystem::path data_dir_;
    DataFolderLock lock_;  // taken first, let go of last
    std::unique_ptr<engine::analytics::NetworkSink> sink_;
    std::unique_ptr<engine::remotesettings::FetcherThread> fetcher_;
    std::unique_ptr<engine::Engine> engine_;
    bool closed_ = false;
};

}  // namespace kivra::app
