/*
 * Checks backend addresses and holds the program's one settings object, whose addresses stay empty
 * until an install replaces them; installing checks nothing itself.
 */
#include "app/backend_settings.h"

#include "persistence/persistence_settings.h"

namespace kivra::app {

namespace {
BackendSettings& current() {
    static BackendSettings settings;
    return settings;
}
}  // namespace

void ValidateBackendUrl(const std::string& setting, const std::string& url) {
    if (url.empty()) return;
    const bool scheme = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    const std::size_t host_start = url.find("://") + 3;
    bool printable = url.size() <= 2000;
    for (char c : url) printable = printable && c > ' ' && c < 0x7f;
    if (!scheme || !printable || host_start >= url.size() || url[host_start] == '/') {
        throw ConfigError("setting " + setting +
                          " must be an http:// or https:// address with a host, without spaces");
    }
}

const BackendSettings& CurrentBackendSettings() {
    return current();
}

// Overwrites the shared object in place, so references from CurrentBackendSettings see the new
// values.
void InstallBackendSettings(const BackendSettings& settings) {
    current() = settings;
}

}  // namespace kivra::app
