#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/engine.h"

namespace kivra::app {

// One run of the game on a data folder: the profile store and the analytics file are opened,
// the engine is made with the game's build list and the combat kit's additions, and closing
// delivers the quit and saves everything.
class GameSession {
  public:
    // Throws engine::storage::StoreError when the profile cannot be opened.
    explicit GameSession(const std::filesystem::path& data_dir);
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    engine::Engine& engine() { return *engine_; }
    // Quits (if the game has not), destroys the scenes and saves the profile. Returns false if
    // the profile could not be saved (the reason is in `error`).
    bool close(std::string& error);

  private:
    std::unique_ptr<engine::Engine> engine_;
    bool closed_ = false;
};

}  // namespace kivra::app
