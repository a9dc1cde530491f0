#include "support/windowed.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace testing_support {

namespace {

std::string find_in_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / program;
        if (!dir.empty() && std::filesystem::exists(candidate)) return candidate.string();
    }
    return {};
}

}  // namespace

std::optional<ProcessResult> run_windowed(const std::string& program,
                                          const std::vector<std::string>& args) {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return run_process(program, args);
    const std::string xvfb = find_in_path("xvfb-run");
    if (xvfb.empty()) return std::nullopt;
    std::vector<std::string> wrapped{"-a", "-s", "-screen 0 1280x720x24 -noreset", program};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return run_process(xvfb, wrapped);
}

std::string window_missing(const ProcessResult& r) {
    if (r.err.find("cannot open the window") != std::string::npos) return r.err;
    if (r.err.find("xvfb-run: error") != std::string::npos) return r.err;
    return {};
}

}  // namespace testing_support
