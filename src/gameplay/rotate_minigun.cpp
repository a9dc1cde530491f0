/*
 * Turns the pointer's press and release into a flag that drives the barrel's rotation.
 */
#include "gameplay/rotate_minigun.h"

#include <glm/gtc/quaternion.hpp>

#include "platform/engine/engine.h"

namespace kivra {

void RotateMinigun::awake() {
    audioSource = &game_object().add_component<engine::audio::AudioSource>();
}

void RotateMinigun::update() {
    const engine::Input& input = engine().input();
    if (input.pointer_down()) {
        rotateCannon = true;
        if (auto* source = audioSource.get()) source->PlayOneShot(minigunStart);
    }
    // Checked after the press, so a press and release within one frame play both clips and leave
    // the barrel still.
    if (input.pointer_up()) {
        rotateCannon = false;
        if (auto* source = audioSource.get()) source->PlayOneShot(minigunEnd);
    }
    // Scaling by frame time keeps the speed independent of frame rate: a delta of 0.02 s gives 28
    // degrees.
    if (rotateCannon) {
        const float degrees = DegreesPerSecond * static_cast<float>(engine().time().delta);
        auto& rotation = game_object().transform().local_rotation;
        rotation = rotation * glm::angleAxis(glm::radians(degrees), glm::vec3(0.0f, 0.0f, 1.0f));
    }
}

}  // namespace kivra
