// What the executable loads: the headless commands start without the window's, the display's,
// the sound's and the network's libraries (the dynamic loader's own log, LD_DEBUG=files, names
// every object it maps, at start and by dlopen later); the window's commands are handed to the
// full program beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessResult;
using testing_support::run_process;
using testing_support::TempDir;

// The objects the loader mapped, by the names it looked for ("libc.so.6"), from its log lines
// "file=NAME [0];  generating link map".
std::vector<std::string> loaded_objects(const std::string& loader_log) {
    std::vector<std::string> names;
    std::istringstream lines(loader_log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("generating link map") == std::string::npos) continue;
        const auto start = line.find("file=");
        if (start == std::string::npos) continue;
        const auto end = line.find(' ', start);
        names.push_back(line.substr(start + 5, end - start - 5));
    }
    return names;
}

bool any_named(const std::vector<std::string>& names, const std::string& part) {
    for (const std::string& name : names) {
        if (name.find(part) != std::string::npos) return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + ' ';
    return text;
}

// The end of a long log, for a failure's message.
std::string tail(const std::string& text) {
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

ProcessResult run_logged(const std::vector<std::string>& args) {
    return run_process(KIVRA_BINARY, args, {"LD_DEBUG=files"});
}

// Parts of the names of the window's (SDL, OpenGL, the display servers', libpng), the sound's
// and the network's libraries.
const char* const kWindowSoundNetwork[] = {"SDL", "libGL", "libOpenGL", "libEGL", "X11", "xcb",
                                           "wayland", "asound", "pulse", "png", "curl"};

TEST(Startup, HeadlessCommandsLoadNoWindowSoundOrNetworkLibrary) {
    TempDir dir;
    const std::string data = dir.path() + "/data";
    const fs::path script = dir / "wait.sim";
    std::ofstream(script) << "wait 5\n";
    const std::vector<std::vector<std::string>> runs = {
        {"--help"},
        {"play", "--headless", "--frames", "3", "--data-dir", data},
        {"sim", script.string(), "--data-dir", data},
        {"autoplay", "--levels", "1", "--data-dir", data},
        {"prefs", "get", "UnlockedLevel", "--data-dir", data},
        {"prefs", "dump", "--data-dir", data},
    };
    for (const auto& args : runs) {
        const ProcessResult r = run_logged(args);
        ASSERT_EQ(r.exit_code, 0) << args[0] << ": " << tail(r.err);
        const auto loaded = loaded_objects(r.err);
        // The log is read at all: the C library is in it.
        ASSERT_TRUE(any_named(loaded, "libc.so")) << args[0] << ": " << joined(loaded);
        for (const char* part : kWindowSoundNetwork) {
            EXPECT_FALSE(any_named(loaded, part))
                << args[0] << " " << args[1] << " loaded " << part << ": " << joined(loaded);
        }
    }
}

TEST(Startup, ACollectorLoadsTheNetworkLibraryAndStillNoWindow) {
    TempDir dir;
    const fs::path script = dir / "wait.sim";
    std::ofstream(script) << "wait 5\n";
    // Nothing listens there: the sends fail, after libcurl is loaded to make them.
    const ProcessResult r = run_logged({"sim", script.string(), "--data-dir", dir.path() + "/data",
                                        "--collector", "http://127.0.0.1:1"});
    ASSERT_EQ(r.exit_code, 0) << tail(r.err);
    const auto loaded = loaded_objects(r.err);
    EXPECT_TRUE(any_named(loaded, "libcurl")) << joined(loaded);
    EXPECT_FALSE(any_named(loaded, "SDL")) << joined(loaded);
}

TEST(Startup, WindowCommandsRunTheFullProgramBesideTheExecutable) {
    TempDir dir;
    // Through a link from elsewhere: the program beside the executable itself is found. An
    // unknown scene is refused by the window's program, before any window opens.
    const fs::path link = dir / "kivra";
    fs::create_symlink(fs::absolute(KIVRA_BINARY), link);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"play", "--scene", "Nowhere"},
          std::vector<std::string>{"record", "--scene", "Nowhere", "--frames", "0"}}) {
        const ProcessResult r = run_process(link.string(), args);
        EXPECT_EQ(r.exit_code, 2) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("unknown scene 'Nowhere'"), std::string::npos) << r.err;
    }

    // A copy alone in its folder says what is missing and exits 1.
    const fs::path alone = dir / "alone";
    fs::create_directory(alone);
    fs::copy_file(KIVRA_BINARY, alone / "kivra");
    const ProcessResult r =
        run_process((alone / "kivra").string(), {"play", "--data-dir", dir.path() + "/data"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("kivra-window"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("could not be started"), std::string::npos) << r.err;
    // The headless commands need nothing beside it.
    EXPECT_EQ(run_process((alone / "kivra").string(),
                          {"play", "--headless", "--frames", "1", "--data-dir",
                           dir.path() + "/data"})
                  .exit_code,
              0);
}

}  // namespace
