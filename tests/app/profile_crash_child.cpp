// Stands in for the game in the profile crash test: the real game loop on a data folder, with a
// component that adds a coin every frame. After each frame's automatic save it prints the balance,
// so every number printed has been committed. It runs until it is killed.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "persistence/persistence_manager.h"
#include "persistence/persistence_settings.h"
#include "platform/engine/engine.h"
#include "platform/storage/stored_settings.h"
#include "scenes/build_list.h"

namespace {
class CoinAdder : public engine::Component {
  public:
    void update() override { kivra::PersistenceManager::instance().player->addCurrentCoins(1); }
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: profile_crash_child DATA_DIR\n");
        return 2;
    }
    try {
        kivra::InstallPersistenceSettings(kivra::PersistenceSettings::Defaults());
        engine::storage::StoredSettings::OpenFolder(
            argv[1], [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        engine::Engine engine;
        engine::storage::AttachAutosave(engine);
        engine.add_hook(engine::Hook::EndOfFrame, [] {
            if (kivra::PersistenceManager::IsDestroyed()) return;
            const std::string line =
                std::to_string(kivra::PersistenceManager::instance().player->getCurrentCoins()) +
                "\n";
            if (::write(STDOUT_FILENO, line.data(), line.size()) !=
                static_cast<ssize_t>(line.size())) {
                std::_Exit(1);
            }
        });
        engine.set_build_list(kivra::scenes::make_build_list());
        engine.load_scene(0);
        engine.step(1.0 / 60.0);
        auto& adder = engine.create_object("CoinAdder");
        engine.dont_destroy_on_load(adder);
        adder.add_component<CoinAdder>();
        for (;;) engine.step(1.0 / 60.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "profile_crash_child: %s\n", e.what());
        return 1;
    }
}
