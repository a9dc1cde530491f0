#pragma once

#include "platform/engine/object.h"

namespace kivra::scenes {

// A small line at the bottom of the screen, "Part of your progress could not be read", shown once
// a process for a few seconds of real time when the profile turned out to be damaged: an entry
// that could not be read (it reads as its default now and has been written again), or a damaged
// store moved aside with what could be read of it carried over. The log has the details; the
// player is told only that something was lost. Its component lives on an object of its own that
// survives scene loads; the line is made afresh after every scene load while it is up, so that
// it lies over whatever the scene shows.
class DamagedProgressNotice : public engine::Component {
  public:
    static constexpr const char* kText = "Part of your progress could not be read";
    static constexpr const char* kObjectName = "DamagedProgressNotice";
    // How long the line stays up, in seconds of real time.
    static constexpr double kSeconds = 6.0;

    // Makes the notice's object (once per engine) and returns its component.
    static DamagedProgressNotice& Install(engine::Engine& engine);

    void awake() override;
    void update() override;
    void on_destroy() override;

    bool shown() const;

  private:
    void take_down();

    engine::Ref<engine::GameObject> line_;
    int hook_ = 0;
    bool scene_loaded_ = false;
    bool done_ = false;
    double shown_since_ = -1;
};

}  // namespace kivra::scenes
