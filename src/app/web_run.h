#pragma once

#include <filesystem>
#include <iosfwd>

namespace kivra::app {

// The game in the browser: the window is the page's canvas, frames come from the browser
// (requestAnimationFrame, through emscripten_set_main_loop) rather than from a loop of ours, and
// the profile lives in `data_dir`, which the page keeps in IndexedDB. Returns only when the
// game could not start (the exit code, after saying why on `err`); otherwise the browser runs
// the frames until the page goes.
//
// The page reaches the game through these functions (exported to its script):
//   kivra_web_visibility(hidden)  the page was hidden (1) or shown again (0): the application's
//                                 pause, as a phone's operating system gives it
//   kivra_web_script(text)        runs `kivra sim` commands that step no frames and take no
//                                 input (inspect, kill, hurt, app, ad, remote) at once, and
//                                 answers their trace lines (the browser tests' window on the
//                                 game, as `kivra sim` is the headless runs')
//   kivra_web_paused()            1 while the application is paused
int run_web(const std::filesystem::path& data_dir, std::ostream& err);

}  // namespace kivra::app
