/*
 * Checks when enemies shoot: how many at once, how soon after seeing the hero, for how long after
 * losing sight, and in what turn. The fixture builds a ground plane and a hero, and each test adds
 * armed enemies 12 m away and runs frames, reading their shooting flags. The times are in seconds
 * of game time at 60 frames a second, so frame counts stand for durations. The last test is
 * separate and covers which Battlefield counts as the current one.
 */
#include "platform/combat/enemy_brain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/combat/battlefield.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/gun.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/plane_collider.h"
#include "support/engine_fixture.h"

namespace {

using engine::GameObject;
using engine::combat::Battlefield;
using engine::combat::EnemyBrain;
using engine::physics::Layer;

class EnemyBrainTest : public testing_support::EngineTest {
  protected:
    EnemyBrainTest() {
        make("Ground").add_component<engine::physics::PlaneCollider>().set_layer(Layer::World);
        hero = &character("Player", {0, 0, 0}, Layer::Hero);
        hero->set_tag("Player");
        auto* health = hero->get_component<engine::combat::CharacterHealth>();
        health->isMainPlayer = true;
        // Far more health than the enemies are expected to shoot away, so the hero stays a living
        // target throughout a test.
        health->maxHealth = health->currentHealth = 1e6f;
    }

    GameObject& character(const std::string& name, glm::vec3 at, Layer layer) {
        auto& o = make(name);
        o.set_position(at);
        auto& capsule = o.add_component<engine::physics::CapsuleCollider>(0.4f, 1.8f);
        // Half the capsule's 1.8 height, which puts its foot at the object's own position, on the
        // ground.
        capsule.set_center({0, 0.9f, 0});
        capsule.set_layer(layer);
        o.add_component<engine::combat::CharacterHealth>();
        o.add_component<engine::combat::CharacterMotor>();
        return o;
    }

    // An enemy in the open that already knows where the hero is and walks nowhere.
    EnemyBrain& enemy(const std::string& name, glm::vec3 at, int maxShooters) {
        auto& o = character(name, at, Layer::Enemy);
        auto& weapon = engine->create_object("Rifle", &o);
        weapon.transform().local_position = {0.25f, 1.35f, 0.35f};
        weapon.add_component<engine::combat::Gun>().character = &o;
        auto* motor = o.get_component<engine::combat::CharacterMotor>();
        motor->weapons.push_back({&weapon, true});
        motor->currentWeapon = 1;
        auto& brain = o.add_component<EnemyBrain>();
        brain.usesCover = false;
        brain.reactionTime = 0.1f;
        // Well beyond the 12 m at which the tests place enemies, so there is no need to come
        // closer.
        brain.preferredRange = 30.0f;
        brain.maxShooters = maxShooters;
        brain.alerted = true;
        return brain;
    }

    // Counts the flags alone, and a brain that is switched off keeps its flag. The sum is
    // therefore the number of active shooters only while all the brains are active.
    static int shooting(const std::vector<EnemyBrain*>& brains) {
        int n = 0;
        for (const EnemyBrain* b : brains) n += b->shooting ? 1 : 0;
        return n;
    }

