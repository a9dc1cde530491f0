/*
 * Keeps integers by name; setting a name again overwrites it, and reading an unknown one adds no
 * entry.
 */
#include "platform/ui/animator.h"

namespace engine::ui {

void Animator::SetInteger(const std::string& name, int value) {
    integers_[name] = value;
}

int Animator::GetInteger(const std::string& name) const {
    auto it = integers_.find(name);
    return it != integers_.end() ? it->second : 0;
}

}  // namespace engine::ui
