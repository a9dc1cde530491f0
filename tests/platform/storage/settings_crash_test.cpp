#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage/settings.h"
#include "temp_dir.h"

extern char** environ;

namespace {

using engine::storage::OpenMode;
using engine::storage::Settings;
using storage_test::TempDir;

// The child process that commits a counter in a loop; killed on every way out of the test.
class Child {
  public:
    Child(const char* program, const std::string& store) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        out_ = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::string program_arg = program;
        std::string store_arg = store;
        char* argv[] = {program_arg.data(), store_arg.data(), nullptr};
        const int rc = posix_spawn(&pid_, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(out_);
            throw std::runtime_error(std::string("could not start ") + program);
        }
    }
    ~Child() {
        kill();
        ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next whole line the child printed; nothing once it has gone and all is read.
    std::optional<std::string> next_line() {
        for (;;) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // SIGKILL and reap; returns whether it died of that signal.
    bool kill() {
        if (pid_ <= 0) return false;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

TEST(SettingsCrash, AKilledWriterLosesNothingItHadCommitted) {
    TempDir dir;
    const std::string store = (dir / "prefs.sqlite").string();
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // A random moment to kill at; real time is fine here, nothing is timed.
    std::uniform_int_distribution<int> delay_us(0, 20000);

    long long stored_before = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        long long last_printed = 0;
        {
            Child child(KIVRA_SETTINGS_CRASH_CHILD, store);
            for (int i = 0; i < 3; ++i) {
                const auto line = child.next_line();
                ASSERT_TRUE(line) << "the child stopped before printing three numbers";
                last_printed = std::stoll(*line);
                // It carries on from what the last round left: nothing committed went missing.
                if (i == 0) {
                    EXPECT_EQ(last_printed, stored_before + 1);
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
            EXPECT_TRUE(child.kill());
            while (const auto line = child.next_line()) last_printed = std::stoll(*line);
        }

        std::vector<std::string> notices;
        auto s = Settings::open(store, OpenMode::MustExist,
                                [&](const std::string& line) { notices.push_back(line); });
        const long long stored = std::stoll(s->get("coins"));
        // The child may have committed one number more than it got to print.
        EXPECT_GE(stored, last_printed);
        EXPECT_LE(stored, last_printed + 1);
        EXPECT_EQ(notices, std::vector<std::string>{});
        stored_before = stored;
    }
    for (const auto& name : dir.names())
        EXPECT_EQ(name.find(".corrupt-"), std::string::npos) << name;
}

}  // namespace
