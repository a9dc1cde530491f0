// The game in its window, driven from outside as a player drives it: `kivra play --script` turns
// a script into real keyboard and mouse events, `kivra record` writes frames. Under the display
// there is, else under xvfb-run; skipped when neither can open the window.

#include "platform/render/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/inspect.h"
#include "app/sim.h"
#include "platform/ui/ui_rect.h"
#include "support/game_fixture.h"
#include "support/process.h"
#include "support/windowed.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ProcessResult;
using testing_support::run_process;
using testing_support::TempDir;

// This declares variables in the caller's scope, so it cannot be wrapped in a block, and `result`
// refers into `result_run`, which has to live as long. GTEST_SKIP returns from the enclosing
// function, so it belongs directly in a test body. The arguments are variadic because the commas
// of a braced list would otherwise split them.
#define RUN_WINDOWED_OR_SKIP(result, ...)                                                     \
    auto result##_run = testing_support::run_windowed(KIVRA_BINARY, __VA_ARGS__);             \
    if (!result##_run)                                                                        \
        GTEST_SKIP() << "no display and no xvfb-run: the window cannot be opened here";       \
    if (const std::string why = testing_support::window_missing(*result##_run); !why.empty()) \
        GTEST_SKIP() << "the window cannot be opened here: " << why;                          \
    const ProcessResult& result = *result##_run

std::string write_file(const fs::path& path, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a child process can read it.
    std::ofstream(path) << text;
    return path.string();
}

// A file that cannot be opened gives an empty text, which events_of turns into an empty list.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The events of an analytics file: each one's name and parameters, without the fields that
// differ between two runs of the same play (times and sessions, should an event carry any).
std::vector<json> events_of(const fs::path& file) {
    std::vector<json> events;
    std::istringstream lines(read_text(file));
    for (std::string line; std::getline(lines, line);) {
        // One JSON object to a line. A broken line throws here and fails the test instead of being
        // passed over.
        const json e = json::parse(line);
        json params = json::object();
        // Kept in a named variable because items() only refers to the object: looping over a
        // temporary would leave it dangling. An event without parameters gets an empty object.
        const json given = e.value("params", json::object());
        for (const auto& [key, value] : given.items()) {
            // Only the copy is lower-cased, for the search; the key is stored as written. The
            // match is on any part of the name, so "SessionId" and "playTime" would both be left
            // out.
            std::string lower = key;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower.find("time") == std::string::npos &&
                lower.find("session") == std::string::npos)
                params[key] = value;
        }
        events.push_back({{"event", e.at("event")}, {"params", params}});
    }
    return events;
}

// In file order with repeats kept, so a comparison also checks how often and when each event came.
std::vector<std::string> names_of(const std::vector<json>& events) {
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e["event"]);
    return names;
}

TEST(WindowScript, LevelOneIsWonWithTheHerosInputsAndLeavesTheSameEventsAsTheSim) {
    TempDir dir;
    const std::string script = KIVRA_SCRIPTS "/level1_win.sim";
    RUN_WINDOWED_OR_SKIP(window,
                         {"play", "--script", script, "--data-dir", dir.path() + "/window"});
    ASSERT_EQ(window.exit_code, 0) << window.err;
    const ProcessResult sim =
        run_process(KIVRA_BINARY, {"sim", script, "--data-dir", dir.path() + "/sim"});
    ASSERT_EQ(sim.exit_code, 0) << sim.err;

    const auto played = events_of(dir / "window/analytics.jsonl");
    const auto simulated = events_of(dir / "sim/analytics.jsonl");
    EXPECT_EQ(played, simulated);
    const std::vector<std::string> expected = {
        "MainMenuLoaded",         "LoadSceneWithLoading_FromTo_0",
        "LoadSceneWithLoading_1", "EnemyKilled",
        "EnemyKilledX",           "EnemyKilled",
        "EnemyKilledX",           "EnemyKilled",
        "EnemyKilledX",           "EnemyKilled",
        "EnemyKilledX",           "EnemyKilled",
        "EnemyKilledX",           "EnemyKilled",
        "EnemyKilledX",           "LevelEnd_Level1",
        "LevelEnd_Level1_tats",   "OnApplicationQuit_Level1"};
    EXPECT_EQ(names_of(played), expected);
    // The win was stored: the second level is open.
    const ProcessResult unlocked = run_process(
        KIVRA_BINARY, {"prefs", "get", "UnlockedLevel", "--data-dir", dir.path() + "/window"});
    EXPECT_EQ(unlocked.out, "2\n") << unlocked.err;
}

// The loudest fight of the first level, heard through SDL's disk audio driver (what would go to
// the sound card, written to a file): three riflemen firing, a grenade, the hero's gun. No sample
// reaches full scale.
TEST(WindowScript, TheLoudestFightIsMixedBelowFullScale) {
    TempDir dir;
    const fs::path raw = dir / "sound.raw";
    const std::string env = testing_support::find_in_path("env");
    if (env.empty()) GTEST_SKIP() << "no env program to set the audio driver";
    // env sets the two variables for the game and then starts it, so the test's own environment
    // stays as it was.
    auto run = testing_support::run_windowed(
        env, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string(), KIVRA_BINARY, "play",
              "--script", KIVRA_SCRIPTS "/loud_fight.sim", "--data-dir", dir.path() + "/data"});
    if (!run) GTEST_SKIP() << "no display and no xvfb-run: the window cannot be opened here";
    if (const std::string why = testing_support::window_missing(*run); !why.empty())
        GTEST_SKIP() << "the window cannot be opened here: " << why;
    ASSERT_EQ(run->exit_code, 0) << run->err;
    // The run itself has ended well by now: the game plays on without sound, and there is then
    // nothing to measure.
    if (run->err.find("No sound") != std::string::npos)
        GTEST_SKIP() << "SDL's disk audio driver is not available here: " << run->err;
    const std::string bytes = read_text(raw);
    // At 44100 samples a second, two channels and two bytes each, a second takes 176400 bytes, so
    // 44100 bytes are 0.25 s.
    ASSERT_GT(bytes.size(), 44100u) << "a quarter of a second of sound at least";
    // Two bytes to a sample; an odd last byte is dropped by the division. The copy avoids reading
    // the string's bytes through a pointer of another type.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    int loudest = 0;
    std::size_t at_full_scale = 0;
    for (std::int16_t s : samples) {
        // Widened to int first, as the size of -32768 does not fit in 16 bits.
        loudest = std::max(loudest, std::abs(static_cast<int>(s)));
        // Samples cut off by an overloaded mix end up at one of these two values, so a single one
        // fails the test.
        if (s == 32767 || s == -32768) ++at_full_scale;
    }
    EXPECT_EQ(at_full_scale, 0u) << "loudest " << loudest;
    // The lower bound keeps a silent file from passing as one that never reaches full scale.
    EXPECT_GT(loudest, 3000) << "the fight is heard";
}

