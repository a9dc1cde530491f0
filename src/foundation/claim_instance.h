#pragma once

#include "platform/engine/engine.h"
#include "platform/engine/ref.h"

namespace kivra {

// The rule of the components that keep one static instance (the level's mission and menu, the
// rewarded-ad manager): the first one made claims the slot, and one made while the slot holds
// another live component removes its own scene object. A slot left pointing at a destroyed
// component counts as empty. Returns whether `self` holds the slot.
template <class T>
bool claim_instance(engine::Ref<T>& slot, T& self) {
    T* current = slot.get();
    if (current == nullptr) {
        slot = &self;
        return true;
    }
    if (current == &self) return true;
    self.engine().destroy(self.game_object());
    return false;
}

}  // namespace kivra
