#include "platform/combat/battlefield.h"

#include <algorithm>

#include "platform/engine/engine.h"

namespace engine::combat {

namespace {
// Every battlefield that has had its creation call and is not destroyed, in the creation order of
// their objects: the enemies look theirs up many times a frame, without a search of the scene.
std::vector<Battlefield*>& roll() {
    static std::vector<Battlefield*> fields;
    return fields;
}
}  // namespace

Battlefield* Battlefield::current(Engine& engine) {
    for (Battlefield* field : roll()) {
        if (&field->engine() == &engine && field->game_object().active_in_hierarchy()) return field;
    }
    // One whose creation call has not come yet (a lookup from another creation call).
    return engine.find_object_of_type<Battlefield>();
}

void Battlefield::awake() {
    auto& fields = roll();
    const auto number = game_object().creation_number();
    auto at = std::find_if(fields.begin(), fields.end(), [&](const Battlefield* f) {
        return f->game_object().creation_number() > number;
    });
    fields.insert(at, this);
}

void Battlefield::on_destroy() {
    std::erase(roll(), this);
}

}  // namespace engine::combat
