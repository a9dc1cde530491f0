/*
 * Runs the built executable with whole command lines and checks the exit code and what it prints.
 * Accepted commands exit with 0, and help and version text goes to stdout. Refused ones exit with
 * 2 and name the offending part on stderr.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using testing_support::run_process;
using testing_support::TempDir;

TEST(Cli, HeadlessPlayRunsTheGivenFramesAndExitsZero) {
    TempDir dir;
    // Neither "data" nor "nested" exists yet, so the first run has to create both levels; the
    // later runs find the folder already there.
    const std::string data = dir.path() + "/data/nested";
    // Three spellings of the same command: without a subcommand, which means play, with it, and
    // with the value joined by "=". Zero frames is a valid count.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless", "--frames", "10", "--data-dir", data},
          std::vector<std::string>{"play", "--headless", "--frames", "10", "--data-dir", data},
          std::vector<std::string>{"play", "--headless", "--frames=0", "--data-dir", data}}) {
        auto r = run_process(KIVRA_BINARY, args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    EXPECT_TRUE(std::filesystem::is_directory(data));  // the data folder is created
}

TEST(Cli, DataFolderComesFromTheEnvironmentWithoutTheOption) {
    TempDir dir;
    // The last argument sets variables for the child process only, so the test's own environment
    // stays as it was.
    auto r = run_process(KIVRA_BINARY, {"--headless", "--frames", "1"},
                         {"KIVRA_DATA_DIR=" + dir.path() + "/from-env"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/from-env"));
}

TEST(Cli, BadCommandLinesExitTwoNamingWhatWasWrong) {
    struct Case {
        std::vector<std::string> args;
        // Text that must appear in the error message.
        std::string named;
    };
    // The last case differs from the others: what it names is the option that is missing, not one
    // that was given.
    const Case cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"play", "--headless", "--frames", "abc"}, "--frames"},
        {{"--headless", "--frames", "-3"}, "--frames"},
        {{"--headless", "--frames"}, "--frames"},
        {{"--headless", "--frames", "5", "extra"}, "extra"},
        {{"fly"}, "fly"},
        {{"--frames", "5"}, "--headless"},
    };
    for (const Case& c : cases) {
        auto r = run_process(KIVRA_BINARY, c.args);
        EXPECT_EQ(r.exit_code, 2) << c.named << ": " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

TEST(Cli, HelpAndVersionExitZero) {
    auto help = run_process(KIVRA_BINARY, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("play"), std::string::npos);
    EXPECT_NE(help.out.find("Usage: kivra [OPTIONS]"), std::string::npos) << help.out;
    auto version = run_process(KIVRA_BINARY, {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // The text itself is not compared, so a new version number needs no change here.
    EXPECT_FALSE(version.out.empty());
}

}  // namespace
