/*
 * Compares the motor's coverRefusals with the last count seen: a change shows the motor's message
 * and sets the time to clear it. A negative hideAt_ means that nothing waits to be cleared.
 */
#include "gameplay/cover_notice.h"

#include "platform/engine/engine.h"

namespace kivra {

void CoverNotice::start() {
    if (engine::GameObject* hero = engine().find_with_tag("Player"))
        hero_ = hero->get_component<engine::combat::CharacterMotor>();
    if (const engine::combat::CharacterMotor* motor = hero_.get()) seen_ = motor->coverRefusals;
}

void CoverNotice::update() {
    auto* text = game_object().get_component<engine::ui::Text>();
    const engine::combat::CharacterMotor* motor = hero_.get();
    if (text == nullptr || motor == nullptr) return;
    const double now = engine().time().time;
    if (motor->coverRefusals != seen_) {
        seen_ = motor->coverRefusals;
        text->set_text(motor->coverRefusal);
        // A new refusal restarts the period: refusals at 10.0 and 11.0 clear the text at 12.5.
        hideAt_ = now + kShownSeconds;
    } else if (hideAt_ >= 0.0 && now >= hideAt_) {
        text->set_text("");
        hideAt_ = -1.0;
    }
}

}  // namespace kivra
