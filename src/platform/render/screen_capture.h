#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace engine::render {

// Screenshots for developer tools. A component asks during a frame for that frame to be written
// to a PNG file; the window writes it once the frame has been drawn, before it is presented.
// Headless runs have nothing to capture: Available() is false there and requests are refused.
// Process-wide; main thread only.
class ScreenCapture {
  public:
    ScreenCapture() = delete;

    // The window says whether it can capture (true while it is open).
    static void SetAvailable(bool available);
    static bool Available();

    // Asks for the frame being made to be written to `path` (an existing file is replaced).
    // False, with nothing queued, when no window can capture.
    static bool Request(const std::filesystem::path& path);

    // The paths asked for since the last call, oldest first; the window writes them.
    static std::vector<std::filesystem::path> TakeRequests();
};

}  // namespace engine::render
