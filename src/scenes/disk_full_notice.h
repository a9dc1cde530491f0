#pragma once

#include "platform/engine/object.h"

namespace kivra::scenes {

// A small line at the top of the screen, "Progress not saved: the disk is full", shown for as
// long as the stored settings cannot commit because the disk is full (the game goes on, and the
// progress is kept in memory until there is room). It lives on an object of its own that
// survives scene loads, so that it is there in the menus and in every level alike.
class DiskFullNotice : public engine::Component {
  public:
    static constexpr const char* kText = "Progress not saved: the disk is full";
    static constexpr const char* kObjectName = "DiskFullNotice";

    // Makes the notice's object (once per engine) and returns its component.
    static DiskFullNotice& Install(engine::Engine& engine);

    void awake() override;
    void update() override;

    // Whether the line is up.
    bool shown() const;

  private:
    engine::Ref<engine::GameObject> line_;
};

}  // namespace kivra::scenes
