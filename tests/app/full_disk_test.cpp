// The game on a data folder whose disk fills up while it runs, through the executable: the bot's
// progress is kept and saved once there is room, and a disk that stays full ends the run with
// exit 1 naming the data folder, never with a silent 0.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/storage/settings.h"
#include "support/process.h"
#include "support/small_disk.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::run_process;
using testing_support::SmallDisk;

// Big enough for the store with its write-ahead log at its largest, the analytics file and the
// lock file.
constexpr std::size_t kDiskBytes = 24u << 20;

#define SKIP_WITHOUT(disk) \
    if (!(disk).mounted()) GTEST_SKIP() << "no small filesystem for this test: " << (disk).why_not()

struct Watched {
    int exit_code = -1;
    std::string err;
};

// Something done to the disk once the program has said a line holding `after`.
struct Step {
    const char* after;
    std::function<void()> act;
};

// Runs kivra with `args`, doing each step while the program is stopped, so that it happens
// between two of its frames. Only those lines stop it: a program stopped as it ends could be
// caught with the sanitizers' exit checks holding its threads.
Watched run_watching(const std::vector<std::string>& args, const std::vector<Step>& steps) {
    int err_pipe[2];
    if (pipe(err_pipe) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    std::vector<std::string> store{KIVRA_BINARY};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, KIVRA_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(err_pipe[1]);
    Watched run;
    if (spawned != 0) {
        close(err_pipe[0]);
        return run;
    }
    std::string pending;
    char buffer[4096];
    // A run that goes quiet for a minute is stuck: it is ended, and the test fails with what it
    // said so far.
    for (;;) {
        pollfd watched{err_pipe[0], POLLIN, 0};
        if (poll(&watched, 1, 60000) <= 0) {
            run.err += "(no word for a minute: ended)\n";
            kill(pid, SIGCONT);
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(err_pipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            run.err += line + '\n';
            for (const Step& step : steps) {
                if (line.find(step.after) == std::string::npos) continue;
                kill(pid, SIGSTOP);
                step.act();
                kill(pid, SIGCONT);
            }
        }
    }
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::map<std::string, std::string> dump(const fs::path& dir) {
    auto r = run_process(KIVRA_BINARY, {"prefs", "dump", "--data-dir", dir.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (auto eq = line.find('='); eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The coins the bot reports for each level it won, added up.
int reported_coins(const std::string& err) {
    static const std::regex level_line(R"(level \d: won .* (\d+) coins)");
    int coins = 0;
    for (std::sregex_iterator it(err.begin(), err.end(), level_line), end; it != end; ++it) {
        coins += std::stoi((*it)[1]);
    }
    return coins;
}

TEST(FullDisk, AutoplayKeepsEveryLevelAndCoinWhenTheDiskFillsAndIsFreedLater) {
    SmallDisk disk(kDiskBytes);
    SKIP_WITHOUT(disk);
    const fs::path data = disk.path() / "data";
    // A reader keeps the store's log from being cut back while the disk is full, so that the
    // disk stays full for the store too.
    std::optional<testing_support::LogHolder> reader;
    const Watched run = run_watching({"autoplay", "--levels", "1-5", "--data-dir", data.string()},
                                     {{"level 1: ",
                                       [&] {
                                           disk.fill();
                                           reader.emplace(data / "prefs.sqlite");
                                       }},
                                      {"level 3: ", [&] {
                                           reader.reset();
                                           disk.free_space();
                                       }}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(count(run.err, "won in"), 5u) << run.err;
    EXPECT_EQ(count(run.err, "the disk is full"), 1u) << run.err;
    EXPECT_EQ(count(run.err, "written again"), 0u) << "information lines stay out: " << run.err;

    const auto profile = dump(data);
    EXPECT_EQ(profile.at("UnlockedLevel"), "5");
    EXPECT_EQ(profile.at("CurrentCoins"), std::to_string(reported_coins(run.err))) << run.err;
}

TEST(FullDisk, AutoplayOnADiskThatStaysFullExitsOneNamingTheDataFolder) {
    SmallDisk disk(kDiskBytes);
    SKIP_WITHOUT(disk);
    const fs::path data = disk.path() / "data";
    std::optional<testing_support::LogHolder> reader;
    const Watched run = run_watching({"autoplay", "--levels", "1-2", "--data-dir", data.string()},
                                     {{"level 1: ", [&] {
                                           disk.fill();
                                           reader.emplace(data / "prefs.sqlite");
                                       }}});
    reader.reset();
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("the data folder '" + data.string() + "'"), std::string::npos)
        << run.err;
    EXPECT_EQ(count(run.err, "the disk is full"), 2u)
        << "once in play, once at the end: " << run.err;
    disk.free_space();
    EXPECT_EQ(dump(data).at("UnlockedLevel"), "2");  // what was saved before the disk filled
}

// The data folder, or only the store's file, taken away between two levels: said at the next
// save, and the run exits 1.
TEST(FullDisk, AutoplayWhoseStoreIsRemovedMidRunExitsOneSayingSo) {
    for (const bool whole_folder : {false, true}) {
        SCOPED_TRACE(whole_folder ? "the data folder" : "the store file");
        testing_support::TempDir dir;
        const fs::path data = dir / "data";
        const Watched run =
            run_watching({"autoplay", "--levels", "1-2", "--data-dir", data.string()},
                         {{"level 1: ", [&] {
                               if (whole_folder) {
                                   fs::remove_all(data);
                                   return;
                               }
                               for (const char* name :
                                    {"prefs.sqlite", "prefs.sqlite-wal", "prefs.sqlite-shm"}) {
                                   fs::remove(data / name);
                               }
                           }}});
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_EQ(count(run.err, "[error] Stored settings:"), 1u) << run.err;
        EXPECT_NE(run.err.find("removed or moved"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the data folder '" + data.string() + "'"), std::string::npos)
            << run.err;
    }
}

// The headless game and the scripted run on a disk that fills before they start: the start's
// counter cannot be saved, and neither may report success. (Another connection keeps the store's
// log and index files in place, as they are while a game runs; else opening fails at once.)
TEST(FullDisk, HeadlessAndSimOnAFullDiskExitOneAndSimPrintsAnErrorInPlaceOfTheProfile) {
    SmallDisk disk(kDiskBytes);
    SKIP_WITHOUT(disk);
    const fs::path data = disk.path() / "data";
    ASSERT_EQ(run_process(KIVRA_BINARY,
                          {"play", "--headless", "--frames", "3", "--data-dir", data.string()})
                  .exit_code,
              0);
    auto holder = engine::storage::Settings::open(data / "prefs.sqlite",
                                                  engine::storage::OpenMode::MustExist);
    disk.fill();
    auto headless = run_process(
        KIVRA_BINARY, {"play", "--headless", "--frames", "3", "--data-dir", data.string()});
    EXPECT_EQ(headless.exit_code, 1) << headless.err;
    EXPECT_NE(headless.err.find("the data folder '" + data.string() + "'"), std::string::npos)
        << headless.err;
    EXPECT_EQ(count(headless.err, "the disk is full"), 2u) << headless.err;

    testing_support::TempDir scripts;
    const fs::path script = scripts / "wait.sim";
    { std::ofstream(script) << "wait 1\n"; }
    auto sim = run_process(KIVRA_BINARY, {"sim", script.string(), "--data-dir", data.string()});
    EXPECT_EQ(sim.exit_code, 1) << sim.err;
    EXPECT_EQ(sim.out.find("\"profile\""), std::string::npos) << sim.out;
    EXPECT_NE(sim.out.find("\"error\""), std::string::npos) << sim.out;
    EXPECT_NE(sim.err.find("the data folder '" + data.string() + "'"), std::string::npos)
        << sim.err;
}

// Opening the store where nothing can be written says why: the disk, or the folder.
TEST(FullDisk, AFullOrReadOnlyDataFolderIsNamedAsSuchWhenTheGameStarts) {
    SmallDisk disk(kDiskBytes);
    SKIP_WITHOUT(disk);
    const fs::path data = disk.path() / "data";
    ASSERT_EQ(run_process(KIVRA_BINARY,
                          {"play", "--headless", "--frames", "3", "--data-dir", data.string()})
                  .exit_code,
              0);
    disk.fill();
    auto full = run_process(KIVRA_BINARY,
                            {"play", "--headless", "--frames", "3", "--data-dir", data.string()});
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_NE(full.err.find("the disk holding its folder " + data.string() + " is full"),
              std::string::npos)
        << full.err;
    disk.free_space();

    disk.set_read_only(true);
    auto read_only = run_process(
        KIVRA_BINARY, {"play", "--headless", "--frames", "3", "--data-dir", data.string()});
    EXPECT_EQ(read_only.exit_code, 1);
    EXPECT_NE(read_only.err.find("its folder " + data.string() + " cannot be written"),
              std::string::npos)
        << read_only.err;
    EXPECT_EQ(read_only.err.find("could not read"), std::string::npos) << read_only.err;
    // The inspector still reads it.
    auto get =
        run_process(KIVRA_BINARY, {"prefs", "get", "UnlockedLevel", "--data-dir", data.string()});
    EXPECT_EQ(get.exit_code, 0) << get.err;
    disk.set_read_only(false);
}

// A data folder with room for the store and little more: the game's own write-ahead log must never
// fill it. Ninety rounds of Level1, each with the hero walking up to the map's coin and the last
// rifleman of the yard (the lot's are killed where they stand, far off), whose coins it draws in
// one by one (a commit each), then on to Level2 and back: some hundreds of commits, and every
// coin is kept.
TEST(FullDisk, ASmallDataFolderHoldsEveryCoinOfNinetyRoundsOfLevel1) {
    SmallDisk disk(600u << 10);
    SKIP_WITHOUT(disk);
    const fs::path data = disk.path() / "data";
    testing_support::TempDir scripts;
    const fs::path script = scripts / "rounds.sim";
    {
        std::ofstream out(script);
        out << "frames 2\n";
        for (int round = 0; round < 90; ++round) {
            // Out of the start room (back, left round its wall, up and right to before its
            // door), then up the yard.
            out << "load Level1\nframes 3\nkill Enemy1\nkill Enemy2\nkill Enemy4\nkill Enemy5\n"
                   "kill Enemy6\nlook 0 0\n"
                   "move 0 -1\nframes 27\nmove -1 0\nframes 107\nmove 0 1\nframes 133\n"
                   "move 1 0\nframes 107\nmove 0 1\n"
                   "frames 200\nmove 0 0\nkill Enemy3\nframes 120\nwait 1.5\n"
                   "click ContinueButton\nframes 2\n";
        }
    }
    auto sim = run_process(KIVRA_BINARY, {"sim", script.string(), "--data-dir", data.string()});
    EXPECT_EQ(sim.exit_code, 0) << sim.err;
    EXPECT_EQ(sim.out.find("the disk is full"), std::string::npos);
    EXPECT_EQ(count(sim.out, "\"event\":\"LevelEnd_Level1\""), 90u);
    const std::size_t at = sim.out.rfind("{\"profile\"");
    ASSERT_NE(at, std::string::npos) << sim.err;
    const std::string last = sim.out.substr(at);
    const std::regex coins_field(R"("CurrentCoins":(\d+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(last, m, coins_field)) << last;
    // Each round the map's coin and the last rifleman's 5 (drawn in at the level's end); the
    // coins the first two dropped where they fell are left lying. The same script in a folder
    // with room gives the same.
    EXPECT_EQ(m[1], "540") << "the map's coin and the last rifleman's 5, each round";
    EXPECT_EQ(dump(data).at("CurrentCoins"), "540");
}

// The inspector's reads take no room: on a full disk `get` and `dump` still work.
TEST(FullDisk, PrefsGetAndDumpWorkOnAFullDisk) {
    SmallDisk disk(kDiskBytes);
    SKIP_WITHOUT(disk);
    const fs::path data = disk.path() / "data";
    ASSERT_EQ(run_process(KIVRA_BINARY,
                          {"play", "--headless", "--frames", "3", "--data-dir", data.string()})
                  .exit_code,
              0);
    disk.fill();
    auto get =
        run_process(KIVRA_BINARY, {"prefs", "get", "UnlockedLevel", "--data-dir", data.string()});
    EXPECT_EQ(get.exit_code, 0) << get.err;
    EXPECT_EQ(get.out, "1\n");
    auto all = run_process(KIVRA_BINARY, {"prefs", "dump", "--data-dir", data.string()});
    EXPECT_EQ(all.exit_code, 0) << all.err;
    EXPECT_NE(all.out.find("ApplicationStartedCounter=1\n"), std::string::npos) << all.out;
    disk.free_space();
}

}  // namespace
