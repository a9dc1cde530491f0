#pragma once

#include "scenes/bottom_line_notice.h"

namespace kivra::scenes {

// A small line at the bottom of the screen, "Progress not saved: the disk is full", shown for as
// long as the stored settings cannot commit because the disk is full (the game goes on, and the
// progress is kept in memory until there is room).
class DiskFullNotice : public BottomLineNotice {
  public:
    static constexpr const char* kText = "Progress not saved: the disk is full";
    static constexpr const char* kObjectName = "DiskFullNotice";

    // Makes the notice's object (once per engine) and returns its component.
    static DiskFullNotice& Install(engine::Engine& engine) {
        return InstallOnce<DiskFullNotice>(engine, kObjectName);
    }

    void update() override;
};

}  // namespace kivra::scenes
