// The profile as the kivra executable keeps it in the data folder: first and later starts, a
// damaged store, the configuration, the store inspector, and crashes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "persistence/persistence.h"
#include "persistence/persistence_settings.h"
#include "persistence/secure_player_prefs.h"
#include "platform/storage/settings.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run_process;
using testing_support::TempDir;

// Runs the real executable's `prefs dump` on the folder and turns its NAME=value lines into a map.
// A failing exit code is recorded without stopping the test, so the caller then gets whatever was
// printed, possibly an empty map, and a later at() throws.
std::map<std::string, std::string> dump(const std::string& dir) {
    auto r = run_process(KIVRA_BINARY, {"prefs", "dump", "--data-dir", dir});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // The split is at the first '=', so a value may itself hold that sign. "UnlockedLevel=1"
        // gives eq = 13, the name from the first 13 characters and the value from position 14 on.
        // Lines without '=' are dropped.
        auto eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// Reads the store file directly, past the inspector, so names and values come back in their stored
// form. MustExist keeps this helper from making a store that the game failed to write. The handle
// is local and is gone before the caller starts another process.
std::map<std::string, std::string> raw_rows(const std::string& dir) {
    auto store = engine::storage::Settings::open(fs::path(dir) / "prefs.sqlite",
                                                 engine::storage::OpenMode::MustExist);
    std::map<std::string, std::string> out;
    for (auto& [name, value] : store->entries()) out[name] = value;
    return out;
}

// Binary mode keeps the bytes as they are on disk for an exact comparison. A file that cannot be
// opened reads as an empty string.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Three headless frames are enough for a full start and quit. `extra` follows the usual arguments.
// Any "[error]" on stderr fails the calling test here, while the exit code is left for the caller
// to check.
int play(const std::string& dir, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"play", "--headless", "--frames", "3", "--data-dir", dir};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = run_process(KIVRA_BINARY, args);
    EXPECT_EQ(r.err.find("[error]"), std::string::npos) << r.err;
    return r.exit_code;
}

// Two starts on one folder are compared twice: through the inspector, which shows plain values,
// and through the raw rows, which show whether an entry was rewritten.
TEST(ProfileStore, FreshStartWritesTheDefaultsAndLaterStartsOnlyCount) {
    TempDir dir;
    ASSERT_EQ(play(dir.path()), 0);
    auto first = dump(dir.path());
    // The number fixes the whole set of defaults, so adding or removing a default entry means
    // changing it here.
    EXPECT_EQ(first.size(), 24u);
    EXPECT_EQ(first.at("ApplicationStartedCounter"), "1");
    EXPECT_EQ(first.at("IsFirstDataInitialized"), "1");
    EXPECT_EQ(first.at("UnlockedCharacterModelModel1"), "1");
    EXPECT_EQ(first.at("UnlockedLevel"), "1");
    // The crash test below relies on the same length before it derives the installation key from
    // this value.
    EXPECT_EQ(first.at("VersionCore").size(), 18u);
    EXPECT_EQ(first.count("Version"), 0u);

    auto rows_before = raw_rows(dir.path());
    ASSERT_EQ(play(dir.path()), 0);
    auto second = dump(dir.path());
    EXPECT_EQ(second.at("ApplicationStartedCounter"), "2");
    // Starting from a copy of the first dump makes the comparison cover added and missing entries
    // as well as changed values.
    auto expected = first;
    expected["ApplicationStartedCounter"] = "2";
    EXPECT_EQ(second, expected);
    // Byte for byte, only the counter's row changed.
    auto rows_after = raw_rows(dir.path());
    // Equal sizes rule out added rows that replace nothing. With the sizes equal, a row stored
    // under another name makes rows_before.at throw in the loop instead of passing unnoticed.
    ASSERT_EQ(rows_after.size(), rows_before.size());
    int changed = 0;
    // Each comparison adds 0 or 1. An entry written again in another stored form but with the same
    // plain value would count here, though the decrypted maps above would still be equal.
    for (auto& [name, value] : rows_after) changed += rows_before.at(name) != value;
    EXPECT_EQ(changed, 1);
}

