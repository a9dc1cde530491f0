/*
 * Routes the game's sound through a mixer for as long as a WindowAudio lives, and moves the
 * mixer's listener with the view.
 */
#include "app/window_audio.h"

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "platform/engine/engine.h"
#include "platform/render/camera.h"
#include "sounds/sound_bank.h"

namespace kivra::app {

WindowAudio::WindowAudio() : mixer_(std::make_shared<engine::audio::MixerAudio>()) {
    if (mixer_->is_open()) {
        // Clips are made at the device's own sample rate, so there is nothing to make when no
        // device opened.
        for (const auto& [name, pcm] : sounds::make_sound_bank(mixer_->sample_rate()))
            mixer_->add_clip(name, pcm);
    }
    // The replaced back end is kept so that the destructor can put it back.
    previous_ = engine::audio::set_backend(mixer_);
}

WindowAudio::~WindowAudio() {
    engine::audio::set_backend(previous_);
}

void WindowAudio::update_listener(const engine::Engine& engine) {
    const engine::GameObject* view = nullptr;
    for (const auto* camera : engine.find_objects_of_type<engine::render::Camera>()) {
        if (camera->enabled()) {
            view = &camera->game_object();
            break;
        }
    }
    if (view == nullptr) view = engine.find_with_tag("MainCamera");
    if (view == nullptr) return;
    const glm::mat4 world = view->world_matrix();
    // Column 2 is the object's z axis in the world, scale included: (0, 0, 2) is normalised to (0,
    // 0, 1). A near-zero axis falls back to +z instead of dividing by zero.
    glm::vec3 forward(world[2]);
    const float length = glm::length(forward);
    forward = length > 1e-6f ? forward / length : glm::vec3(0.0f, 0.0f, 1.0f);
    mixer_->set_listener(glm::vec3(world[3]), forward);
}

std::unique_ptr<WindowAudio> start_window_audio() {
    return std::make_unique<WindowAudio>();
}

}  // namespace kivra::app
