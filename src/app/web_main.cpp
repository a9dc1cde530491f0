// The game's entry in the browser. The page has mounted the profile's folder (kept in
// IndexedDB) and holds the profile's lock before this runs.
#include <iostream>

#include "app/web_run.h"

int main() {
    try {
        return kivra::app::run_web("/profile", std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "kivra: " << e.what() << '\n';
        return 1;
    }
}
