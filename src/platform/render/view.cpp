#include "platform/render/view.h"

#include <algorithm>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec4.hpp>

#include "platform/combat/third_person_camera.h"
#include "platform/engine/engine.h"
#include "platform/render/camera.h"
#include "platform/ui/ui_rect.h"

namespace engine::render {

namespace {

using engine::combat::ThirdPersonCamera;

// A ThirdPersonCamera alone shows the sky a render::Camera starts with.
constexpr engine::ui::Color kDefaultSky{0.46f, 0.62f, 0.80f, 1.0f};

const ThirdPersonCamera* active_third_person(const engine::GameObject& object) {
    for (const ThirdPersonCamera* c : object.get_components<ThirdPersonCamera>()) {
        if (c->is_active_and_enabled()) return c;
    }
    return nullptr;
}

// An axis scaled to nearly zero has no direction to keep, and dividing by its length would give
// infinities or NaN.
glm::vec3 axis_or(const glm::vec3& axis, const glm::vec3& fallback) {
    const float length = glm::length(axis);
    return length > 1e-6f ? axis / length : fallback;
}

void place(View& view, const engine::GameObject& object) {
    const glm::mat4 world = object.world_matrix();
    view.eye = glm::vec3(world[3]);
    view.forward = axis_or(glm::vec3(world[2]), {0.0f, 0.0f, 1.0f});
    glm::vec3 up = axis_or(glm::vec3(world[1]), {0.0f, 1.0f, 0.0f});
    if (std::abs(glm::dot(up, view.forward)) > 0.999f) up = {0.0f, 0.0f, 1.0f};
    view.view = glm::lookAtLH(view.eye, view.eye + view.forward, up);
    const float fov = std::clamp(view.field_of_view, 1.0f, 179.0f);
    const float near_plane = std::max(view.near_plane, 1e-4f);
    const float far_plane = std::max(view.far_plane, near_plane * 2.0f);
    view.projection = glm::perspectiveLH_NO(
        glm::radians(fov), engine::ui::UiRect::canvas_size().x / engine::ui::UiRect::canvas_size().y,
        near_plane, far_plane);
}

}  // namespace

std::optional<glm::vec2> View::project_to_canvas(const glm::vec3& world) const {
    if (camera_object == nullptr) return std::nullopt;
    const glm::vec4 clip = view_projection() * glm::vec4(world, 1.0f);
    if (clip.w <= 1e-5f) return std::nullopt;
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    const glm::vec2 canvas = engine::ui::UiRect::canvas_size();
    return glm::vec2{(ndc.x + 1.0f) * 0.5f * canvas.x, (1.0f - ndc.y) * 0.5f * canvas.y};
}

bool View::crosshair() const {
    return third_person != nullptr && third_person->is_active_and_enabled() &&
           third_person->crosshairEnabled;
}

View active_view(const engine::Engine& engine) {
    View view;
    view.background = kNoCameraBackground;
    for (const Camera* camera : engine.find_objects_of_type<Camera>()) {
        if (!camera->enabled()) continue;
        view.camera_object = &camera->game_object();
        view.third_person = active_third_person(camera->game_object());
        // A ThirdPersonCamera's current field of view wins over the Camera's own, while planes and
        // background still come from the Camera.
        view.field_of_view = view.third_person != nullptr ? view.third_person->currentFieldOfView
                                                          : camera->field_of_view;
        view.near_plane = camera->near_plane;
        view.far_plane = camera->far_plane;
        view.background = camera->background;
        place(view, camera->game_object());
        return view;
    }
    // Reached only when no Camera is enabled.
    for (const ThirdPersonCamera* camera : engine.find_objects_of_type<ThirdPersonCamera>()) {
        if (!camera->enabled()) continue;
        view.camera_object = &camera->game_object();
        view.third_person = camera;
        view.field_of_view = camera->currentFieldOfView;
        view.background = kDefaultSky;
        place(view, camera->game_object());
        return view;
    }
    // The null camera_object tells callers that there is no camera.
    return view;
}

}  // namespace engine::render
