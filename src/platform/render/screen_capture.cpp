/*
 * Keeps a process-wide queue of screenshot paths, accepted only while capture is available and
 * dropped when it ends.
 */
#include "platform/render/screen_capture.h"

#include <utility>

namespace engine::render {

namespace {
bool available = false;
std::vector<std::filesystem::path> requests;
}  // namespace

void ScreenCapture::SetAvailable(bool value) {
    available = value;
    if (!available) requests.clear();
}

bool ScreenCapture::Available() { return available; }

bool ScreenCapture::Request(const std::filesystem::path& path) {
    if (!available) return false;
    requests.push_back(path);
    return true;
}

std::vector<std::filesystem::path> ScreenCapture::TakeRequests() {
    // The exchange empties the queue as it returns it, so a path is handed out once.
    return std::exchange(requests, {});
}

}  // namespace engine::render
