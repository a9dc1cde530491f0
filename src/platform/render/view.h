#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <optional>

#include "platform/ui/color.h"

namespace engine {
class Engine;
class GameObject;
namespace combat {
class ThirdPersonCamera;
}
}  // namespace engine

namespace engine::render {

// The 3D view of a frame. The view is always drawn into the canvas's area (16:9), so a point
// projects to the same canvas point whatever the window's shape.
struct View {
    const engine::GameObject* camera_object = nullptr;  // null: no camera, nothing 3D is drawn
    const engine::combat::ThirdPersonCamera* third_person = nullptr;  // on the camera's object
    float field_of_view = 60.0f;                                      // vertical, degrees
    float near_plane = 0.1f;
    float far_plane = 400.0f;
    engine::ui::Color background{0.12f, 0.12f, 0.14f, 1.0f};
    glm::vec3 eye{0.0f};
    glm::vec3 forward{0.0f, 0.0f, 1.0f};
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};

    glm::mat4 view_projection() const { return projection * view; }
    // Where a world point appears on the 1280 x 720 canvas; none when it lies behind the camera
    // (or on its plane), or when there is no camera.
    std::optional<glm::vec2> project_to_canvas(const glm::vec3& world) const;
    // Whether the crosshair is shown: the camera's ThirdPersonCamera is active with its
    // crosshair on.
    bool crosshair() const;
};

// The background when there is no camera: a neutral dark grey.
inline constexpr engine::ui::Color kNoCameraBackground{0.12f, 0.12f, 0.14f, 1.0f};

// The view from the active camera: the first active, enabled render::Camera in creation order
// (its own field of view, or the current one of a ThirdPersonCamera on the same object); with
// none, the first active, enabled ThirdPersonCamera (with the default planes and background).
// It looks along its object's +z with y up; the object's scale does not distort the view.
View active_view(const engine::Engine& engine);

}  // namespace engine::render
