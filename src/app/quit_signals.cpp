#include "app/quit_signals.h"

#include <signal.h>

#include <csignal>

#include "platform/engine/log.h"

namespace kivra::app {

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void on_headless_quit_signal(int signal_number) {
    g_signal = signal_number;
}

struct sigaction g_previous_int {};
struct sigaction g_previous_term {};

}  // namespace

QuitSignals::QuitSignals() {
    g_signal = 0;
    struct sigaction action {};
    action.sa_handler = on_headless_quit_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_previous_int);
    sigaction(SIGTERM, &action, &g_previous_term);
}

QuitSignals::~QuitSignals() {
    sigaction(SIGINT, &g_previous_int, nullptr);
    sigaction(SIGTERM, &g_previous_term, nullptr);
}

int QuitSignals::received() {
    return g_signal;
}

bool QuitSignals::quit_if_asked(engine::Engine& engine) {
    const int signal_number = g_signal;
    if (signal_number == 0) return false;
    if (!engine.quit_requested()) {
        engine::log().info(signal_number == SIGINT ? "Quitting on SIGINT" : "Quitting on SIGTERM");
        engine.quit();
    }
    return true;
}

}  // namespace kivra::app
