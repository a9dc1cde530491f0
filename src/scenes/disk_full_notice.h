#pragma once

#include "platform/engine/object.h"

namespace kivra::scenes {

// A small line at the bottom of the screen, "Progress not saved: the disk is full", shown for as
// long as the stored settings cannot commit because the disk is full (the game goes on, and the
// progress is kept in memory until there is room). Its component lives on an object of its own
// that survives scene loads, so that the line is there in the menus and in every level alike.
//
// The ui is drawn tree by tree in the order the trees were made, so the line is made afresh,
// as a tree of its own, whenever it comes up and after every scene load while it is up: it lies
// over whatever the scene shows.
class DiskFullNotice : public engine::Component {
  public:
    static constexpr const char* kText = "Progress not saved: the disk is full";
    static constexpr const char* kObjectName = "DiskFullNotice";

    // Makes the notice's object (once per engine) and returns its component.
    static DiskFullNotice& Install(engine::Engine& engine);

    void awake() override;
    void update() override;
    void on_destroy() override;

    // Whether the line is up.
    bool shown() const;

  private:
    void take_down();

    engine::Ref<engine::GameObject> line_;
    int hook_ = 0;
    bool scene_loaded_ = false;
};

}  // namespace kivra::scenes
