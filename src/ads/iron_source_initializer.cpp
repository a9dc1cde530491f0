/*
 * Marks its object, if it has no parent, to survive scene loads.
 */
#include "ads/iron_source_initializer.h"

#include "platform/engine/engine.h"

namespace kivra {

void IronSourceInitializer::awake() {
    if (game_object().parent() == nullptr) engine().dont_destroy_on_load(game_object());
}

}  // namespace kivra