TEST(WindowScript, AClickOnALockedLevelsButtonDoesNothing) {
    TempDir dir;
    // A fresh profile has only the first level open; the lock lies over the second's button.
    const std::string script = write_file(
        dir / "locked.sim", "frames 2\nclick LevelButton2\nframes 2\nclick PlayButton\nwait 1\n");
    RUN_WINDOWED_OR_SKIP(window,
                         {"play", "--script", script, "--data-dir", dir.path() + "/window"});
    ASSERT_EQ(window.exit_code, 0) << window.err;
    const auto events = events_of(dir / "window/analytics.jsonl");
    // The two events are indexed below, so a shorter list has to stop the test here.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0]["event"], "MainMenuLoaded");
    // The play button starts the level still selected: the first, not the locked second.
    EXPECT_EQ(events[1]["event"], "LoadSceneWithLoading_FromTo_0");
    EXPECT_EQ(events[1]["params"]["To"], "1");
    // Looks at the whole run, not just the first load. Events without a "To" give an empty string
    // and pass.
    for (const auto& e : events) EXPECT_NE(e["params"].value("To", ""), "2");

    // The sim's click, which checks what it reaches, names the lock that took it.
    const ProcessResult sim =
        run_process(KIVRA_BINARY, {"sim", script, "--data-dir", dir.path() + "/sim"});
    // The window run ended with 0 because its click is a plain mouse event that the lock simply
    // takes. In the sim the same line of the script is an error.
    EXPECT_EQ(sim.exit_code, 1);
    EXPECT_NE(sim.err.find("LevelLock2"), std::string::npos) << sim.err;
}

