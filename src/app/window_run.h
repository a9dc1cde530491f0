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

// Empty when the options can run; otherwise what is wrong with them (an unknown scene, naming the
// build list's scenes; a benchmark of no frames).
std::string check_window_options(const WindowRunOptions& options);

// Runs the game in a window until it quits. Returns the process exit code: 0, 1 when the window
// cannot be opened or the game fails at run time, 2 for a bad script or bad options.
//
// Each runner is a loop over a WindowGame (window_game.h), which does one frame at a time:
//   - the plain play (run_window_play): real time from the system clock, vsync, and the
//     application's target frame rate when it has one (the loop sleeps to hold it); where vsync
//     does not hold the frames, the loop holds them to the display's refresh rate (60 when the
//     display does not say). SIGINT and SIGTERM quit it as closing the window does. At the end
//     it logs `frames: N in S s`;
//   - the bench (run_window_bench): fixed 1/60 s engine steps, vsync off, no cap, every whole
//     frame (events, engine frame, draw, present) timed with a steady clock, each followed by a
//     bare frame (clear and present), timed too. It prints three lines to `out`:
//         scene NAME p50 X ms p95 X ms p99 X ms frames N
//         bare p50 X ms p95 X ms p99 X ms frames N
//         ratio p50 X p95 X
//     The frames that load the scene are not counted.
//   - a scripted run feeds its SDL events to the WindowGame before each frame and steps frames
//     of exactly 1/60 s (WindowGame::handle_event, WindowGame::frame(1.0 / 60.0)).
int run_window(const WindowRunOptions& options, std::ostream& out, std::ostream& err);
int run_window_play(const WindowRunOptions& options, std::ostream& err);
int run_window_bench(const WindowRunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kivra::app