// Plants random bytes where the store belongs and starts the game on them. The start has to
// succeed, keep the old bytes under another name and tell the user both paths.
TEST(ProfileStore, CorruptStoreIsMovedAsideIntactWithAClearErrorAndAFreshStoreWorks) {
    TempDir dir;
    const fs::path file = fs::path(dir.path()) / "prefs.sqlite";
    std::string garbage(4096, '\0');
    // The fixed seed gives the same garbage on each run, so a failure can be repeated. The cast
    // keeps the low 8 bits of each number.
    std::mt19937 rng(7);
    for (char& c : garbage) c = static_cast<char>(rng());
    {
        // The enclosing block closes the stream, which puts the bytes in the file before the game
        // is started.
        std::ofstream out(file, std::ios::binary);
        out << garbage;
    }
    // play() cannot be used here, because it fails the test on the very "[error]" line that this
    // case requires.
    auto r = run_process(KIVRA_BINARY,
                         {"play", "--headless", "--frames", "3", "--data-dir", dir.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<fs::path> aside;
    for (auto& entry : fs::directory_iterator(dir.path())) {
        // rfind with position 0 looks at the start of the name alone, so this is a prefix test.
        // What follows "corrupt-" is left open.
        if (entry.path().filename().string().rfind("prefs.sqlite.corrupt-", 0) == 0)
            aside.push_back(entry.path());
    }
    // Has to stop the test when it fails, since aside[0] is read next.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), garbage);
    EXPECT_NE(r.err.find("[error]"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(file.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(aside[0].string()), std::string::npos) << r.err;
    // A counter of 1 shows that the game made a new profile instead of carrying on from anything
    // in the damaged file.
    EXPECT_EQ(dump(dir.path()).at("ApplicationStartedCounter"), "1");
}

// Puts each faulty configuration through both the game and the inspector. Both have to exit with 2
// and name the setting, and the marker text SECRET inside the values must not reach stderr.
TEST(ProfileStore, ConfigurationErrorsExitTwoNamingTheSettingButNeverTheValue) {
    TempDir dir;
    struct Case {
        std::string json;
        // Text that stderr has to contain: the setting's path or part of the message.
        std::string named;
    };
    const Case cases[] = {
        {R"({"persistence": {"default_key": "SECRETVALUE"}})", "persistence.default_key"},
        {R"({"persistence": {"tag": "SECRETVALUE"}})", "persistence.tag"},
        {R"({"persistence": {"salt1": "SECRETVALUEÄ"}})", "persistence.salt1"},
        {R"({"persistence": {"salt2": "SECRETVALUE"}})", "persistence.salt2"},
        {R"({"persistence": {"fillers": "SECRETVALUE"}})", "persistence.fillers"},
        {R"({"persistence": {"pepper": "SECRETVALUE"}})", "persistence.pepper"},
        {R"({"persistence": {"tag": 12}})", "persistence.tag"},
        {R"({"unknown": 1})", "unknown"},
        {R"({"persistence": {"tag": "SECRETVALUE)", "not valid JSON"},
        {R"([1, 2])", "JSON object"},
        {"{\n  \"persistence\": {\"tag\": SECRETVALUE}}", "not valid JSON (at line 2, column 26)"},
        {R"({"ads": {"load_delay": 1e400}})", "ads.load_delay at line 1, column 24 is too large"},
        {R"({"persistence": {"salt1": -1e999, "tag": "SECRETVALUE"}})", "persistence.salt1"},
        {R"({"persistence": {"tag": "SECRETVALUE"}, "persistence": {}})", "persistence twice"},
        {R"({"ads": {"load_delay": 1, "load_delay": 2}})", "ads.load_delay twice"},
        {R"({"analytics": {"url": "ftp://SECRETVALUE"}})", "analytics.url"},
        {R"({"analytics": {"url": 5}})", "analytics.url"},
        {R"({"analytics": {"host": "SECRETVALUE"}})", "analytics.host"},
        {R"({"remote": {"url": "https://SECRET VALUE"}})", "remote.url"},
        {R"({"remote": {"url": "http:///SECRETVALUE"}})", "remote.url"},
    };
    const std::string config = dir.path() + "/config.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        {
            // Opening the file again empties it, so each case replaces the one before, and the
            // block closes it before the processes read it.
            std::ofstream out(config);
            out << c.json;
        }
        for (std::vector<std::string> args :
             {std::vector<std::string>{"play", "--headless", "--frames", "1"},
              std::vector<std::string>{"prefs", "dump"}}) {
            // The data folder is a subfolder, which keeps the configuration file outside it.
            args.insert(args.end(), {"--data-dir", dir.path() + "/data", "--config", config});
            auto r = run_process(KIVRA_BINARY, args);
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
            // Searching for the shorter SECRET also catches a value that was cut off or split, as
            // "SECRET VALUE" could be at its space.
            EXPECT_EQ(r.err.find("SECRET"), std::string::npos) << r.err;
        }
    }
    // An address given on the command line follows the same rule: the message names the option and
    // leaves out its value.
    auto collector =
        run_process(KIVRA_BINARY, {"play", "--headless", "--frames", "1", "--data-dir",
                                   dir.path() + "/data", "--collector", "SECRETVALUE:80"});
    EXPECT_EQ(collector.exit_code, 2);
    EXPECT_NE(collector.err.find("--collector"), std::string::npos) << collector.err;
    EXPECT_EQ(collector.err.find("SECRET"), std::string::npos) << collector.err;
    auto missing = run_process(KIVRA_BINARY, {"--headless", "--config", dir.path() + "/none.json"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("none.json"), std::string::npos);
}

// Runs the game once with a collector and once without. The event file that appears shows which
// way the events went, and the other file must be absent.
TEST(ProfileStore, ACollectorInTheConfigurationQueuesEventsInPlaceOfTheLinesFile) {
    TempDir dir;
    const std::string config = dir.path() + "/config.json";
    {
        // Port 1 on loopback: nothing listens, the events stay queued for the next start.
        std::ofstream out(config);
        out << R"({"analytics": {"url": "http://127.0.0.1:1"}, "remote": {"url": ""}})";
    }
    auto r = run_process(KIVRA_BINARY, {"play", "--headless", "--frames", "5", "--data-dir",
                                        dir.path() + "/data", "--config", config});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/data/analytics-queue.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/data/analytics.jsonl"));
    // The second run has a folder of its own, so files left by the first cannot decide its checks.
    auto plain = run_process(
        KIVRA_BINARY, {"play", "--headless", "--frames", "5", "--data-dir", dir.path() + "/plain"});
    EXPECT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/plain/analytics.jsonl"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/plain/analytics-queue.sqlite"));
}

// Writes a profile under configured secrets, then reads it once without and once with that
// configuration.
TEST(ProfileStore, ConfiguredSecretsChangeTheStoredFormAndTheInspectorFollowsThem) {
    TempDir dir;
    const std::string config = dir.path() + "/config.json";
    {
        std::ofstream out(config);
        // These lengths are accepted: 20 for tag, 12 for salt1, 9 for salt2, 2 for fillers and 32
        // for default_key. The 11-character SECRETVALUE is refused above for tag, salt2, fillers
        // and default_key.
        out << R"({"persistence": {"tag": "ABCDEFGHIJKLMNOPQRST", "salt1": "123456789012",
                   "salt2": "abcdefghi", "fillers": "zz",
                   "default_key": "0123456789abcdef0123456789abcdef"}})";
    }
    ASSERT_EQ(play(dir.path(), {"--config", config}), 0);
    // Without the configuration the inspector finds no entry of this installation.
    auto plain = run_process(KIVRA_BINARY, {"prefs", "dump", "--data-dir", dir.path()});
    // Names are stored encrypted too, so a lookup under other secrets matches no row and prints
    // nothing.
    EXPECT_EQ(plain.out, "");
    auto configured =
        run_process(KIVRA_BINARY, {"prefs", "dump", "--data-dir", dir.path(), "--config", config});
    EXPECT_NE(configured.out.find("ApplicationStartedCounter=1"), std::string::npos);
}

// Takes the inspector through a folder that does not exist, repeated dumps, single reads and
// writes, and a reset, with a real start before and after the writes to show that both programs
// work on the same entries.
TEST(ProfileStore, InspectorNeverCreatesCountsOrWritesDefaults) {
    TempDir dir;
    const std::string empty = dir.path() + "/empty";
    auto none = run_process(KIVRA_BINARY, {"prefs", "dump", "--data-dir", empty});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.err.find("no store"), std::string::npos);
    EXPECT_FALSE(fs::exists(empty));

    ASSERT_EQ(play(dir.path()), 0);
    auto rows = raw_rows(dir.path());
    // The dumps' contents do not matter here. What counts is that reading leaves the raw rows byte
    // for byte as they were.
    for (int i = 0; i < 2; ++i) dump(dir.path());
    EXPECT_EQ(raw_rows(dir.path()), rows);

    struct Case {
        std::vector<std::string> args;
        int code;
        // Compared just for cases with code 0; for the others the exit code is the whole check.
        std::string out;
    };
    // The cases run in order on one store, so later ones depend on earlier ones: the 120 read back
    // was set one step before, and the refused "12x" and 99999999999, which is beyond a 32-bit
    // integer, must leave it in place. Code 2 covers refused values, unknown names and missing
    // arguments. Code 1 is for a known entry without a value, such as GivenRate after its
    // deletion.
    const Case cases[] = {
        {{"get", "ApplicationStartedCounter"}, 0, "1\n"},
        {{"set", "CurrentCoins", "120"}, 0, ""},
        {{"get", "CurrentCoins"}, 0, "120\n"},
        {{"set", "CurrentCoins", "12x"}, 2, ""},
        {{"set", "CurrentCoins", "99999999999"}, 2, ""},
        {{"set", "HelpShown", "true"}, 0, ""},
        {{"get", "HelpShown"}, 0, "1\n"},
        {{"set", "HelpShown", "2"}, 2, ""},
        {{"get", "NoSuchEntry"}, 2, ""},
        {{"set", "CurrentCoins"}, 2, ""},
        {{"delete", "GivenRate"}, 0, ""},
        {{"get", "GivenRate"}, 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"prefs"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--data-dir", dir.path()});
        auto r = run_process(KIVRA_BINARY, args);
        EXPECT_EQ(r.exit_code, c.code) << c.args[0] << " " << c.args[1] << ": " << r.err;
        if (c.code == 0) {
            EXPECT_EQ(r.out, c.out);
        }
    }
    // The game reads what the inspector stored.
    ASSERT_EQ(play(dir.path()), 0);
    auto after = dump(dir.path());
    EXPECT_EQ(after.at("CurrentCoins"), "120");
    // Two starts give 2. The inspector runs between them did not count as starts.
    EXPECT_EQ(after.at("ApplicationStartedCounter"), "2");

    auto reset = run_process(KIVRA_BINARY, {"prefs", "reset", "--data-dir", dir.path()});
    EXPECT_EQ(reset.exit_code, 0);
    // raw_rows opens with MustExist, so this also shows that reset leaves the store file in place
    // and removes its rows.
    EXPECT_TRUE(raw_rows(dir.path()).empty());
}

// ---- Crashes ----

struct Child {
    pid_t pid = -1;
    // Read end of the pipe that carries the child's printed balances. The test that spawned the
    // child closes it.
    int out = -1;
};

// Starts the crash child with the data folder as its one argument and its stdout sent into a pipe.
// The caller has to kill it, wait for it and close `out`, since the child runs without end.
Child spawn_child(const std::string& dir) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string program = KIVRA_CRASH_CHILD;
    // posix_spawn needs a null pointer after the last argument. The strings are borrowed, and both
    // outlive the call.
    std::vector<char*> argv{program.data(), const_cast<char*>(dir.c_str()), nullptr};
    Child child;
    EXPECT_EQ(posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its copy of the write end. While it stayed open, a read after the
    // child's death would block instead of reporting the end of the data.
    close(fds[1]);
    child.out = fds[0];
    return child;
}

// Plays and kills fifty times on the same folder, so each round also starts from a store that an
// earlier kill left behind. After each kill the test opens the store itself and decrypts the
// balance.
TEST(ProfileStore, KilledInTheMiddleOfPlayTheProfileKeepsEveryCommittedCoin) {
    TempDir dir;
    std::mt19937 rng(2026);
    long long last_committed = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Child child = spawn_child(dir.path());
        // Read a random number of committed frames, then kill at once, mid-frame as it may be.
        const int lines_wanted = 1 + static_cast<int>(rng() % 40);
        std::string pending;
        int lines = 0;
        char buffer[256];
        while (lines < lines_wanted) {
            // A read can bring several lines or part of one. After "12\n1" the loop takes 12 and
            // leaves "1" in pending, and a following "3\n" completes it to 13. Zero or less means
            // that the child has ended or the read failed.
            ssize_t n = read(child.out, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                last_committed = std::stoll(pending.substr(0, nl));
                pending.erase(0, nl + 1);
                ++lines;
            }
        }
        // SIGKILL cannot be caught, so the child gets no chance to save or close anything on its
        // way out.
        kill(child.pid, SIGKILL);
        int status = 0;
        // Once the wait returns the process is gone and the system has closed its files, so the
        // store can be opened without a second user.
        waitpid(child.pid, &status, 0);
        close(child.out);
        ASSERT_GT(lines, 0) << "the child reported nothing";

        // The store opens cleanly, decrypts, and holds at least the last committed balance.
        std::vector<std::string> notices;
        auto store = engine::storage::Settings::open(
            fs::path(dir.path()) / "prefs.sqlite", engine::storage::OpenMode::CreateIfMissing,
            [&](const std::string& line) { notices.push_back(line); });
        EXPECT_TRUE(notices.empty());
        const auto settings = kivra::PersistenceSettings::Defaults();
        // keyArray is static state that Encrypt and Decrypt depend on, so the order of the next
        // steps matters. VersionCore is read under tag + salt1, and its value is then needed to
        // derive the key for CurrentCoins.
        kivra::SecurePlayerPrefs::keyArray = settings.tag + settings.salt1;
        // Read through the typed layer with the store just opened.
        auto get_plain = [&](const std::string& name) {
            // The name is encrypted under whatever keyArray holds at the time of the call, so the
            // same lambda serves both keys. An entry that is not found gives an empty text, which
            // skips the decryption.
            std::string stored = store->get(kivra::SecurePlayerPrefs::Encrypt(name));
            return stored.empty() ? std::string() : kivra::SecurePlayerPrefs::Decrypt(stored);
        };
        const std::string core = get_plain("VersionCore");
        ASSERT_EQ(core.size(), 18u);
        kivra::SecurePlayerPrefs::keyArray =
            kivra::Persistence::InstallationKey(settings.tag, core);
        const long long coins = std::stoll(get_plain("CurrentCoins"));
        // The store may be ahead of the last line read, because the child can commit more frames
        // before the kill lands. After a last line of 17, a stored 19 is fine and a stored 16 is a
        // lost coin.
        EXPECT_GE(coins, last_committed);
        last_committed = coins;
    }
}

