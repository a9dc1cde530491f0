/*
 * Each frame takes one of three paths: a press zeroes the step, a held pointer turns the object by
 * its movement, and otherwise the object turns freely in the last drag's direction.
 */
#include "gameplay/spin_logic.h"

#include <cmath>
#include <glm/gtc/quaternion.hpp>

#include "platform/engine/engine.h"

namespace kivra {

namespace {
void turn_about_up(engine::GameObject& object, float degrees) {
    auto& rotation = object.transform().local_rotation;
    rotation = rotation * glm::angleAxis(glm::radians(degrees), glm::vec3(0.0f, 1.0f, 0.0f));
}
}  // namespace

void SpinLogic::update() {
    const engine::Input& input = engine().input();
    if (input.pointer_down()) {
        f_difX = 0.0f;
        return;
    }
    if (input.pointer_held()) {
        const float a = input.axis("Mouse X");
        // Since f_lastX is stored negated, this adds two frames' movements: after a movement of 2,
        // a movement of 1 gives 3 and a turn of -3 degrees.
        f_difX = std::fabs(f_lastX - a);
        if (f_lastX < a) {
            i_direction = -1;
            turn_about_up(game_object(), -f_difX);
        }
        if (f_lastX > a) {
            i_direction = 1;
            turn_about_up(game_object(), f_difX);
        }
        f_lastX = -a;
        return;
    }
    // Back towards the free step; a value just below it is lifted again, so it settles between
    // 0.5 and 0.55.
    if (f_difX > 0.5f) f_difX -= 0.05f;
    if (f_difX < 0.5f) f_difX += 0.05f;
    turn_about_up(game_object(), f_difX * static_cast<float>(i_direction));
}

}  // namespace kivra
