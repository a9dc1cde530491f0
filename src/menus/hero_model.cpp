/*
 * Hands the model's weapon objects to the character motor on its parent object when the model is
 * enabled, and does nothing without a parent or motor.
 */
#include "menus/hero_model.h"

#include "platform/combat/character_motor.h"

namespace kivra {

void HeroModel::on_enable() {
    engine::GameObject* player = game_object().parent();
    auto* motor =
        player != nullptr ? player->get_component<engine::combat::CharacterMotor>() : nullptr;
    if (motor == nullptr) return;
    // The list grows but never shrinks: a model with 2 guns and a motor with 4 entries leaves
    // positions 2 and 3 without an object.
    if (motor->weapons.size() < weapons.size()) motor->weapons.resize(weapons.size());
    for (std::size_t i = 0; i < motor->weapons.size(); ++i)
        motor->weapons[i].object = i < weapons.size() ? weapons[i] : nullptr;
}

}  // namespace kivra
