#pragma once

#include <functional>
#include <string>

namespace engine::system {

// Opens a web address. In the window the address goes to the desktop's opener as one argument
// of its argument list, never through a shell; headless, the address is only written to the log.
class UrlOpener {
  public:
    enum class Mode { Headless, Desktop };

    static void SetMode(Mode mode);
    static Mode GetMode();
    // Returns whether the address was handed on (headless: always, after logging it).
    static bool Open(const std::string& url);
    // Sees every address opened, in any mode (tests and the scripted runner).
    static void SetObserver(std::function<void(const std::string&)> observer);
};

}  // namespace engine::system
