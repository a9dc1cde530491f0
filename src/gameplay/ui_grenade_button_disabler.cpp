/*
 * Finds the tagged hero's motor at start and copies its grenade count to the label every frame.
 * The label is written before the switch-off, so the final count reaches it.
 */
#include "gameplay/ui_grenade_button_disabler.h"

#include <string>

#include "platform/engine/engine.h"

namespace kivra {

void UIGrenadeButtonDisabler::start() {
    if (engine::GameObject* hero = engine().find_with_tag("Player"))
        character = hero->get_component<engine::combat::CharacterMotor>();
}

void UIGrenadeButtonDisabler::update() {
    const engine::combat::CharacterMotor* motor = character.get();
    if (motor == nullptr) return;
    if (auto* text = grenadesLeft.get()) text->set_text(std::to_string(motor->grenadeAmount));
    if (motor->grenadeAmount <= 0) game_object().set_active(false);
}

}  // namespace kivra
