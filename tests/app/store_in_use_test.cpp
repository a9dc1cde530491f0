// A data folder that something else holds: another program with the store's write lock (a
// second SQLite connection, here the test's own), and a second game on the same folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

// Runs the kivra binary as child processes against a data folder that is already held, and checks
// exit codes, output and what the store contains afterwards. The holder is either a SQLite
// connection with an open write transaction or a game left running. Each test first lets a short
// headless run finish, so that the store exists with a known start count, and only then takes hold
// and starts the contenders. Their standard output is parsed as one JSON object per line, and the
// store is read back through the `prefs` commands.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::run_process;
using testing_support::TempDir;

// A kivra process whose standard output is read line by line while it runs.
class Running {
  public:
    // Spawns the child with standard output and standard error on a pipe each. The file actions
    // run in the child, in the order they were added.
    explicit Running(const std::vector<std::string>& args) {
        int out[2], err[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<std::string> store{KIVRA_BINARY};
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // Pointers are taken only once `store` is complete, because a growing vector would move
        // its strings and leave `argv` dangling.
        for (auto& a : store) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, KIVRA_BINARY, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up its write ends, since a read reports the end of output only when no
        // process has the pipe open for writing. Otherwise `finish` would block after the child's
        // exit.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    // `pid_` is -1 after `finish` or `kill_now`, so the child is reaped once. A test that leaves
    // early on a failed ASSERT still ends its child here.
    ~Running() {
        if (pid_ > 0) kill_now();
    }

    // Reads lines until one satisfies `wanted` (true) or the output ends (false).
    bool read_until(const std::function<bool(const std::string&)>& wanted) {
        for (;;) {
            std::size_t nl;
            // Buffered lines are served before the next blocking read. If "a\nb\nc" arrives and
            // "a" is wanted, "b\nc" stays in `pending_` for the next call.
            while ((nl = pending_.find('\n')) != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                lines_.push_back(line);
                if (wanted(line)) return true;
            }
            char buffer[4096];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            // A last piece without a newline stays in `pending_` and is not added to `lines_`.
            if (n <= 0) return false;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Reads the rest and waits for the exit; returns the exit code.
    int finish() {
        // Refusing every line drains standard output to its end while still recording it in
        // `lines_`.
        read_until([](const std::string&) { return false; });
        char buffer[4096];
        ssize_t n;
        while ((n = read(err_, buffer, sizeof buffer)) > 0) {
            err_text_.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        close(out_);
        close(err_);
        // A child ended by a signal gives -1, which cannot pass for an exit code of 0 or 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void kill_now() {
        // SIGKILL cannot be caught, so the child gets no chance to save or clean up. The wait
        // below makes sure it is gone before the caller goes on.
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        close(out_);
        close(err_);
    }

    void signal(int number) { kill(pid_, number); }

    const std::vector<std::string>& lines() const { return lines_; }
    // Empty until `finish` has collected it.
    const std::string& err() const { return err_text_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string pending_, err_text_;
    std::vector<std::string> lines_;
};

// Another program's connection to the store, holding its write lock until `release`.
class LockHolder {
  public:
    explicit LockHolder(const fs::path& file) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
        // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write.
        // Nothing is written in the transaction, so the COMMIT in `release` leaves the content as
        // it was.
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~LockHolder() { release(); }
    void release() {
        // Makes a second call harmless: tests release by hand and the destructor releases again.
        if (db_ == nullptr) return;
        EXPECT_EQ(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db_);
        db_ = nullptr;
    }

  private:
    sqlite3* db_ = nullptr;
};

std::string write_script(const TempDir& dir, const std::string& text) {
    const std::string file = dir.path() + "/script.sim";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // path is handed to a child. A second call for the same folder overwrites the script.
    std::ofstream(file) << text;
    return file;
}

json store_as_json(const std::string& data) {
    auto r = run_process(KIVRA_BINARY, {"prefs", "dump", "--json", "--data-dir", data});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return json::parse(r.out);
}

// Counts the log lines of one level whose text contains `fragment`; an empty fragment matches
// every text. Each line must be valid JSON, or the parse throws.
std::size_t log_lines(const std::vector<std::string>& lines, const std::string& level,
                      const std::string& fragment) {
    std::size_t n = 0;
    for (const auto& l : lines) {
        json j = json::parse(l);
        if (j.contains("log") && j["log"] == level &&
            j["text"].get<std::string>().find(fragment) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

// Wins Level 1 (which unlocks Level 2) and starts the game once more.
constexpr const char* kWinLevel1 = "load Level1\nframes 2\nkill all\nwait 1\nframes 2\n";

TEST(StoreInUse, WritesMadeWhileAnotherProgramHoldsTheLockAreSavedOnceItLetsGo) {
    TempDir dir;
    const std::string data = dir.path() + "/data";
    ASSERT_EQ(
        run_process(KIVRA_BINARY, {"--headless", "--frames", "2", "--data-dir", data}).exit_code,
        0);
    LockHolder other(fs::path(data) / "prefs.sqlite");

    Running sim({"sim", write_script(dir, kWinLevel1), "--data-dir", data});
    // The start's own writes (the counter) meet the lock; the game says so once and goes on.
    ASSERT_TRUE(sim.read_until([](const std::string& line) {
        return line.find("\"warning\"") != std::string::npos &&
               line.find("locked by another program") != std::string::npos;
    }));
    // Released only after the warning was read, which proves that a write really met the lock.
    other.release();
    ASSERT_EQ(sim.finish(), 0) << sim.err();

    EXPECT_EQ(log_lines(sim.lines(), "warning", ""), 1u);
    EXPECT_EQ(log_lines(sim.lines(), "error", ""), 0u);
    EXPECT_EQ(log_lines(sim.lines(), "info", "can be written again"), 1u);
    const json trace_profile = json::parse(sim.lines().back())["profile"];
    // The setup run counted 1 and this run makes it 2, although its start fell while the lock was
    // held.
    EXPECT_EQ(trace_profile["ApplicationStartedCounter"], 2);
    EXPECT_EQ(trace_profile["UnlockedLevel"], 2);
    // What the trace says is what the store holds.
    const json stored = store_as_json(data);
    for (const auto& [name, value] : trace_profile.items()) {
        EXPECT_EQ(stored[name], value) << name;
    }
}

// The lock file deleted under a running game: a second game still finds the folder held, and
// neither it nor an edit by the inspector writes to the store.
TEST(StoreInUse, DeletingTheLockFileWhileAGameRunsLetsNoSecondGameWrite) {
    TempDir dir;
    const std::string data = dir.path() + "/data";
    ASSERT_EQ(
        run_process(KIVRA_BINARY, {"--headless", "--frames", "1", "--data-dir", data}).exit_code,
        0);
    Running game({"play", "--headless", "--data-dir", data});  // runs until killed
    auto counter = [&] {
        return run_process(KIVRA_BINARY,
                           {"prefs", "get", "ApplicationStartedCounter", "--data-dir", data})
            .out;
    };
    for (int i = 0; i < 2000 && counter() != "2\n"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // waiting for it to start
    }
    ASSERT_EQ(counter(), "2\n");
    ASSERT_TRUE(fs::remove(fs::path(data) / "kivra.lock"));
    const std::string script = write_script(dir, "frames 1\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sim", script},
          std::vector<std::string>{"play", "--headless", "--frames", "1"},
          std::vector<std::string>{"prefs", "set", "CurrentCoins", "5"}}) {
        std::vector<std::string> with_folder = args;
        with_folder.insert(with_folder.end(), {"--data-dir", data});
        auto r = run_process(KIVRA_BINARY, with_folder);
        EXPECT_EQ(r.exit_code, 1) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("'" + data + "' is in use"), std::string::npos) << r.err;
    }
    EXPECT_EQ(counter(), "2\n") << "no second start was counted";
    game.kill_now();
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// SIGTERM and SIGINT ask the headless runs to quit as closing the window does: the application's
// quit event, the run's last lines, the profile saved, and exit 0.
TEST(StoreInUse, ASignalToQuitEndsAHeadlessRunAsAQuitDoes) {
    struct Case {
        std::vector<std::string> args;
        int signal;
        const char* last;  // what the run's output ends with
    };
    TempDir dir;
    const std::string script =
        write_script(dir,
                     "frames 2\nclick LevelButton1\nframes 1\nclick PlayButton\n"
                     "wait 3600\n");
    const Case cases[] = {
        // The bot's table ends with the last level it played: the one the signal stopped ("lost"),
        // or, when the signal falls between two levels, the one before ("won"); either row ends
        // in its figures.
        {{"autoplay", "--levels", "1-5"}, SIGTERM, " s "},
        {{"sim", script}, SIGINT, "{\"profile\":"},
        {{"play", "--headless"}, SIGTERM, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const std::string data = dir.path() + "/" + c.args[0];
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--data-dir", data});
        Running run(args);
        // Signalled once it plays a level (the bot: its second), where a quit sends its event.
        const std::string playing = c.args[0] == "autoplay" ? "\"LevelEnd_Level1\""
                                    : c.args[0] == "sim"    ? "\"LoadSceneWithLoading_1\""
                                                            : "\"MainMenuLoaded\"";
        for (int i = 0; i < 3000 && read_all(fs::path(data) / "analytics.jsonl").find(playing) ==
                                        std::string::npos;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run.signal(c.signal);
        EXPECT_EQ(run.finish(), 0) << run.err();
        const std::string events = read_all(fs::path(data) / "analytics.jsonl");
        if (c.args[0] != "play") {
            EXPECT_NE(events.find("\"OnApplicationQuit_Level"), std::string::npos) << events;
            ASSERT_FALSE(run.lines().empty());
            EXPECT_NE(run.lines().back().find(c.last), std::string::npos) << run.lines().back();
            if (c.args[0] == "sim") {
                bool said = false;
                for (const auto& line : run.lines()) {
                    said = said || line.find("Quitting on SIGINT") != std::string::npos;
                }
                EXPECT_TRUE(said) << "the signal ended the run, not the script";
            }
        } else {
            EXPECT_NE(run.err().find("Quitting on SIGTERM"), std::string::npos) << run.err();
        }
        // The profile was saved: the start is counted in the store.
        EXPECT_EQ(run_process(KIVRA_BINARY,
                              {"prefs", "get", "ApplicationStartedCounter", "--data-dir", data})
                      .out,
                  "1\n");
    }
}

TEST(StoreInUse, QuittingWhileTheLockIsStillHeldFailsNamingTheDataFolder) {
    TempDir dir;
    const std::string script = write_script(dir, kWinLevel1);
    struct Case {
        std::string data;
        std::vector<std::string> args;
    };
    std::vector<Case> cases = {{dir.path() + "/sim", {"sim", script}},
                               {dir.path() + "/play", {"play", "--headless", "--frames", "2"}}};
    std::vector<json> before;
    std::vector<std::unique_ptr<LockHolder>> holders;
    std::vector<std::unique_ptr<Running>> runs;
    for (Case& c : cases) {
        ASSERT_EQ(run_process(KIVRA_BINARY, {"--headless", "--frames", "2", "--data-dir", c.data})
                      .exit_code,
                  0);
        // The baseline is taken after the setup run and before the lock.
        before.push_back(store_as_json(c.data));
        holders.push_back(std::make_unique<LockHolder>(fs::path(c.data) / "prefs.sqlite"));
        c.args.insert(c.args.end(), {"--data-dir", c.data});
    }
    // Starting both before finishing either lets their waits for the lock overlap.
    for (const Case& c : cases) runs.push_back(std::make_unique<Running>(c.args));  // both wait
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].args[0]);
        EXPECT_EQ(runs[i]->finish(), 1);
        const std::string& err = runs[i]->err();
        EXPECT_NE(err.find("the data folder '" + cases[i].data + "' is in use"), std::string::npos)
            << err;
        EXPECT_NE(err.find("unsaved changes are lost"), std::string::npos) << err;
        holders[i]->release();
        // Nothing of the failed run may reach the store, not even its start count.
        EXPECT_EQ(store_as_json(cases[i].data), before[i]);
    }
    // The trace ends with the error, not with a profile that the store does not hold.
    const auto& trace = runs[0]->lines();
    ASSERT_FALSE(trace.empty());
    EXPECT_TRUE(json::parse(trace.back()).contains("error")) << trace.back();
    for (const auto& line : trace) EXPECT_FALSE(json::parse(line).contains("profile")) << line;
}

TEST(StoreInUse, ASecondGameOnTheFolderStopsAtOnceAndAKilledGameBlocksNothing) {
    TempDir dir;
    const std::string data = dir.path() + "/data";
    ASSERT_EQ(
        run_process(KIVRA_BINARY, {"--headless", "--frames", "1", "--data-dir", data}).exit_code,
        0);
    Running game({"play", "--headless", "--data-dir", data});  // runs until killed
    // It holds the folder once it has counted its start (the inspector's reads take no lock).
    auto started = [&] {
        return run_process(KIVRA_BINARY,
                           {"prefs", "get", "ApplicationStartedCounter", "--data-dir", data})
                   .out == "2\n";
    };
    // Up to 2000 tries with 10 ms pauses, so at least 20 s before giving up. The setup run left
    // the counter at 1, so "2" can only come from the running game.
    for (int i = 0; i < 2000 && !started(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // waiting for it to start
    }
    // Asks once more, so a loop that ran out of tries fails here.
    ASSERT_TRUE(started());

    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // Commands that would write must stop with 1, while the reading ones succeed beside the
    // running game.
    const Case cases[] = {
        {{"play", "--headless", "--frames", "1"}, 1},
        {{"sim", write_script(dir, "frames 1\n")}, 1},
        {{"prefs", "set", "CurrentCoins", "5"}, 1},
        {{"prefs", "delete", "CurrentCoins"}, 1},
        {{"prefs", "reset"}, 1},
        {{"prefs", "dump"}, 0},
        {{"prefs", "get", "ApplicationStartedCounter"}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--data-dir", data});
        auto r = run_process(KIVRA_BINARY, args);
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        if (c.code != 0) {
            EXPECT_NE(r.err.find("'" + data + "' is in use"), std::string::npos) << r.err;
        }
    }
    // Still 0, so the refused `prefs set` of 5 did not get through.
    EXPECT_EQ(run_process(KIVRA_BINARY, {"prefs", "get", "CurrentCoins", "--data-dir", data}).out,
              "0\n");

    game.kill_now();  // the kernel lets go of the lock
    EXPECT_EQ(
        run_process(KIVRA_BINARY, {"--headless", "--frames", "1", "--data-dir", data}).exit_code,
        0);
}

}  // namespace
