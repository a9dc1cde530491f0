#include "app/data_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace kivra::app {

namespace {
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}
}  // namespace

std::filesystem::path resolve_data_dir(const std::optional<std::string>& from_command_line,
                                       bool create) {
    std::filesystem::path dir;
    if (from_command_line && !from_command_line->empty()) {
        dir = *from_command_line;
    } else if (auto v = env("KIVRA_DATA_DIR")) {
        dir = *v;
    } else if (auto xdg = env("XDG_DATA_HOME")) {
        dir = std::filesystem::path(*xdg) / "kivra";
    } else if (auto home = env("HOME")) {
        dir = std::filesystem::path(*home) / ".local" / "share" / "kivra";
    } else {
        throw std::runtime_error(
            "no data folder: give --data-dir, or set KIVRA_DATA_DIR, XDG_DATA_HOME or HOME");
    }
    if (!create) return dir;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) {
        throw std::runtime_error("cannot use data folder '" + dir.string() +
                                 "': " + (ec ? ec.message() : std::string("not a folder")));
    }
    return dir;
}

}  // namespace kivra::app
