#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace kivra::app {

// The game in the browser: the window is the page's canvas, frames come from the browser
// (requestAnimationFrame, through emscripten_set_main_loop) rather than from a loop of ours, and
// the profile lives in the options' data folder, which the page keeps in IndexedDB. Returns only
// when the game could not start (the exit code, after saying why on `err`); otherwise the browser
// runs the frames until the page goes.
//
// The page reaches the game through these functions (exported to its script):
//   kivra_web_visibility(hidden)  the page was hidden (1) or shown again (0): the application's
//                                 pause, as a phone's operating system gives it
//   kivra_web_script(text)        runs `kivra sim` commands that step no frames and take no
//                                 input (inspect, kill, hurt, app, ad, remote) at once, and
//                                 answers their trace lines (the browser tests' window on the
//                                 game, as `kivra sim` is the headless runs')
//   kivra_web_paused()            1 while the application is paused
//   kivra_web_back()              the page's back gesture: the device's back key
//   kivra_web_context(restored)   the canvas's WebGL context was lost (0): the game stands still;
//                                 given back (1): the GL objects are made anew and play goes on
//   kivra_web_context_lost()      1 while the context is lost
//   kivra_web_state()             the scene, the frame, where the canvas and the controls lie
struct WebRunOptions {
    std::filesystem::path data_dir = "/profile";
    // The frame-time bench (`kivra play --bench` in the page): this scene for `bench_frames`
    // fixed frames, then as many bare ones; three lines of figures go to standard output and to
    // the page's Module.kivraBenchDone.
    std::optional<std::string> bench_scene;
    std::uint64_t bench_frames = 600;
    // A scene to start in, played as usual (the page's frame figures start a level so).
    std::optional<std::string> start_scene;
    std::uint32_t seed = 1;
    // The collector the game sends its analytics to and fetches its settings from (the page's
    // own <meta name="kivra-collector">); empty: none.
    std::string collector;
};

// The page's arguments (Module.arguments, from its address and its own settings): none,
// "--bench SCENE [--frames N]" or "--scene SCENE", and "--collector URL". Empty when they are
// sound, else what is wrong.
std::string parse_web_arguments(int argc, char** argv, WebRunOptions& options);

int run_web(const WebRunOptions& options, std::ostream& err);

}  // namespace kivra::app