// The window is minimised and loses its focus (SDL's window events), then comes back: the game
// stands still meanwhile, and the player is back in the same frame.
TEST(WindowScript, MinimisingTheWindowHoldsTheGameStillUntilItIsBack) {
    TempDir dir;
    std::string looks;
    for (const char* name : {"Player", "Enemy1", "Enemy2", "Enemy3"})
        looks += std::string("inspect ") + name + "\n";
    const std::string script =
        // Out of the start room (back, left round its wall, up and right to before its door),
        // then up the yard.
        write_file(dir / "away.sim",
                   "load Level1\nframes 2\nmove 0 -1\nframes 27\nmove -1 0\nframes 107\n"
                   "move 0 1\nframes 133\nmove 1 0\nframes 107\nmove 0 1\nframes 150\n" +
                       looks + "app pause\nframes 120\napp resume\n" + looks + "frames 60\n" +
                       looks);
    RUN_WINDOWED_OR_SKIP(window,
                         {"play", "--script", script, "--data-dir", dir.path() + "/window"});
    ASSERT_EQ(window.exit_code, 0) << window.err;
    std::map<std::string, std::vector<json>> seen;
    std::istringstream lines(window.out);
    for (std::string line; std::getline(lines, line);) {
        const json l = json::parse(line);
        if (l.contains("inspect")) seen[l["inspect"]].push_back(l);
    }
    bool moved_after = false;
    for (const char* name : {"Player", "Enemy1", "Enemy2", "Enemy3"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(seen[name].size(), 3u);
        const auto& s = seen[name];
        EXPECT_EQ(s[1]["frame"], s[0]["frame"]);
        EXPECT_EQ(s[1]["position"], s[0]["position"]);
        EXPECT_EQ(s[1]["components"]["CharacterHealth"], s[0]["components"]["CharacterHealth"]);
        moved_after = moved_after || s[2]["position"] != s[1]["position"];
    }
    EXPECT_TRUE(moved_after);
    const auto names = names_of(events_of(dir / "window/analytics.jsonl"));
    EXPECT_EQ(std::count(names.begin(), names.end(), "OnApplicationPause_Level1"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "OnApplicationResume_Level1"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Pause_Level1"), 0);
}

// A shot is the frame as it stands: a click after it is not in it. With the second level open,
// the menu opens on it; the shot before the click on the first level's button shows the second
// chosen, the shot after it the first.
TEST(WindowScript, AShotIsTheFrameBeforeTheNextCommandActs) {
    TempDir dir;
    const std::string data = dir.path() + "/window";
    ASSERT_EQ(run_process(KIVRA_BINARY, {"play", "--headless", "--frames", "2", "--data-dir", data})
                  .exit_code,
              0);
    ASSERT_EQ(run_process(KIVRA_BINARY, {"prefs", "set", "UnlockedLevel", "2", "--data-dir", data})
                  .exit_code,
              0);
    const std::string before = dir.path() + "/before.png", after = dir.path() + "/after.png";
    const std::string script = write_file(dir / "shots.sim", "frames 3\nshot " + before +
                                                                 "\nclick LevelButton1\nframes 2\n"
                                                                 "shot " +
                                                                 after + "\n");
    RUN_WINDOWED_OR_SKIP(window, {"play", "--script", script, "--data-dir", data});
    ASSERT_EQ(window.exit_code, 0) << window.err;
    // The colour at the middle of the first level's button's top edge: chosen or plain.
    const auto pixel = [](const std::string& file) {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgba;
        std::string error;
        EXPECT_TRUE(engine::render::read_png(file, width, height, rgba, error)) << error;
        const engine::ui::Rect button{422.4f - 2 * 152.0f - 70.0f, 324.0f - 55.0f, 140.0f, 110.0f};
        const int x = static_cast<int>(button.x + button.width / 2) * width / 1280;
        const int y = static_cast<int>(button.y + 6.0f) * height / 720;
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
        return std::vector<int>{rgba[at], rgba[at + 1], rgba[at + 2]};
    };
    EXPECT_NE(pixel(before), pixel(after)) << "the click is not in the shot before it";
}

TEST(WindowScript, ABadScriptExitsTwoWithTheSimsMessageBeforeAnyWindow) {
    TempDir dir;
    const std::string script = write_file(dir / "bad.sim", "frames 2\nfly away\n");
    // No display is needed: nothing is opened.
    const ProcessResult r =
        run_process(KIVRA_BINARY, {"play", "--script", script, "--data-dir", dir.path() + "/data"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("line 2: unknown command 'fly'"), std::string::npos) << r.err;
    // The script is read and refused before the profile's directory is made.
    EXPECT_FALSE(fs::exists(dir / "data"));
    const ProcessResult missing = run_process(
        KIVRA_BINARY, {"play", "--script", dir.path() + "/none.sim", "--data-dir", dir.path()});
    // A script that cannot be read is refused like one that cannot be parsed, with exit code 2.
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("cannot read script"), std::string::npos) << missing.err;
    // A script runs from the main menu in the window only, and a seed needs a script (or the
    // bench).
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"play", "--script", script, "--headless"},
          {"play", "--script", script, "--scene", "Level1"},
          {"play", "--seed", "3"}}) {
        const ProcessResult r2 = run_process(KIVRA_BINARY, args);
        EXPECT_EQ(r2.exit_code, 2) << args.back();
        EXPECT_FALSE(r2.err.empty());
    }
}

