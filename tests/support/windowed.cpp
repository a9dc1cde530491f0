/*
 * Starts a program that needs a display by building one command line and handing it to
 * run_process. Wrappers go in front of the program as needed: env for sanitizer options, then
 * xvfb-run when DISPLAY is unset or empty. A separate check reads the error output to tell a
 * missing window from other outcomes.
 */
#include "support/windowed.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace testing_support {

std::string find_in_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / program;
        // The first match in PATH order wins, and empty entries are skipped.
        if (!dir.empty() && std::filesystem::exists(candidate)) return candidate.string();
    }
    return {};
}

std::optional<ProcessResult> run_windowed(const std::string& program,
                                          const std::vector<std::string>& args) {
    std::vector<std::string> command{program};
#if defined(__SANITIZE_ADDRESS__)
    // The display's libraries leak at exit (D-Bus, and the GL driver, unloaded before the leak
    // check, so that no suppression can name it): the address checks stay, the leak check goes.
    const std::string env = find_in_path("env");
    if (!env.empty()) command = {env, "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", program};
#endif
    command.insert(command.end(), args.begin(), args.end());
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        const std::string xvfb = find_in_path("xvfb-run");
        if (xvfb.empty()) return std::nullopt;
        // Inserting at the front keeps the env wrapper, if present, inside the virtual display's
        // command. The -a option lets xvfb-run pick a free server number.
        command.insert(command.begin(), {xvfb, "-a", "-s", "-screen 0 1280x720x24 -noreset"});
    }
    const std::string first = command.front();
    return run_process(first, std::vector<std::string>(command.begin() + 1, command.end()));
}

std::string window_missing(const ProcessResult& r) {
    // The match is on message text, so a change of wording in the program must be repeated here.
    if (r.err.find("cannot open the window") != std::string::npos) return r.err;
    if (r.err.find("xvfb-run: error") != std::string::npos) return r.err;
    return {};
}

}  // namespace testing_support