    GameObject* hero = nullptr;
};

TEST_F(EnemyBrainTest, NoMoreThanTheCapShootAtOnceAndAnEnemyGoneMakesRoom) {
    std::vector<EnemyBrain*> brains;
    for (int i = 0; i < 3; ++i)
        brains.push_back(&enemy("Enemy" + std::to_string(i + 1), {-4.0f + 4.0f * i, 0, 12}, 1));
    // Half a second, well past the 0.1 s reaction time, so the turn to shoot has been given out
    // before the counting starts.
    frames(30);
    for (int i = 0; i < 10; ++i) {
        frames(1);
        ASSERT_EQ(shooting(brains), 1);
    }
    ASSERT_TRUE(brains[0]->shooting);
    // The shooter switched off keeps its flag, but no longer counts.
    brains[0]->game_object().set_active(false);
    frames(2);
    EXPECT_TRUE(brains[1]->shooting);
    EXPECT_FALSE(brains[2]->shooting);
    // brains[1] dangles once the object is gone; after this only brains[2] is read.
    engine->destroy(brains[1]->game_object());
    frames(2);
    EXPECT_TRUE(brains[2]->shooting);
}

// A wall the test raises between the hero and the enemy, and takes away again.
GameObject& wall_between(GameObject& wall) {
    // Centred at height 2 and half way to the enemy, it reaches from the ground to 4 m and 3 m to
    // either side, which cuts the straight line between the two.
    auto& box = wall.add_component<engine::physics::BoxCollider>(glm::vec3(6.0f, 4.0f, 0.5f));
    box.set_layer(Layer::World);
    wall.set_position({0, 2, 6});
    return wall;
}

TEST_F(EnemyBrainTest, TheReactionIsPaidOnFirstSightingOnlyAndALostHeroIsShotAtForAMoment) {
    EnemyBrain& brain = enemy("Enemy1", {0, 0, 12}, 3);
    // Replaces the helper's 0.1 s with 54 frames' worth, long enough to tell a reaction apart from
    // a mere sight test.
    brain.reactionTime = 0.9f;
    int frames_seen = 0;
    // The limit of 120 frames ends the loop if the enemy never fires; the assertion after it then
    // fails instead of the test hanging.
    while (!brain.shooting && frames_seen < 120) {
        frames(1);
        ++frames_seen;
    }
    ASSERT_TRUE(brain.shooting);
    EXPECT_GE(frames_seen, 54) << "the first shot waits for the reaction time";

    // Out of sight for a second (less than it remembers): it fires at where it saw the hero for
    // a moment, then holds.
    GameObject& wall = wall_between(make("Wall"));
    frames(20);
    EXPECT_TRUE(brain.shooting) << "still firing at the last place seen";
    // Now 80 frames out of sight, about 1.3 s, and the firing at the remembered place has ended.
    frames(60);
    EXPECT_FALSE(brain.shooting);
    EXPECT_FALSE(brain.seesHero);
    // In sight again: it fires as soon as it sees, without a second reaction time.
    wall.set_active(false);
    int again = 0;
    while (!brain.shooting && again < 120) {
        frames(1);
        ++again;
    }
    EXPECT_TRUE(brain.shooting);
    EXPECT_LE(again, 15) << "a sight test or two, not the reaction time of 54 frames";
}

TEST_F(EnemyBrainTest, TheTurnToShootGoesRoundTheEnemiesThatSeeTheHero) {
    std::vector<EnemyBrain*> brains;
    for (int i = 0; i < 3; ++i)
        brains.push_back(&enemy("Enemy" + std::to_string(i + 1), {-4.0f + 4.0f * i, 0, 12}, 1));
    std::vector<int> shot(3, 0);
    // Twelve seconds shared by three enemies is about four seconds each at best. Asking for more
    // than 60 frames apiece leaves room for handovers, during which nobody may be shooting.
    for (int f = 0; f < 60 * 12; ++f) {
        frames(1);
        ASSERT_LE(shooting(brains), 1);
        for (int i = 0; i < 3; ++i) shot[static_cast<std::size_t>(i)] += brains[i]->shooting;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(shot[static_cast<std::size_t>(i)], 60) << "Enemy" << i + 1;
}

// Goes through the choice step by step: the earlier one wins while its object is active, and takes
// the place back when switched on again, so the answer follows the present state. No frame runs in
// between, which means that switching off and destroying must both count at once.
TEST_F(EnemyBrainTest, TheLevelsBattlefieldIsTheFirstActiveOne) {
    EXPECT_EQ(Battlefield::current(*engine), nullptr);
    auto& a = make("A").add_component<Battlefield>();
    auto& b = make("B").add_component<Battlefield>();
    EXPECT_EQ(Battlefield::current(*engine), &a);
    a.game_object().set_active(false);
    EXPECT_EQ(Battlefield::current(*engine), &b);
    a.game_object().set_active(true);
    EXPECT_EQ(Battlefield::current(*engine), &a);
    engine->destroy(a.game_object());
    EXPECT_EQ(Battlefield::current(*engine), &b);
    b.game_object().set_active(false);
    EXPECT_EQ(Battlefield::current(*engine), nullptr);
}

}  // namespace
