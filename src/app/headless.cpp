#include "app/headless.h"

#include <iostream>
#include <memory>

#include "foundation/version.h"
#include "platform/engine/engine.h"
#include "platform/storage/store_error.h"
#include "platform/storage/stored_settings.h"
#include "scenes/build_list.h"

namespace kivra::app {

int run_headless(const HeadlessOptions& options) {
    engine::ApplicationInfo info;
    info.version = kAppVersion;
    info.data_path = options.data_dir;

    int listener = engine::log().add_listener([](const engine::LogLine& line) {
        std::cerr << "[" << engine::to_string(line.level) << "] " << line.text << '\n';
    });
    try {
        engine::storage::StoredSettings::OpenFolder(
            options.data_dir, [](const std::string& line) { engine::log().error(line); });
    } catch (const engine::storage::StoreError& e) {
        std::cerr << "kivra: the stored profile cannot be opened: " << e.what() << '\n';
        engine::log().remove_listener(listener);
        return 1;
    }
    {
        engine::Engine engine(info, std::make_unique<engine::ManualClock>(1.0 / 60.0));
        engine::storage::AttachAutosave(engine);
        engine.set_build_list(scenes::make_build_list());
        engine.load_scene(0);
        std::uint64_t frame = 0;
        while (!engine.quit_requested() && (!options.frames || frame < *options.frames)) {
            engine.run_frame();
            ++frame;
        }
        engine.quit();
    }
    int code = 0;
    try {
        engine::storage::StoredSettings::Close();
    } catch (const engine::storage::StoreError& e) {
        std::cerr << "kivra: the stored profile could not be saved: " << e.what() << '\n';
        code = 1;
    }
    engine::log().remove_listener(listener);
    return code;
}

}  // namespace kivra::app
