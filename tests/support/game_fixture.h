#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/scene_loader.h"
#include "gameplay/combat_kit_additions.h"
#include "gameplay/game_sounds.h"
#include "persistence/persistence.h"
#include "persistence/persistence_manager.h"
#include "persistence/persistence_settings.h"
#include "platform/adnetwork/ad_network.h"
#include "platform/analytics/analytics_service.h"
#include "platform/random/random.h"
#include "platform/remotesettings/remote_settings.h"
#include "platform/storage/stored_settings.h"
#include "platform/system/url_opener.h"
#include "scenes/build_list.h"
#include "support/engine_fixture.h"

namespace testing_support {

// The whole game in one process: a fresh engine with the game's build list, an in-memory profile
// store, analytics kept in memory, the combat kit's additions, a seeded random source, and
// opened addresses recorded instead of opened, and the simulated ad network and the remote
// settings (with no file) attached.
class GameTest : public EngineTest {
  protected:
    explicit GameTest(int enemies_per_level = -1, int extra_build_steps = 0) {
        engine::storage::StoredSettings::InstallInMemory();
        kivra::InstallPersistenceSettings(kivra::PersistenceSettings::Defaults());
        kivra::PersistenceManager::ResetForTests();
        kivra::Persistence::ResetDamageForTests();
        engine::analytics::AnalyticsService::UseMemorySink();
        engine::analytics::AnalyticsService::ClearRecorded();
        engine::Random::Seed(1);
        kivra::InstallCombatKitAdditions();
        kivra::InstallGameSounds();
        engine::adnetwork::AdNetwork::ResetForTests();
        engine::adnetwork::AdNetwork::Attach(*engine);
        engine::remotesettings::RemoteSettings::ResetForTests();
        engine::remotesettings::RemoteSettings::Attach(*engine);
        engine::system::UrlOpener::SetObserver(
            [this](const std::string& url) { opened.push_back(url); });
        engine->set_build_list(
            kivra::scenes::make_build_list(enemies_per_level, extra_build_steps));
    }
    ~GameTest() override {
        engine::system::UrlOpener::SetObserver({});
        engine.reset();
        engine::adnetwork::AdNetwork::ResetForTests();
        engine::remotesettings::RemoteSettings::ResetForTests();
        engine::analytics::AnalyticsService::Disable();
        engine::storage::StoredSettings::Close();
    }

    // Loads a scene directly and runs its first frame.
    void load(const std::string& scene) {
        engine->load_scene(scene);
        frames(1);
    }
    // Loads "Level1" built from `map`, the text of a level file, which is written into `folder`.
    void load_level1_from(const std::filesystem::path& folder, const std::string& map) {
        std::ofstream(folder / "level1.txt") << map;
        ::setenv("KIVRA_LEVELS_DIR", folder.c_str(), 1);
        load("Level1");
        ::unsetenv("KIVRA_LEVELS_DIR");
    }
    // Clicks at the centre of the active control of that name, as a player would (through the
    // hit test); fails the test if there is none or something else takes the click.
    void click(const std::string& name);
    // The names of the events sent so far, in order, and then forgets them.
    std::vector<std::string> take_events();
    // The recorded events, in order.
    const std::vector<engine::analytics::Event>& events() const {
        return engine::analytics::AnalyticsService::Recorded();
    }
    kivra::PersistencePlayer& player() { return *kivra::PersistenceManager::instance().player; }
    // Lethal damage to every living enemy of the scene.
    void kill_all();
    // The enemies stop thinking (and shooting), for tests of what happens around a fight.
    void calm_enemies();

    std::vector<std::string> opened;
};

}  // namespace testing_support
