#pragma once

#include "platform/engine/engine.h"

namespace kivra::app {

// SIGINT and SIGTERM ask a headless run (`play --headless`, `sim`, `autoplay`) to quit as
// closing the window does: the application's quit with its events, the profile saved, the run's
// last lines, and exit 0. The handler only sets a flag, which the run reads between frames; the
// previous handlers come back when this object goes.
class QuitSignals {
  public:
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // The signal that asked to quit, or 0.
    static int received();
    // When a signal has asked to quit and the engine has not quit yet: logs "Quitting on SIGINT"
    // (or SIGTERM) and quits the engine. True once a signal has come.
    static bool quit_if_asked(engine::Engine& engine);
};

}  // namespace kivra::app
