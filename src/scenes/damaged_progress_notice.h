#pragma once

#include "scenes/bottom_line_notice.h"

namespace kivra::scenes {

// A small line at the bottom of the screen, "Part of your progress could not be read", shown once
// a process for a few seconds of real time when the profile turned out to be damaged: an entry
// that could not be read (it reads as its default now and has been written again), or a damaged
// store moved aside with what could be read of it carried over. The log has the details; the
// player is told only that something was lost.
class DamagedProgressNotice : public BottomLineNotice {
  public:
    static constexpr const char* kText = "Part of your progress could not be read";
    static constexpr const char* kObjectName = "DamagedProgressNotice";
    // How long the line stays up, in seconds of real time.
    static constexpr double kSeconds = 6.0;

    // Makes the notice's object (once per engine) and returns its component.
    static DamagedProgressNotice& Install(engine::Engine& engine) {
        return InstallOnce<DamagedProgressNotice>(engine, kObjectName);
    }

    void update() override;

  private:
    bool done_ = false;
    double shown_since_ = -1;
};

}  // namespace kivra::scenes