// A kill at any moment of the first start (the store being made, its table, the defaults) leaves
// a folder that the next start takes up without calling anything corrupt: what was committed is
// there, and what was not is a first start again.
TEST(ProfileStore, KilledAtAnyMomentOfTheFirstStartNothingIsReportedCorrupt) {
    std::mt19937 rng(17);
    // How long a first start takes here, up to its first committed frame: the median of three.
    // The kills are spread over that span, so that a faster or slower machine (or build) puts
    // as many of them inside the start.
    std::vector<long long> starts;
    for (int i = 0; i < 3; ++i) {
        TempDir dir;
        const auto from = std::chrono::steady_clock::now();
        Child child = spawn_child(dir.path());
        char byte = 0;
        const bool framed = read(child.out, &byte, 1) == 1;
        const auto took = std::chrono::steady_clock::now() - from;
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        close(child.out);
        ASSERT_TRUE(framed) << "the child never committed a frame";
        starts.push_back(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    }
    std::sort(starts.begin(), starts.end());
    const long long span = std::max(1000LL, starts[1]);
    int killed_before_any_frame = 0;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        Child child = spawn_child(dir.path());
        // Spread over the child's start-up: loading, opening the store, the first frames.
        usleep(static_cast<useconds_t>(rng() % static_cast<std::uint64_t>(span)));
        kill(child.pid, SIGKILL);
        int status = 0;
        waitpid(child.pid, &status, 0);
        char byte = 0;
        if (read(child.out, &byte, 1) != 1) ++killed_before_any_frame;
        close(child.out);

        std::vector<std::string> notices;
        auto store = engine::storage::Settings::open(
            fs::path(dir.path()) / "prefs.sqlite", engine::storage::OpenMode::CreateIfMissing,
            [&](const std::string& line) { notices.push_back(line); });
        EXPECT_EQ(notices, std::vector<std::string>{});
        for (const auto& name : dir.names()) {
            EXPECT_EQ(name.find("corrupt"), std::string::npos) << name;
        }
        store.reset();
        // And the game starts on it as on any folder.
        EXPECT_EQ(play(dir.path()), 0);
    }
    // Most kills must land inside the start, before its first committed frame.
    EXPECT_GT(killed_before_any_frame, 50) << "the start took " << span << " us";
}

}  // namespace
