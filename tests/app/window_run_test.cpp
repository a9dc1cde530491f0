/*
 * Runs the built program as a child process and judges it by its exit code and printed text. Runs
 * that need a window go through run_windowed and are skipped where none can be opened; options
 * that must be refused, and the help, go straight to run_process and need no display. Tests that
 * look at the saved profile keep it in a temporary directory, which successive runs of one test
 * share.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/windowed.h"

namespace {

using testing_support::ProcessResult;
using testing_support::run_process;
using testing_support::TempDir;

// Empty when there is neither a display nor xvfb-run. A result can still come from a run whose
// window failed to open, so callers ask window_missing next, before judging the exit code.
std::optional<ProcessResult> run_windowed(const std::vector<std::string>& args) {
    return testing_support::run_windowed(KIVRA_BINARY, args);
}
using testing_support::window_missing;

using testing_support::find_in_path;

TEST(WindowRun, BenchPrintsTheSceneTheBareFramesAndTheirRatio) {
    TempDir dir;
    for (const char* scene : {"MainMenu", "Level5"}) {
        auto r = run_windowed({"play", "--bench", "--frames", "30", "--scene", scene, "--data-dir",
                               dir.path() + "/data"});
        if (!r) GTEST_SKIP() << "no display and no xvfb-run: the window cannot be opened here";
        if (const std::string why = window_missing(*r); !why.empty())
            GTEST_SKIP() << "the window cannot be opened here: " << why;
        ASSERT_EQ(r->exit_code, 0) << r->err;
        // Exactly two decimals: "16.67 ms" fits, "16.7 ms" does not.
        const std::string number = R"(\d+\.\d\d)";
        const std::string times =
            "p50 " + number + " ms p95 " + number + " ms p99 " + number + " ms frames 30";
        // The scene line may be the very first of the output, hence the choice of start or line
        // break. The bare and ratio lines must have a line before them.
        EXPECT_TRUE(std::regex_search(
            r->out, std::regex("(^|\n)scene " + std::string(scene) + " " + times + "\n")))
            << r->out;
        EXPECT_TRUE(std::regex_search(r->out, std::regex("\nbare " + times + "\n"))) << r->out;
        EXPECT_TRUE(std::regex_search(
            r->out, std::regex("\nratio p50 " + number + " p95 " + number + "\n")))
            << r->out;
        // An error that was only logged fails the test too, even with exit code 0.
        EXPECT_EQ(r->err.find("[error]"), std::string::npos) << r->err;
    }
}

TEST(WindowRun, UnknownSceneExitsTwoNamingItAndTheKnownScenes) {
    TempDir dir;
    const std::string data = dir.path() + "/data";
    // No window is needed to refuse it, and nothing is written.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"play", "--bench", "--scene", "Nope", "--data-dir", data},
          std::vector<std::string>{"play", "--scene", "Nope", "--data-dir", data}}) {
        auto r = run_process(KIVRA_BINARY, args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("'Nope'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("MainMenu, Level1"), std::string::npos) << r.err;
    }
    // Checked after both runs: the name has to be refused before the data directory is made.
    EXPECT_FALSE(std::filesystem::exists(data));
}

TEST(WindowRun, BenchOptionsThatCannotRunExitTwo) {
    struct Case {
        std::vector<std::string> args;
        // The option the message must name, which may be one that was not given: --frames alone is
        // refused for want of --bench.
        std::string named;
    };
    const Case cases[] = {
        {{"play", "--bench", "--frames", "0"}, "--frames"},
        {{"play", "--bench", "--headless"}, "--bench"},
        {{"play", "--headless", "--scene", "Level1"}, "--scene"},
        {{"play", "--frames", "10"}, "--bench"},
    };
    for (const Case& c : cases) {
        auto r = run_process(KIVRA_BINARY, c.args);
        EXPECT_EQ(r.exit_code, 2) << c.named << ": " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

// A still main menu on a virtual display (no vsync there) is held to the display's rate, and a
// terminal's signals quit it the way closing the window does: the frames line, exit 0, the profile
// saved.
TEST(WindowRun, SignalsQuitTheCappedMenuSavingTheProfile) {
    TempDir dir;
    const std::string data = dir.path() + "/data";
    const std::string timeout = find_in_path("timeout");
    if (timeout.empty()) GTEST_SKIP() << "no timeout program to send the signal";
    for (const char* signal_name : {"TERM", "INT"}) {
        // timeout sends the signal after 5 seconds. With --preserve-status it passes on the game's
        // own exit code; otherwise a run cut short by it would end with 124 and the check for 0
        // would fail.
        auto r =
            testing_support::run_windowed(timeout, {"--preserve-status", "-s", signal_name, "5",
                                                    KIVRA_BINARY, "play", "--data-dir", data});
        if (!r) GTEST_SKIP() << "no display and no xvfb-run: the window cannot be opened here";
        if (const std::string why = window_missing(*r); !why.empty())
            GTEST_SKIP() << "the window cannot be opened here: " << why;
        EXPECT_EQ(r->exit_code, 0) << signal_name << ": " << r->err;
        EXPECT_NE(r->err.find(std::string("[info] Quitting on SIG") + signal_name),
                  std::string::npos)
            << r->err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r->err, m,
                                      std::regex(R"(\[info\] frames: (\d+) in (\d+\.\d\d) s\n)")))
            << r->err;
        const double frames = std::stod(m[1].str());
        const double seconds = std::stod(m[2].str());
        // A loaded machine may take most of the run to open the window: the rate is judged on
        // whatever time the menu ran, with a frame of slack for the first and the last.
        ASSERT_GT(seconds, 0.0) << r->err;
        EXPECT_GT(frames, 0.0);
        // The bound follows the time actually run: 4.50 s allows 62 * 4.5 + 2 = 281 frames. A menu
        // drawing as fast as it can would pass that easily.
        EXPECT_LE(frames, 62.0 * seconds + 2.0) << m[0].str();
    }
    // Both runs started the game and saved it: the second start is counted.
    auto dump = run_process(KIVRA_BINARY, {"prefs", "dump", "--data-dir", data});
    EXPECT_EQ(dump.exit_code, 0) << dump.err;
    // Both signals used the same data directory, so 2 is reached only if the first run saved its
    // profile and the second read it.
    EXPECT_NE(dump.out.find("ApplicationStartedCounter=2\n"), std::string::npos) << dump.out;
}

TEST(WindowRun, HelpListsTheWindowOptions) {
    auto r = run_process(KIVRA_BINARY, {"play", "--help"});
    EXPECT_EQ(r.exit_code, 0);
    for (const char* option : {"--bench", "--scene", "--frames", "--headless"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option << "\n" << r.out;
}

}  // namespace
