#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace kivra::app {

struct WindowRunOptions {
    std::filesystem::path data_dir;
    // The scene to start in (a build-list name); none: build index 0, as the game starts.
    std::optional<std::string> scene;
    // A script of `kivra sim` commands, fed to the window as real input events, with frames of
    // exactly 1/60 s; none: a person plays in real time.
    std::optional<std::filesystem::path> script;
    std::uint32_t seed = 1;  // the game's random source, for scripted runs
    // Frame-time benchmark: run `bench_frames` frames of the scene and as many bare
    // clear-and-present frames, print their percentiles and ratio, then quit.
    bool bench = false;
    std::uint64_t bench_frames = 600;
    // Screen recording: a recorder with this maxFrames is placed in the started scene.
    std::optional<std::int32_t> record_frames;
};

// Runs the game in a window until it quits. Returns the process exit code: 0, 1 when the window
// cannot be opened or the game fails at run time, 2 for a bad script.
int run_window(const WindowRunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kivra::app
