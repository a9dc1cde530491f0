/*
 * Captures a running scene frame by frame: awake prepares the folder once, then each update either
 * requests the image numbered shotCount or, past maxFrames, quits. The two steps share
 * folder_ready_, which decides whether captures are requested, and reported_, which keeps the log
 * to one error.
 */
#include "devtools/screen_recorder.h"

#include <string>
#include <system_error>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/render/screen_capture.h"

namespace kivra {

std::filesystem::path ScreenRecorder::FolderFor(const std::filesystem::path& data_path) {
    // The ".." stays in the path for the file system to resolve: "/game/data" gives
    // "/game/data/../Screenshots/video".
    return std::filesystem::path(data_path.string() + "/../Screenshots/video");
}

void ScreenRecorder::awake() {
    engine::Engine& e = engine();
    e.application().target_frame_rate = 1;
    const std::filesystem::path folder = FolderFor(e.application().data_path);
    std::error_code error;
    folder_ready_ = std::filesystem::is_directory(folder, error);
    if (!folder_ready_) {
        std::filesystem::create_directories(folder, error);
        // The folder is looked up again because create_directories also returns false when nothing
        // had to be made, so its result alone does not show failure.
        folder_ready_ = !error && std::filesystem::is_directory(folder, error);
        if (!folder_ready_) {
            engine::log().error("ScreenRecorder: cannot make the folder '" + folder.string() +
                                "'" + (error ? ": " + error.message() : std::string()));
            reported_ = true;  // that says already why no image is written
        }
    }
}

void ScreenRecorder::update() {
    // With maxFrames = 2 the updates at counts 0, 1 and 2 request images, and the one at count 3
    // quits.
    if (shotCount > maxFrames) {
        engine().quit();
        return;
    }
    const std::filesystem::path file = FolderFor(engine().application().data_path) /
                                       ("shot" + std::to_string(shotCount) + ".png");
    if (!folder_ready_ || !engine::render::ScreenCapture::Request(file)) {
        if (!reported_) {
            engine::log().error("ScreenRecorder: there is no screen to capture; frame " +
                                std::to_string(shotCount) + " and those after it are not written");
            reported_ = true;
        }
    }
    shotCount += 1;
}

void ScreenRecorder::StopRecording() { engine().quit(); }

}  // namespace kivra
