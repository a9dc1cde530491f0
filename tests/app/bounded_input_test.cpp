// Files and arguments from outside, through the executable: the readers open only regular files
// and read at most their cap, refusing the rest at once with exit 2 and the file's name; echoed
// arguments are cut and escaped; remote settings never stop the game; the bot's report carries
// the game's warnings and errors.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "scenes/level_map.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run_process;
using testing_support::TempDir;

// Counts overlapping matches too, as the search resumes one character after each hit: "aa" occurs
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Copies the five real level files into the test's folder, so that a test can spoil one without
// touching the originals. The executable is pointed at the copies through KIVRA_LEVELS_DIR.
fs::path copy_levels(const TempDir& dir) {
    const fs::path to = dir / "levels";
    fs::create_directories(to);
    for (int n = 1; n <= 5; ++n) {
        fs::copy_file(kivra::scenes::level_file(n), to / ("level" + std::to_string(n) + ".txt"));
    }
    return to;
}

// Something in place of a file that must never be read as one, or read whole.
struct Kind {
    const char* label;
    // Callers must use the returned path, not the one they passed: the device case ignores its
    // argument and gives /dev/zero.
    std::function<fs::path(const fs::path& at, std::uintmax_t cap)> make;  // returns the path
    // The part of the error message that follows the file's name.
    const char* said;
};

// The first two kinds would hang a careless reader: opening a FIFO for reading waits for a writer,
// and /dev/zero never ends. Neither shows up in a check of the file's size, so the type has to be
// checked first.
const Kind kKinds[] = {
    {"a FIFO",
     [](const fs::path& at, std::uintmax_t) {
         EXPECT_EQ(mkfifo(at.c_str(), 0644), 0);
         return at;
     },
     "is a FIFO, not a regular file"},
    {"a device", [](const fs::path&, std::uintmax_t) { return fs::path("/dev/zero"); },
     "is a character device, not a regular file"},
    {"a folder",
     [](const fs::path& at, std::uintmax_t) {
         fs::create_directory(at);
         return at;
     },
     "is a directory"},
    {"a file one byte over the cap",
     [](const fs::path& at, std::uintmax_t cap) {
         // The file must exist before it can be resized, and the temporary stream is closed by the
         // end of this statement. One byte over is the smallest size refused: a cap of 1048576
         // gives a file of 1048577 bytes.
         std::ofstream(at) << "#";
         fs::resize_file(at, cap + 1);  // sparse: costs no disk
         return at;
     },
     "is larger than"},
};

TEST(BoundedInput, AScriptThatIsNoRegularFileOrTooLargeExitsTwoNamingIt) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.label);
        TempDir dir;
        // The cap passed here, 16 MiB, has to match the script reader's own; with a larger cap in
        // the reader the last case would no longer be refused for its size.
        const fs::path script = kind.make(dir / "script.sim", 16u << 20);
        const auto r =
            run_process(KIVRA_BINARY, {"sim", script.string(), "--data-dir", dir.path() + "/d"});
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("script '" + script.string() + "' " + kind.said), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(dir / "d")) << "nothing is written";
    }
}

TEST(BoundedInput, ALevelFileThatIsNoRegularFileOrTooLargeExitsTwoNamingIt) {
    for (const Kind& kind : kKinds) {
        if (std::string(kind.label) == "a device") continue;  // a level file is in its folder
        SCOPED_TRACE(kind.label);
        TempDir dir;
        const fs::path levels = copy_levels(dir);
        // The copied file has to go first, since mkfifo and create_directory cannot make their
        // entry where a regular file already stands.
        fs::remove(levels / "level1.txt");
        const fs::path level = kind.make(levels / "level1.txt", 1u << 20);
        // The script is valid, so the exit code can only come from the level file.
        std::ofstream(dir / "script.sim") << "frames 1\n";
        const auto r = run_process(
            KIVRA_BINARY, {"sim", (dir / "script.sim").string(), "--data-dir", dir.path() + "/d"},
            {"KIVRA_LEVELS_DIR=" + levels.string()});
        EXPECT_EQ(r.exit_code, 2) << r.err;
        // Level errors have the form path:line:column. Both numbers are 0 here because the file
        // was refused before any of it was parsed.
        EXPECT_NE(r.err.find(level.string() + ":0:0: " + kind.said), std::string::npos) << r.err;
    }
}

TEST(BoundedInput, AConfigurationThatIsNoRegularFileOrTooLargeExitsTwoNamingIt) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.label);
        TempDir dir;
        const fs::path config = kind.make(dir / "config.json", 1u << 20);
        const auto r =
            run_process(KIVRA_BINARY, {"play", "--headless", "--frames", "1", "--config",
                                       config.string(), "--data-dir", dir.path() + "/d"});
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("configuration file '" + config.string() + "' " + kind.said),
                  std::string::npos)
            << r.err;
    }
}

