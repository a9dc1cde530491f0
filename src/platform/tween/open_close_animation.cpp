#include "platform/tween/open_close_animation.h"

#include <glm/common.hpp>

#include "platform/engine/engine.h"
#include "platform/tween/tween_time.h"

namespace engine::tween {

engine::GameObject* OpenCloseAnimation::target() const {
    if (panel.life() != nullptr) return panel.get();  // set: the panel, or none once destroyed
    return &game_object();
}

void OpenCloseAnimation::OpenCloseObjectAnimation() {
    is_open = !is_open;
    engine::GameObject* object = target();
    if (object == nullptr) {
        animating_ = false;
        return;
    }
    glm::vec3& scale = object->transform().local_scale;
    const bool reversing = animating_ && animated_ == object;
    from_ = is_open && !reversing ? 0.0f : scale.x;
    to_ = is_open ? 1.0f : 0.0f;
    hide_at_end_ = !is_open;
    scale = glm::vec3(from_);
    animated_ = object;
    started_at_ = engine().time().real_time;
    animating_ = true;
    // Switched on last: that may create this very component, which must find the animation set.
    if (is_open) object->set_active(true);
}

void OpenCloseAnimation::update() {
    if (!animating_) return;
    engine::GameObject* object = animated_.get();
    if (object == nullptr) {
        animating_ = false;
        return;
    }
    const double progress =
        detail::progress(engine().time().real_time - started_at_, static_cast<double>(duration));
    if (progress >= 1.0) {
        finish();
        return;
    }
    object->transform().local_scale = glm::vec3(glm::mix(from_, to_, static_cast<float>(progress)));
}

void OpenCloseAnimation::on_disable() {
    if (animating_) finish();
}

void OpenCloseAnimation::finish() {
    animating_ = false;
    engine::GameObject* object = animated_.get();
    if (object == nullptr) return;
    object->transform().local_scale = glm::vec3(to_);
    // Switching the panel off may switch this component off too (it may sit on the panel);
    // the animation is already over by then.
    if (hide_at_end_) object->set_active(false);
}

}  // namespace engine::tween
