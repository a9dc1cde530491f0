#include "app/window_run.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

#include "app/window_game.h"
#include "app/window_script.h"
#include "platform/engine/log.h"
#include "platform/random/random.h"
#include "platform/render/window.h"
#include "scenes/build_list.h"

namespace kivra::app {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kFrame = 1.0 / 60.0;
// Frames a directly loaded scene may take to come up before the bench gives up.
constexpr int kMaxStartFrames = 60;

double milliseconds_since(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

std::string percentiles_text(const std::vector<double>& ms) {
    char text[128];
    std::snprintf(text, sizeof text, "p50 %.2f ms p95 %.2f ms p99 %.2f ms frames %zu",
                  percentile(ms, 0.50), percentile(ms, 0.95), percentile(ms, 0.99), ms.size());
    return text;
}

double ratio(double scene, double bare) { return bare > 0.0 ? scene / bare : 0.0; }

}  // namespace

std::string check_window_options(const WindowRunOptions& options) {
    if (options.scene) {
        const engine::BuildList list = scenes::make_build_list();
        if (list.index_of(*options.scene) < 0) {
            std::string known;
            for (int i = 0; i < list.size(); ++i) known += (i > 0 ? ", " : "") + list.at(i)->name;
            return "--scene: unknown scene '" + *options.scene + "' (scenes: " + known + ")";
        }
    }
    if (options.bench && options.bench_frames == 0) {
        return "--frames: the bench needs at least 1 frame";
    }
    return {};
}

int run_window_play(const WindowRunOptions& options, std::ostream& err) {
    LogToStream log(err);
    int code = 0;
    auto game = WindowGame::Open({options.data_dir, /*vsync=*/true, /*real_time=*/true}, err, code);
    if (!game) return code;
    game->start(options.scene);
    engine::Engine& e = game->engine();
    while (!e.quit_requested()) {
        const auto frame_start = SteadyClock::now();
        if (!game->poll_events()) break;
        game->frame();
        game->wait_for_target_rate(frame_start);
        game->record_frame_time(milliseconds_since(frame_start));
    }
    return game->close(err);
}

int run_window_bench(const WindowRunOptions& options, std::ostream& out, std::ostream& err) {
    LogToStream log(err);
    engine::Random::Seed(options.seed);
    int code = 0;
    auto game =
        WindowGame::Open({options.data_dir, /*vsync=*/false, /*real_time=*/false}, err, code);
    if (!game) return code;
    game->start(options.scene);
    engine::Engine& e = game->engine();
    for (int i = 0; i < kMaxStartFrames && !game->started() && !game->closed(); ++i) {
        if (game->poll_events()) game->frame(kFrame);
    }
    if (!game->started()) {
        err << "kivra: the scene did not come up for the bench\n";
        game->close(err);
        return 1;
    }
    const std::string scene = e.active_scene_name();

    std::vector<double> scene_ms, bare_ms;
    scene_ms.reserve(options.bench_frames);
    bare_ms.reserve(options.bench_frames);
    for (std::uint64_t i = 0; i < options.bench_frames && !e.quit_requested(); ++i) {
        const auto start = SteadyClock::now();
        if (!game->poll_events()) break;
        game->frame(kFrame);
        scene_ms.push_back(milliseconds_since(start));
    }
    for (std::uint64_t i = 0; i < options.bench_frames && !game->closed(); ++i) {
        const auto start = SteadyClock::now();
        if (!game->poll_events()) break;
        game->window().draw_clear();
        game->present();
        bare_ms.push_back(milliseconds_since(start));
    }
    out << "scene " << scene << ' ' << percentiles_text(scene_ms) << '\n';
    out << "bare " << percentiles_text(bare_ms) << '\n';
    char line[96];
    std::snprintf(line, sizeof line, "ratio p50 %.2f p95 %.2f",
                  ratio(percentile(scene_ms, 0.50), percentile(bare_ms, 0.50)),
                  ratio(percentile(scene_ms, 0.95), percentile(bare_ms, 0.95)));
    out << line << '\n';
    out.flush();
    return game->close(err);
}

int run_window(const WindowRunOptions& options, std::ostream& out, std::ostream& err) {
    if (const std::string problem = check_window_options(options); !problem.empty()) {
        err << "kivra: " << problem << '\n';
        return 2;
    }
    if (options.script) return run_window_script(options, out, err);
    if (options.record_frames) return run_window_record(options, err);
    if (options.bench) return run_window_bench(options, out, err);
    return run_window_play(options, err);
}

}  // namespace kivra::app