TEST(WindowScript, AScreenshotThatCannotBeWrittenFailsTheRunNamingIt) {
    TempDir dir;
    // The directory "missing" is never made, so the image has nowhere to go.
    const std::string target = dir.path() + "/missing/shot.png";
    const std::string script =
        write_file(dir / "shot.sim", "frames 2\nshot " + target + "\nframes 1\n");
    RUN_WINDOWED_OR_SKIP(window, {"play", "--script", script, "--data-dir", dir.path() + "/data"});
    // Exit code 1 is a failure during the run; 2 is kept in these tests for arguments or scripts
    // refused before it starts.
    EXPECT_EQ(window.exit_code, 1);
    EXPECT_NE(window.err.find(target), std::string::npos) << window.err;
}

TEST(SimScript, TheSimAcceptsShotAndWritesNothing) {
    TempDir dir;
    // Unlike the failing case above, this directory exists, so the file's absence shows that the
    // sim did not write it.
    const std::string target = dir.path() + "/shot.png";
    const std::string script =
        write_file(dir / "shot.sim", "frames 2\nshot " + target + "\nframes 1\n");
    const ProcessResult r =
        run_process(KIVRA_BINARY, {"sim", script, "--data-dir", dir.path() + "/data"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(target));
}

// The number given is the last index, counted from 0: 3 gives four images, 0 gives one and -1
// none.
TEST(WindowRecord, WritesMaxFramesPlusOneImagesOfTheWholeWindow) {
    struct Case {
        const char* frames;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"3", {"shot0.png", "shot1.png", "shot2.png", "shot3.png"}},
        {"0", {"shot0.png"}},
        {"-1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        // A new directory for each case, else the images of the case before would be counted
        // again.
        TempDir dir;
        RUN_WINDOWED_OR_SKIP(r, {"record", "--scene", "MainMenu", "--frames", c.frames,
                                 "--data-dir", dir.path() + "/data"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const fs::path video = dir / "Screenshots/video";
        // Holds for -1 as well: the directory is made even when no image follows. It lies beside
        // the data directory, not inside it.
        ASSERT_TRUE(fs::is_directory(video));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(video))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order. Sorting by text is the order of the
        // numbers here, as they have one digit.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.files);
        for (const std::string& name : names) {
            int width = 0, height = 0;
            std::vector<unsigned char> rgba;
            std::string error;
            // Reading stops the test on failure, since the sizes below mean nothing without an
            // image.
            ASSERT_TRUE(engine::render::read_png(video / name, width, height, rgba, error))
                << error;
            EXPECT_EQ(width, 1280);
            EXPECT_EQ(height, 720);
        }
    }
}

TEST(WindowRecord, AnUnknownSceneExitsTwoNamingTheKnownOnes) {
    TempDir dir;
    const ProcessResult r = run_process(
        KIVRA_BINARY, {"record", "--scene", "Nowhere", "--frames", "1", "--data-dir", dir.path()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("'Nowhere'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("MainMenu, Level1"), std::string::npos) << r.err;
    // The whole text has to be a whole number: reading "1e3" as 1 and ignoring the rest would
    // record the wrong length without a word.
    const ProcessResult bad =
        run_process(KIVRA_BINARY,
                    {"record", "--scene", "MainMenu", "--frames", "1e3", "--data-dir", dir.path()});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("--frames: '1e3'"), std::string::npos) << bad.err;
}

// ---- Every scene with its key controls ----------------------------------------------------------

struct Shot {
    // The file name ties three things together: the shot in the script, the rectangles noted for
    // it and the image read back.
    const char* file;
    std::vector<std::string> controls;
};

// A row added here needs a shot of the same file name in scenes_script, or there is no image to
// read. The controls are names of game objects and must be active at the moment of that shot. The
// table is built once, on the first call.
const std::vector<Shot>& shots() {
    static const std::vector<Shot> table = {
        {"main_menu.png",
         {"Title", "CoinText", "LevelButton1", "LevelButton2", "LevelButton5", "PlayButton",
          "PlayDirectButton", "UpgradeMenuButton", "AdCoinButton", "AdAmmoButton"}},
        {"upgrade_menu.png",
         {"CloseUpgradeMenuButton", "UpgradeCell_0_0", "UpgradeCell_1_0", "UpgradeCell_2_3"}},
        {"loading.png", {"ProgressBar", "LoadingText"}},
        {"hud.png",
         {"PauseButton", "HelpButton", "HealthBar", "MissionText", "AmmoText", "HeroNameLabel"}},
        {"pause.png",
         {"PausedText", "HintText", "ResumeButton", "RestartButton", "MainMenuButton"}},
        {"help.png", {"HelpText", "CloseHelpButton"}},
        {"level_end.png", {"LevelCompleteText", "RateButton1", "RateButton5", "ContinueButton"}},
        {"death.png", {"DeathText", "OfferExpiresText", "WatchAdButton"}},
    };
    return table;
}

// Through every scene and menu, with a screenshot of each (`shot` names a file of `dir`).
std::string scenes_script(const std::string& dir) {
    auto shot = [&](const char* file) { return "shot " + dir + "/" + file + "\nframes 1\n"; };
    // The loading picture is taken 4 frames after the play button, before the wait that brings up
    // the level for the hud. The pause menu and the help are each closed before the next step, as
    // they would cover it. Killing all the enemies ends the level, so Level1 is loaded afresh
    // before the hero is hurt for the death screen.
    return "frames 3\n" + shot("main_menu.png") + "click UpgradeMenuButton\nframes 30\n" +
           shot("upgrade_menu.png") +
           "click CloseUpgradeMenuButton\nframes 30\nclick LevelButton1\nframes 1\n"
           "click PlayButton\nframes 4\n" +
           shot("loading.png") + "wait 2.5\n" + shot("hud.png") + "key back\nframes 2\n" +
           shot("pause.png") + "click ResumeButton\nframes 2\nclick HelpButton\nframes 60\n" +
           shot("help.png") + "click CloseHelpButton\nframes 30\nkill all\nwait 1.5\n" +
           shot("level_end.png") + "load Level1\nwait 2.5\nhurt 1000\nwait 1\n" + shot("death.png");
}

// The sim's input, and at each `shot` the drawn rectangles of that shot's controls.
class RectsAtShots : public kivra::app::ScriptInput {
  public:
    // Keeps a reference to the engine, which must outlive this object, and hands every command but
    // shot() to the sim's own input, so that the script plays here as it does in the sim.
    RectsAtShots(engine::Engine& e) : engine_(e), sim_(kivra::app::make_sim_input(e)) {}

    std::string click(const std::string& c) override { return sim_->click(c); }
    void back_key() override { sim_->back_key(); }
    void move(glm::vec2 m) override { sim_->move(m); }
    void look(glm::vec2 l) override { sim_->look(l); }
    void look_at(engine::combat::HeroControls& h, engine::combat::ThirdPersonCamera& c,
                 glm::vec3 p) override {
        sim_->look_at(h, c, p);
    }
    void fire(bool on) override { sim_->fire(on); }
    void aim(bool on) override { sim_->aim(on); }
    void press(kivra::app::ScriptButton b) override { sim_->press(b); }
    // Returns an empty string when all is well and a message when a control is not there. Nothing
    // is drawn or written; a file that is not in the table is passed over without an error.
    std::string shot(const fs::path& file) override {
        for (const Shot& s : shots()) {
            // The script gives a full path, the table only the last part of it.
            if (file.filename() != s.file) continue;
            for (const std::string& name : s.controls) {
                engine::GameObject* o = kivra::app::find_any_object(engine_, name);
                // An object can be found while it, or a parent such as a closed menu, is switched
                // off. It would not be on the screen then, so its rectangle must not be used.
                if (o == nullptr || !o->active_in_hierarchy())
                    return "no active control '" + name + "' for " + s.file;
                // Copied at this moment, because later steps of the script move or unload the
                // control.
                rects[s.file][name] = engine::ui::drawn_rect(*o);
            }
        }
        return {};
    }

    // By file name and then by control, since the same control can lie elsewhere at another shot.
    std::map<std::string, std::map<std::string, engine::ui::Rect>> rects;

  private:
    engine::Engine& engine_;
    std::unique_ptr<kivra::app::ScriptInput> sim_;
};

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    // Rows from the top, four bytes to a pixel: in an image 1280 wide, the red of (2, 1) is at (1
    // * 1280 + 2) * 4 = 5128. There is no bounds check, so callers clip their coordinates first.
    int at(int x, int y, int channel) const {
        return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + channel];
    }
};

// The share of the rectangle's pixels that stand out from what surrounds it (the mean colour of
// a band a few pixels wide just outside it): near 1 for a filled control, a few hundredths for a
// line of text in a wide rectangle, 0 where nothing is drawn over a plain background.
double standing_out(const Image& image, const engine::ui::Rect& canvas_rect) {
    // Image pixels to a canvas unit. The width alone gives it, so the image must have the canvas's
    // proportions; an image as wide as the canvas gives 1.
    const double scale = image.width / engine::ui::UiRect::kCanvasWidth;
    // The rectangle is cut to the image on all four sides, as a control may reach past the edge
    // and at() would read outside the pixels.
    const int x0 = std::max(0, static_cast<int>(canvas_rect.x * scale));
    const int y0 = std::max(0, static_cast<int>(canvas_rect.y * scale));
    const int x1 =
        std::min(image.width, static_cast<int>((canvas_rect.x + canvas_rect.width) * scale));
    const int y1 =
        std::min(image.height, static_cast<int>((canvas_rect.y + canvas_rect.height) * scale));
    constexpr int kBand = 4;
    double ring[3] = {0, 0, 0};
    int ring_count = 0;
    // Walks the rectangle grown by the band and skips its inside. Away from the edges, 200 x 60
    // gives 208 * 68 - 200 * 60 = 2144 pixels for the mean.
    for (int y = std::max(0, y0 - kBand); y < std::min(image.height, y1 + kBand); ++y) {
        for (int x = std::max(0, x0 - kBand); x < std::min(image.width, x1 + kBand); ++x) {
            if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
            for (int c = 0; c < 3; ++c) ring[c] += image.at(x, y, c);
            ++ring_count;
        }
    }
    // Returns before either division by zero: a rectangle that is empty or wholly outside the
    // image, or one that fills it and leaves no surroundings, counts as not drawn.
    if (ring_count == 0 || x1 <= x0 || y1 <= y0) return 0.0;
    for (double& c : ring) c /= ring_count;
    int differing = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            double d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(image.at(x, y, c) - ring[c]);
            // The differences of the three channels are added, so the sum goes up to 765. A pixel
            // that is 20 off in each gives exactly 60 and still counts as background.
            if (d > 60.0) ++differing;
        }
    }
    return static_cast<double>(differing) / ((x1 - x0) * (y1 - y0));
}

