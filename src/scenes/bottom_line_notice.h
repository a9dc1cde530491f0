#pragma once

#include <string>

#include "platform/engine/engine.h"
#include "platform/ui/color.h"

namespace kivra::scenes {

// What the small notices at the bottom of the screen share: a line of text on a plate at the
// bottom centre, below the menus' buttons and between the health bar and the ammunition in a
// level, letting the pointer through. The component lives on an object of its own that survives
// scene loads, so that the line is there in the menus and in every level alike.
//
// The ui is drawn tree by tree in the order the trees were made, so the line is made afresh, as a
// tree of its own, whenever it comes up and after every scene load while it is up: it lies over
// whatever the scene shows.
class BottomLineNotice : public engine::Component {
  public:
    void awake() override;
    void on_destroy() override;

    // Whether the line is up.
    bool shown() const;

  protected:
    // Makes the object `name` with a T on it, once per engine, and returns the T.
    template <class T>
    static T& InstallOnce(engine::Engine& engine, const char* name);

    // Puts the line up (objects "<name>Line" and "<name>Text"), `above` canvas pixels higher
    // than the lowest place; once up, it is made again only after a scene load.
    void show(const std::string& name, const std::string& text, float above,
              engine::ui::Color plate_color);
    void take_down();

  private:
    static engine::GameObject& make_object(engine::Engine& engine, const char* name);

    engine::Ref<engine::GameObject> line_;
    int hook_ = 0;
    bool scene_loaded_ = false;
};

template <class T>
T& BottomLineNotice::InstallOnce(engine::Engine& engine, const char* name) {
    if (auto* existing = engine.find_object_of_type<T>()) return *existing;
    return make_object(engine, name).add_component<T>();
}

}  // namespace kivra::scenes