// A FIFO, or a folder, in the place of any file of the data folder: every headless command
// refuses the folder at once with exit 2, naming the file; none waits on it.
TEST(BoundedInput, AFileOfTheDataFolderThatIsNoRegularFileExitsTwoNamingIt) {
    const std::vector<std::vector<std::string>> commands = {
        {"play", "--headless", "--frames", "2"},
        {"sim", "SCRIPT"},
        {"autoplay", "--levels", "1-1"},
        {"prefs", "dump"},
    };
    for (const char* name : {"prefs.sqlite", "prefs.sqlite-wal", "prefs.sqlite-shm", "kivra.lock",
                             "analytics.jsonl", "remote-settings.json"}) {
        for (const Kind& kind : {kKinds[0], kKinds[2]}) {
            SCOPED_TRACE(std::string(name) + ", " + kind.label);
            TempDir dir;
            const fs::path data = dir / "data";
            ASSERT_EQ(run_process(KIVRA_BINARY, {"play", "--headless", "--frames", "2",
                                                 "--data-dir", data.string()})
                          .exit_code,
                      0);
            fs::remove(data / name);
            const fs::path file = kind.make(data / name, 0);
            std::ofstream(dir / "script.sim") << "frames 1\n";
            for (std::vector<std::string> args : commands) {
                for (std::string& a : args) {
                    if (a == "SCRIPT") a = (dir / "script.sim").string();
                }
                args.insert(args.end(), {"--data-dir", data.string()});
                const auto r = run_process(KIVRA_BINARY, args);
                EXPECT_EQ(r.exit_code, 2) << args[0] << ": " << r.err;
                EXPECT_NE(r.err.find(file.string() + " " + kind.said), std::string::npos)
                    << args[0] << ": " << r.err;
            }
        }
    }
}

TEST(BoundedInput, EchoedArgumentsAreCutAndTheirControlCharactersEscaped) {
    const std::string huge(100000, 'x');  // near the most one argument may hold
    auto unknown = run_process(KIVRA_BINARY, {huge});
    EXPECT_EQ(unknown.exit_code, 2);
    // The whole message stays under 400 bytes for an argument of 100000, and the note of the full
    // length shows that the text was cut.
    EXPECT_LT(unknown.err.size(), 400u) << unknown.err.substr(0, 400);
    EXPECT_NE(unknown.err.find("... (100000 bytes)"), std::string::npos);

    // ESC [2J clears a terminal's screen, so echoing it raw would let an argument act on the
    // terminal. The newline must be escaped as well, to keep the message on one line.
    auto escaped = run_process(KIVRA_BINARY, {"pl\x1b[2Jay\nnext"});
    EXPECT_EQ(escaped.exit_code, 2);
    EXPECT_NE(escaped.err.find("'pl\\x1b[2Jay\\x0anext'"), std::string::npos) << escaped.err;
    EXPECT_EQ(escaped.err.find('\x1b'), std::string::npos);

    auto option = run_process(KIVRA_BINARY, {"play", "--headless", "--frames", "1\r\n" + huge});
    EXPECT_EQ(option.exit_code, 2);
    EXPECT_LT(option.err.size(), 400u);
    EXPECT_EQ(option.err.find('\r'), std::string::npos);

    // A script's words are echoed the same way: a NUL byte as \x00.
    TempDir dir;
    // The length of 10 is needed: without it the string would end at the NUL. A script carries
    // this case because a program argument cannot contain a NUL byte.
    std::ofstream(dir / "nul.sim") << std::string("frames\0 1\n", 10);
    auto script = run_process(KIVRA_BINARY, {"sim", (dir / "nul.sim").string()});
    EXPECT_EQ(script.exit_code, 2);
    EXPECT_NE(script.err.find("\\x00"), std::string::npos) << script.err;
    EXPECT_EQ(script.err.find('\0'), std::string::npos);
}

TEST(BoundedInput, AnOutOfRangeRemoteNumberIsOneErrorNamingTheFileAndThePlayGoesOn) {
    TempDir dir;
    // 1e309 is well-formed JSON but beyond the largest double, about 1.8e308. The number starts at
    // the seventh character, which is the column expected below.
    std::ofstream(dir / "remote-settings.json") << "{\"x\": 1e309}\n";
    auto r = run_process(KIVRA_BINARY,
                         {"play", "--headless", "--frames", "10", "--data-dir", dir.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Exactly one error is allowed, so the file must not be reported again on later frames.
    EXPECT_EQ(count(r.err, "[error]"), 1u) << r.err;
    EXPECT_EQ(count(r.err, "remote-settings.json' is malformed at line 1, column 7"), 1u) << r.err;
}

TEST(BoundedInput, AutoplayShowsAMalformedLevelFilesPlace) {
    TempDir dir;
    const fs::path levels = copy_levels(dir);
    // Only level 2 is spoiled, and the bad map row is the file's third line, the one named in the
    // expected place.
    std::ofstream(levels / "level2.txt") << "name = Broken\nmap:\n#?#\n";
    auto r =
        run_process(KIVRA_BINARY, {"autoplay", "--levels", "1-2", "--data-dir", dir.path() + "/d"},
                    {"KIVRA_LEVELS_DIR=" + levels.string()});
    // A level that fails to load during a bot run gives 1, unlike the sim command above, which
    // exits with 2 for a bad level file.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("[error] "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find((levels / "level2.txt").string() + ":3:1:"), std::string::npos) << r.err;
}

}  // namespace
