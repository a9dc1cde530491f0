#include "app/headless.h"

#include <iostream>

#include "app/game_session.h"
#include "app/quit_signals.h"
#include "platform/storage/store_error.h"

namespace kivra::app {

int run_headless(const HeadlessOptions& options) {
    int listener = engine::log().add_listener([](const engine::LogLine& line) {
        std::cerr << "[" << engine::to_string(line.level) << "] " << line.text << '\n';
    });
    int code = 0;
    try {
        GameSession session(options.data_dir);
        engine::Engine& engine = session.engine();
        QuitSignals signals;
        engine.load_scene(0);
        std::uint64_t frame = 0;
        while (!QuitSignals::quit_if_asked(engine) && !engine.quit_requested() &&
               (!options.frames || frame < *options.frames)) {
            engine.run_frame();
            ++frame;
        }
        std::string error;
        if (!session.close(error)) {
            std::cerr << "kivra: the stored profile could not be saved: " << error << '\n';
            code = 1;
        }
    } catch (const engine::storage::StoreError& e) {
        std::cerr << "kivra: the stored profile cannot be opened: " << e.what() << '\n';
        code = 1;
    }
    engine::log().remove_listener(listener);
    return code;
}

}  // namespace kivra::app
