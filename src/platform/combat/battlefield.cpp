#include "platform/combat/battlefield.h"

#include "platform/engine/engine.h"

namespace engine::combat {

namespace {
// The battlefield found last, so that the enemies' many lookups a frame cost no
// search of the scene while it stays active.
Ref<Battlefield>& slot() {
    static Ref<Battlefield> field;
    return field;
}
}  // namespace

Battlefield* Battlefield::current(Engine& engine) {
    if (Battlefield* cached = slot().get(); cached != nullptr && &cached->engine() == &engine &&
                                            cached->game_object().active_in_hierarchy())
        return cached;
    Battlefield* found = engine.find_object_of_type<Battlefield>();
    slot() = found;
    return found;
}

}  // namespace engine::combat