// Above this share something is drawn there.
constexpr double kDrawn = 0.01;

// The base class brings the engine running in this process and frames(), which steps it.
class WindowScenes : public testing_support::GameTest {};

TEST_F(WindowScenes, EverySceneShowsItsKeyControlsInTheirRectangles) {
    TempDir dir;
    // One file serves both runs, so the pictures and the rectangles come from the same steps.
    const std::string script = write_file(dir / "scenes.sim", scenes_script(dir.path()));
    RUN_WINDOWED_OR_SKIP(window, {"play", "--script", script, "--data-dir", dir.path() + "/data"});
    ASSERT_EQ(window.exit_code, 0) << window.err;

    // Where the controls lie at each shot: the same script on the game in this process.
    std::istringstream text(read_text(script));
    const kivra::app::SimScript parsed = kivra::app::parse_sim_script(text, engine->build_list());
    ASSERT_EQ(parsed.error, "");
    // The window's run starts in the main menu, so this one does too, before the first command.
    engine->load_scene(0);
    RectsAtShots input(*engine);
    kivra::app::ScriptRun run(parsed, *engine, std::cout, input);
    while (const long long n = run.next()) frames(static_cast<int>(n));
    // Each next() gives the number of frames to play before the script goes on, and 0 ends the
    // loop. A failure is asked for afterwards, because the loop's end alone does not tell it from
    // a finished script.
    ASSERT_FALSE(run.failed()) << run.error();

    for (const Shot& s : shots()) {
        SCOPED_TRACE(s.file);
        Image image;
        std::string error;
        ASSERT_TRUE(
            engine::render::read_png(dir / s.file, image.width, image.height, image.rgba, error))
            << error;
        for (const std::string& name : s.controls) {
            // at() throws if a control was never noted for this shot, so a gap fails the test
            // instead of measuring an empty rectangle.
            const engine::ui::Rect r = input.rects[s.file].at(name);
            EXPECT_GT(standing_out(image, r), kDrawn)
                << name << " at " << r.x << "," << r.y << " " << r.width << "x" << r.height;
        }
        // The opposite check, without which a measure that always came out high would pass. Of
        // these 200 * 60 = 12000 pixels, fewer than 120 may stand out.
        if (std::string(s.file) == "main_menu.png") {
            // The measure itself: the empty stretch left of the play button.
            EXPECT_LT(standing_out(image, {30, 440, 200, 60}), kDrawn);
        }
    }
}

}  // namespace
