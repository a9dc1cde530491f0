#pragma once

#include <glm/vec3.hpp>

#include "platform/engine/object.h"
#include "platform/ui/color.h"

namespace engine::render {

// The light of a scene: the sun (a directional light that casts shadows), the sky's light from
// above and the ground's bounce from below, and a fog that fades far things into the camera's
// background. The renderer uses the first active, enabled one in creation order, or these
// defaults when the scene has none. Colours are given as a player sees them (sRGB) and are lit
// in linear space.
class Lighting : public engine::Component {
  public:
    // Towards the sun (need not be of unit length; a zero vector means straight above).
    glm::vec3 sun_direction{0.42f, 0.78f, -0.46f};
    engine::ui::Color sun_color{1.0f, 0.93f, 0.80f, 1.0f};
    float sun_strength = 2.2f;
    engine::ui::Color sky_color{0.60f, 0.72f, 0.90f, 1.0f};     // from above
    engine::ui::Color ground_color{0.42f, 0.38f, 0.32f, 1.0f};  // bounced from below
    float ambient_strength = 0.55f;
    // Fog: none nearer than fog_start metres from the eye, fog_max of the fog's colour (the
    // camera's background) at fog_end and beyond.
    float fog_start = 25.0f;
    float fog_end = 140.0f;
    float fog_max = 0.55f;
    // The shadow map covers a square shadow_extent metres wide around the focus (when set and
    // active) or around the point shadow_extent / 3 ahead of the eye.
    engine::Ref<engine::GameObject> focus;
    float shadow_extent = 36.0f;
};

// A point light (a muzzle flash, a grenade's burst): lights what lies within `radius` metres of
// its object, fading to nothing at the edge. The renderer uses the four nearest the eye.
class PointLight : public engine::Component {
  public:
    engine::ui::Color color{1.0f, 0.8f, 0.45f, 1.0f};
    float strength = 3.0f;
    float radius = 6.0f;
};

// Something whose drawn parts follow its state (a figure's limbs): the window calls pose() on
// every active, enabled one just before it draws a frame. Nothing else calls it, so nothing of
// the game's rules may depend on what it does; a run without a window never poses.
//
// A poser that says how far its drawn parts reach (reach()) is posed only on frames where that
// sphere may show, in the view or in the sun's shadow map; on the others follow() is called
// instead, to keep up what the pose follows over time (a stride's phase) without placing
// anything.
class Poser : public engine::Component {
  public:
    // `now` is the engine's game time in seconds.
    virtual void pose(double now) = 0;
    // A sphere in the world holding every part the pose places, wherever the pose puts it; false
    // when there is none to give (it is then posed on every frame).
    virtual bool reach(glm::vec3& center, float& radius) const {
        (void)center;
        (void)radius;
        return false;
    }
    virtual void follow(double now) { (void)now; }
};

}  // namespace engine::render
