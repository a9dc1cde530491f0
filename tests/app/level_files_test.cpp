// What a malformed level file does to the game: the run stops before anything is written
// (kivra sim), and a level that cannot be read is never started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/scene_loader.h"
#include "scenes/level_map.h"
#include "support/game_fixture.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// A copy of the shipped level files with one character of level 1 spoilt.
std::string spoilt_levels(const TempDir& dir) {
    const fs::path to = fs::path(dir.path()) / "levels";
    fs::create_directories(to);
    for (int n = 1; n <= 5; ++n)
        fs::copy_file(kivra::scenes::level_file(n), to / ("level" + std::to_string(n) + ".txt"));
    std::ifstream in(to / "level1.txt");
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::string s = text.str();
    const auto map = s.find("map:\n");
    s[s.find('.', map + 5 + s.substr(map + 5).find('\n'))] = '?';  // a floor cell of row 2
    std::ofstream(to / "level1.txt") << s;
    return to.string();
}

TEST(LevelFiles, AMalformedLevelFileStopsASimRunNamingTheFileLineAndColumn) {
    TempDir dir;
    const std::string levels = spoilt_levels(dir);
    const std::string script = dir.path() + "/script.sim";
    std::ofstream(script) << "frames 1\n";
    const auto r = testing_support::run_process(KIVRA_BINARY,
                                                {"sim", script, "--data-dir", dir.path() + "/data"},
                                                {"KIVRA_LEVELS_DIR=" + levels});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("level1.txt:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": unknown map character '?'"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(fs::exists(dir.path() + "/data")) << "nothing is written";
}

// In the game, a level that cannot be read is not started: a direct load keeps the scene that is
// up, and a load through the loading screen goes back to the main menu.
class UnreadableLevelTest : public testing_support::GameTest {
  protected:
    UnreadableLevelTest() {
        levels_ = spoilt_levels(dir_);
        setenv("KIVRA_LEVELS_DIR", levels_.c_str(), 1);
    }
    ~UnreadableLevelTest() override { unsetenv("KIVRA_LEVELS_DIR"); }
    TempDir dir_;
    std::string levels_;
};

TEST_F(UnreadableLevelTest, ALevelThatCannotBeReadIsNeverStarted) {
    load("MainMenu");
    load("Level1");
    EXPECT_EQ(engine->active_scene_name(), "MainMenu");
    EXPECT_NE(engine->find("PlayButton"), nullptr);

    kivra::SceneLoader::instance().loadWithLoadingScene(1);
    for (int i = 0; i < 120 && engine->active_scene_name() != "LoadingScene"; ++i) frames(1);
    for (int i = 0; i < 120 && engine->active_scene_name() == "LoadingScene"; ++i) frames(1);
    EXPECT_EQ(engine->active_scene_name(), "MainMenu");
    // Level 2 still plays.
    load("Level2");
    EXPECT_EQ(engine->active_scene_name(), "Level2");
}

}  // namespace
