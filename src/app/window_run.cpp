#include "app/window_run.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <thread>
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

// SIGINT and SIGTERM ask the game to quit, as closing the window does, so that Ctrl+C in a
// terminal (or a session manager's stop) saves the profile. The handler only sets a flag, which
// the loop reads once a frame; the previous handlers come back when the run ends.
volatile std::sig_atomic_t g_quit_signal = 0;

extern "C" void on_quit_signal(int signal_number) {
    g_quit_signal = signal_number;
}

class QuitSignals {
  public:
    QuitSignals() {
        g_quit_signal = 0;
        struct sigaction action {};
        action.sa_handler = on_quit_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_int_);
        sigaction(SIGTERM, &action, &previous_term_);
    }
    ~QuitSignals() {
        sigaction(SIGINT, &previous_int_, nullptr);
        sigaction(SIGTERM, &previous_term_, nullptr);
    }
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // The signal that asked to quit, or 0.
    static int received() { return g_quit_signal; }

  private:
    struct sigaction previous_int_ {};
    struct sigaction previous_term_ {};
};

// The display's refresh rate, 60 when it does not say.
int display_rate(SDL_Window* window) {
    SDL_DisplayMode mode{};
    const int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : -1;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 60;
}

// Holds the window to the display's rate where vsync does not: without it a virtual display or a
// driver that refuses vsync runs the game flat out, a whole core or more on a still menu.
// While vsync works each frame already takes a refresh, and the pacer never sleeps: it keeps
// deadlines one period apart and waits only for a frame that comes in early.
class FramePacer {
  public:
    explicit FramePacer(int rate)
        : period_(std::chrono::duration_cast<SteadyClock::duration>(
              std::chrono::duration<double>(1.0 / std::max(rate, 1)))) {}

    // Called at the end of each frame: returns no sooner than one period after the previous
    // frame was let go. A frame that ends late keeps the cadence (the next deadline is still one
    // period after the last); one more than a period late starts it again from now.
    void wait() {
        const auto now = SteadyClock::now();
        const auto deadline = released_ + period_;
        if (released_ == SteadyClock::time_point{} || now - deadline > period_) {
            released_ = now;
        } else if (now < deadline) {
            std::this_thread::sleep_until(deadline);
            released_ = deadline;
        } else {
            released_ = deadline;
        }
    }

  private:
    SteadyClock::duration period_;
    SteadyClock::time_point released_{};
};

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
    QuitSignals signals;
    game->start(options.scene);
    engine::Engine& e = game->engine();
    FramePacer pacer(display_rate(game->window().sdl_window()));
    const auto run_start = SteadyClock::now();
    std::uint64_t frames = 0;
    while (!e.quit_requested() && QuitSignals::received() == 0) {
        const auto frame_start = SteadyClock::now();
        // While the player looks away the game stands still: wait for the window's events
        // rather than draw the same frame over and over.
        if (game->away()) SDL_WaitEventTimeout(nullptr, 100);
        if (!game->poll_events()) break;
        game->frame();
        ++frames;
        game->wait_for_target_rate(frame_start);
        pacer.wait();
        game->record_frame_time(milliseconds_since(frame_start));
    }
    if (const int signal_number = QuitSignals::received(); signal_number != 0) {
        engine::log().info(signal_number == SIGINT ? "Quitting on SIGINT" : "Quitting on SIGTERM");
    }
    char line[80];
    std::snprintf(line, sizeof line, "frames: %llu in %.2f s",
                  static_cast<unsigned long long>(frames), milliseconds_since(run_start) / 1000.0);
    engine::log().info(line);
    return game->close(err);
}

namespace {
// The CPU time this thread has used, in milliseconds.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
}  // namespace

int run_window_bench(const WindowRunOptions& options, std::ostream& out, std::ostream& err) {
    LogToStream log(err);
    engine::Random::Seed(options.seed);
    int code = 0;
    // The bench times its frames whatever the window's focus.
    auto game = WindowGame::Open(
        {options.data_dir, /*vsync=*/false, /*real_time=*/false, /*stop_when_away=*/false}, err,
        code);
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

    std::vector<double> scene_ms, bare_ms, main_ms;
    scene_ms.reserve(options.bench_frames);
    bare_ms.reserve(options.bench_frames);
    main_ms.reserve(options.bench_frames);
    // The scene's frames and the bare ones take turns, so that a noisy moment of the machine
    // lands on both sides alike rather than on whichever was being timed then.
    for (std::uint64_t i = 0; i < options.bench_frames && !e.quit_requested(); ++i) {
        auto start = SteadyClock::now();
        const double main_start = thread_cpu_ms();
        if (!game->poll_events()) break;
        game->frame(kFrame);
        scene_ms.push_back(milliseconds_since(start));
        main_ms.push_back(thread_cpu_ms() - main_start);
        start = SteadyClock::now();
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
    // What the scene's frames cost this thread itself (the engine, the gathering and the GL
    // calls), apart from the renderer's own threads and the waits for them.
    out << "main " << percentiles_text(main_ms) << '\n';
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
