#include "platform/combat/battlefield.h"

#include "platform/engine/engine.h"

namespace engine::combat {

Battlefield* Battlefield::current(Engine& engine) {
    return engine.find_object_of_type<Battlefield>();
}

}  // namespace engine::combat
