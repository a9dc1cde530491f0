/*
 * Helpers for game tests: they press controls, collect analytics events, and kill or quiet the
 * enemies of the running scene.
 */
#include "support/game_fixture.h"

#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/enemy_brain.h"
#include "platform/ui/pointer.h"

namespace testing_support {

void GameTest::click(const std::string& name) {
    // An empty string means the click went through; otherwise it holds the reason.
    const std::string problem = engine::ui::click_control(*engine, name);
    EXPECT_EQ(problem, "") << "clicking " << name;
}

std::vector<std::string> GameTest::take_events() {
    std::vector<std::string> names;
    for (const auto& e : engine::analytics::AnalyticsService::Recorded()) names.push_back(e.name);
    // Clearing makes the next call return only newer events.
    engine::analytics::AnalyticsService::ClearRecorded();
    return names;
}

void GameTest::kill_all() {
    for (auto* h : engine->find_objects_of_type<engine::combat::CharacterHealth>()) {
        // One point more than the health left, so 40 health takes 41 damage.
        if (!h->isMainPlayer && !h->isDead) h->Damage(h->currentHealth + 1.0f);
    }
}

void GameTest::calm_enemies() {
    for (auto* brain : engine->find_objects_of_type<engine::combat::EnemyBrain>()) {
        brain->set_enabled(false);
        if (auto* motor = brain->game_object().get_component<engine::combat::CharacterMotor>()) {
            // The motor keeps its last orders once the brain is off, so they are cleared too.
            motor->wantsFire = motor->wantsAim = false;
            motor->moveDirection = glm::vec3(0.0f);
        }
    }
}

}  // namespace testing_support
