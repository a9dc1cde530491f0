#include "platform/system/url_opener.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <vector>

#include "platform/engine/log.h"

#if !defined(__EMSCRIPTEN__)
extern char** environ;
#endif

#if defined(__EMSCRIPTEN__)
// A new tab of the player's browser. The address goes over as a string argument, never as
// script text, and the new page gets no handle on this one.
EM_JS(void, open_in_new_tab, (const char* url),
      { window.open(UTF8ToString(url), "_blank", "noopener,noreferrer"); });
#endif

namespace engine::system {

namespace {
UrlOpener::Mode& mode() {
    static UrlOpener::Mode m = UrlOpener::Mode::Headless;
    return m;
}
std::function<void(const std::string&)>& observer() {
    static std::function<void(const std::string&)> o;
    return o;
}

// Only web addresses are handed on, so that nothing else (a file, an option for the opener)
// can be slipped in through the address.
bool is_web_address(const std::string& url) {
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}
}  // namespace

void UrlOpener::SetMode(Mode m) {
    mode() = m;
}
UrlOpener::Mode UrlOpener::GetMode() {
    return mode();
}

void UrlOpener::SetObserver(std::function<void(const std::string&)> o) {
    observer() = std::move(o);
}

bool UrlOpener::Open(const std::string& url) {
    if (!is_web_address(url)) {
        log().error("Not opening '" + url + "': only http and https addresses are opened");
        return false;
    }
    if (auto& o = observer()) o(url);
    if (mode() == Mode::Headless) {
        log().info("Opening URL " + url);
        return true;
    }
#if defined(__EMSCRIPTEN__)
    // (With noopener the browser answers null even when the tab opened: nothing to check.)
    open_in_new_tab(url.c_str());
    return true;
#else
    std::string program = "xdg-open";
    std::string argument = url;
    std::vector<char*> argv{program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        log().warning("Could not start the desktop's opener for " + url);
        return false;
    }
    // The opener hands the address to the browser and exits; reap it.
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

}  // namespace engine::system
