// The game's entry in the browser. The page has mounted the profile's folder (kept in
// IndexedDB) and holds the profile's lock before this runs; its address may ask for the
// frame-time bench (web/page.js turns it into arguments).
#include <iostream>

#include "app/web_run.h"

int main(int argc, char** argv) {
    try {
        kivra::app::WebRunOptions options;
        if (const std::string problem = kivra::app::parse_web_arguments(argc, argv, options);
            !problem.empty()) {
            std::cerr << "kivra: " << problem << '\n';
            return 2;
        }
        return kivra::app::run_web(options, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "kivra: " << e.what() << '\n';
        return 1;
    }
}
