// A window frame of the game's Level5 against a bare frame of the same window (a clear and a
// present, nothing drawn) in the same run.
//
// The level is loaded through the game's own session on a fresh data folder and run for a
// second, then the same frame is drawn again and again: the 3D pass from the level's camera, the
// hud and the ui. Each iteration times one bare frame and one level frame, one after the other,
// so that both see the same machine.
//
// It needs a display; under Xvfb (software OpenGL):
//   cmake --preset release && cmake --build --preset release -j 6
//   xvfb-run -a -s "-screen 0 1280x720x24 -noreset" build/release/bench/render_bench
//
// Counters: `ratio` = level frame p50 / bare frame p50; `bare_ms` and `level_ms`, the p50s;
// `level_p90_ms`; `shapes`, the shapes of the level.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/game_session.h"
#include "platform/render/shape.h"
#include "platform/render/window.h"

namespace {

using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_Level5Frame(benchmark::State& state) {
    engine::render::WindowOptions options;
    options.vsync = false;
    std::string error;
    auto window = engine::render::Window::Open(options, error);
    if (!window) {
        state.SkipWithError(("no window: " + error).c_str());
        return;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kivra-render-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        kivra::app::GameSession session(dir);
        engine::Engine& e = session.engine();
        e.load_scene("Level5");
        for (int i = 0; i < 60; ++i) e.step(1.0 / 60.0);

        std::vector<double> bare;
        std::vector<double> level;
        for (auto _ : state) {
            auto start = Clock::now();
            window->draw_clear();
            window->present();
            bare.push_back(millis_since(start));
            start = Clock::now();
            window->draw(e);
            window->present();
            const double ms = millis_since(start);
            level.push_back(ms);
            state.SetIterationTime(ms / 1000.0);
        }
        const double bare_p50 = percentile(bare, 0.5);
        const double level_p50 = percentile(level, 0.5);
        state.counters["bare_ms"] = bare_p50;
        state.counters["level_ms"] = level_p50;
        state.counters["level_p90_ms"] = percentile(level, 0.9);
        state.counters["ratio"] = bare_p50 > 0.0 ? level_p50 / bare_p50 : 0.0;
        state.counters["shapes"] =
            static_cast<double>(e.find_objects_of_type<engine::render::Shape>().size());
        std::string close_error;
        session.close(close_error);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Level5Frame)->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
