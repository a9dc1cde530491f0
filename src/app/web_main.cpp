// The game's entry in the browser. The page has mounted the profile's folder (kept in
// IndexedDB) and holds the profile's lock before this runs; its address may ask for the
// frame-time bench (web/page.js turns it into arguments).
#include <emscripten.h>

#include <iostream>

#include "app/web_run.h"

namespace {

// The game could not start: the page shows why (what was written to standard error last).
EM_JS(void, tell_page_failed, (int code), {
    if (Module.kivraFailed) Module.kivraFailed(code);
});

int failed(int code) {
    std::cerr << std::flush;
    tell_page_failed(code);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        kivra::app::WebRunOptions options;
        if (const std::string problem = kivra::app::parse_web_arguments(argc, argv, options);
            !problem.empty()) {
            std::cerr << "kivra: " << problem << '\n';
            return failed(2);
        }
        if (const int code = kivra::app::run_web(options, std::cerr); code != 0)
            return failed(code);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kivra: " << e.what() << '\n';
        return failed(1);
    }
}
