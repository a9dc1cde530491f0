// Coins and pickups in a small level of their own, on the real physics: the hero is moved by
// hand into what it takes, and the contacts come from the physics world.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <glm/geometric.hpp>
#include <memory>
#include <string>

#include "gameplay/ammo_pickup.h"
#include "gameplay/coin_collect.h"
#include "gameplay/health_pickup.h"
#include "gameplay/visual_assistant.h"
#include "gameplay/weapon_pickup.h"
#include "platform/audio/audio.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/enemy_character.h"
#include "platform/combat/gun.h"
#include "platform/combat/hero_controls.h"
#include "platform/engine/log.h"
#include "platform/physics/rigidbody.h"
#include "support/engine_fixture.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace {

using engine::GameObject;

// A coin, ammunition, health and a weapon in a row ahead of the hero, four metres apart; a
// shotgunner in a corner, and a rifleman shut in a room so that the level goes on after the
// shotgunner's death.
const char* kArena =
    "name = Pickups\n"
    "map:\n"
    "###########\n"
    "#.........#\n"
    "#.c.a.h.w.#\n"
    "#.........#\n"
    "#.........#\n"
    "#....P....#\n"
    "#.........#\n"
    "#.s.....###\n"
    "#.......#r#\n"
    "###########\n";

class PickupsTest : public testing_support::GameTest {
  protected:
    PickupsTest() {
        previous_audio = engine::audio::set_backend(sound);
        load_level1_from(dir.path(), kArena);
        calm_enemies();
        hero = engine->find("Player");
        motor = hero->get_component<engine::combat::CharacterMotor>();
        health = hero->get_component<engine::combat::CharacterHealth>();
        // Everything settles on the ground (a coin hops when it appears) and the hero's health
        // bar has filled.
        frames(150);
        sound->clear();
    }
    ~PickupsTest() override { engine::audio::set_backend(previous_audio); }

    // Puts the hero just beside `o` (overlapping it a little), on the side facing the hero's
    // start, and runs a few frames.
    void touch(GameObject& o, int n = 5) {
        hero->set_position(o.position() + glm::vec3(0.0f, 0.0f, -0.6f));
        frames(n);
    }
    void step_away() {
        hero->set_position(start);
        frames(5);
    }
    engine::combat::Gun* gun(int index) { return motor->weapons[index].gun(); }
    int played(const std::string& clip) const {
        int n = 0;
        for (const auto& p : sound->played()) n += p.clip == clip ? 1 : 0;
        return n;
    }

    testing_support::TempDir dir;
    std::shared_ptr<engine::audio::SilentAudio> sound =
        std::make_shared<engine::audio::SilentAudio>();
    std::shared_ptr<engine::audio::AudioBackend> previous_audio;
    GameObject* hero = nullptr;
    engine::combat::CharacterMotor* motor = nullptr;
    engine::combat::CharacterHealth* health = nullptr;
    glm::vec3 start{0.0f, 0.0f, -4.0f};
};

TEST_F(PickupsTest, TheMapsPickupsAreBuiltWhereTheMapPutsThem) {
    for (const char* name : {"Coin1", "AmmoPickup1", "HealthPickup1", "WeaponPickup1"}) {
        GameObject* o = engine->find(name);
        ASSERT_NE(o, nullptr) << name;
        EXPECT_NEAR(o->position().y, 0.0f, 0.05f) << name << " lies on the ground";
        EXPECT_NE(o->get_component<engine::physics::Rigidbody>(), nullptr) << name;
    }
    // A weapon pickup gives the hero's last weapon.
    EXPECT_EQ(engine->find("WeaponPickup1")->get_component<kivra::WeaponPickup>()->weaponIndex,
              static_cast<int>(motor->weapons.size()) - 1);
}

TEST_F(PickupsTest, ACoinFliesToTheHeroAndAddsExactlyOneInTheStepItSwitchesOff) {
    GameObject& coin = *engine->find("Coin1");
    auto& collect = *coin.get_component<kivra::CoinCollect>();
    const int before = player().getCurrentCoins();
    hero->set_position(coin.position() + glm::vec3(0.0f, 0.0f, -2.0f));  // inside its zone
    bool flew = false;
    for (int i = 0; i < 120 && coin.active_self(); ++i) {
        frames(1);
        flew = flew || collect.startLerping;
        // Never one without the other: the count goes up in the step the coin goes off.
        EXPECT_EQ(player().getCurrentCoins() - before, coin.active_self() ? 0 : 1) << i;
    }
    EXPECT_TRUE(flew);
    EXPECT_FALSE(coin.active_self());
    EXPECT_FALSE(collect.startLerping);
    EXPECT_EQ(collect.target.get(), hero);
    EXPECT_EQ(played("pickup_coin"), 1);
    frames(30);
    EXPECT_EQ(player().getCurrentCoins(), before + 1);
}

TEST_F(PickupsTest, ADyingShotgunnerThrowsItsCoinsUpAndLeavesAmmunitionThatTheHeroTakes) {
    GameObject& foe = *engine->find("Enemy1");
    ASSERT_NE(foe.get_component<engine::combat::EnemyCharacter>()->DroppableItem.get(), nullptr);
    const glm::vec3 fell = foe.position();
    const int coins_before = player().getCurrentCoins();
    // The drop fills the first weapon of the list, the pistol in hand.
    ASSERT_EQ(motor->currentWeapon, 1);
    engine::combat::Gun* held = motor->weapons[0].gun();
    const int clips_before = held->spareClips;
    const int other_before = gun(1)->spareClips;
    foe.get_component<engine::combat::CharacterHealth>()->Damage(1000.0f);
    float highest = 0.0f;
    std::vector<GameObject*> thrown;
    for (auto* c : engine->find_objects_of_type<kivra::CoinCollect>())
        if (c->game_object().name() != "Coin1") thrown.push_back(&c->game_object());
    ASSERT_EQ(thrown.size(), 5u);
    for (int i = 0; i < 20; ++i) {
        frames(1);
        for (GameObject* c : thrown) highest = std::max(highest, c->position().y);
    }
    EXPECT_GT(highest, 0.2f);  // the explosion threw them up
    GameObject* drop = nullptr;
    for (auto* a : engine->find_objects_of_type<kivra::AmmoPickup>())
        if (a->game_object().name() == "AmmoDrop") drop = &a->game_object();
    ASSERT_NE(drop, nullptr);
    EXPECT_LT(glm::length(drop->position() - fell), 1.0f);

    hero->set_position(fell + glm::vec3(1.5f, 0.0f, 0.0f));
    frames(120);
    touch(*drop);
    EXPECT_EQ(player().getCurrentCoins(), coins_before + 5);
    for (GameObject* c : thrown) EXPECT_FALSE(c->active_self());
    EXPECT_FALSE(drop->active_self());
    EXPECT_EQ(held->spareClips, clips_before + 2);
    if (gun(1) != held) {
        EXPECT_EQ(gun(1)->spareClips, other_before);
    }
}

// The drop's weapon is the scene's choice, like any pickup's: the first weapon, which every hero
// holds; the pickup itself never looks at what is in hand.
TEST_F(PickupsTest, AnEnemysAmmunitionDropIsForTheFirstWeapon) {
    GameObject* drop = nullptr;
    for (GameObject* o : engine->all_objects())
        if (o->name() == "AmmoDrop") drop = o;
    ASSERT_NE(drop, nullptr);
    const auto* ammo = drop->get_component<kivra::AmmoPickup>();
    ASSERT_NE(ammo, nullptr);
    EXPECT_EQ(ammo->weaponIndex, 0);
    EXPECT_EQ(ammo->clipsAmount, 2);
}

TEST_F(PickupsTest, TheHeroWalkingIntoAPickupTakesIt) {
    GameObject& pickup = *engine->find("AmmoPickup1");
    hero->set_position(pickup.position() + glm::vec3(0.0f, 0.0f, -3.0f));
    auto& controls = *hero->get_component<engine::combat::HeroControls>();
    controls.input.yaw = 0.0f;  // towards +z, where the pickup lies
    controls.input.move = {0.0f, 1.0f};
    for (int i = 0; i < 180 && pickup.active_self(); ++i) frames(1);
    EXPECT_FALSE(pickup.active_self());
    EXPECT_EQ(played("pickup_ammo"), 1);
    EXPECT_GT(hero->position().z, pickup.position().z - 1.0f);  // it got there on its feet
}

struct HealthCase {
    const char* name;
    float below_max;  // how far below the maximum the hero starts
    float expected;
    bool taken;
};

class HealthPickupTest : public PickupsTest, public ::testing::WithParamInterface<HealthCase> {};

TEST_P(HealthPickupTest, HealsUpToTheMaximumAndStaysForAHeroAtFullHealth) {
    const HealthCase& c = GetParam();
    GameObject& pickup = *engine->find("HealthPickup1");
    ASSERT_FLOAT_EQ(pickup.get_component<kivra::HealthPickup>()->healthIncrease, 25.0f);
    health->currentHealth = health->maxHealth - c.below_max;
    touch(pickup);
    EXPECT_FLOAT_EQ(health->currentHealth, c.expected);
    EXPECT_EQ(!pickup.active_self(), c.taken);
    EXPECT_EQ(played("pickup_health"), c.taken ? 1 : 0);
    if (c.taken) return;
    // Left for later: once hurt, the hero takes it.
    step_away();
    health->currentHealth = 50.0f;
    touch(pickup);
    EXPECT_FLOAT_EQ(health->currentHealth, 75.0f);
    EXPECT_FALSE(pickup.active_self());
    EXPECT_EQ(played("pickup_health"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, HealthPickupTest,
                         ::testing::Values(HealthCase{"FullHealth", 0.0f, 100.0f, false},
                                           HealthCase{"TenBelow", 10.0f, 100.0f, true},
                                           HealthCase{"FortyBelow", 40.0f, 85.0f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AmmoCase {
    const char* name;
    int weaponIndex;
    bool taken;
};

class AmmoPickupTest : public PickupsTest, public ::testing::WithParamInterface<AmmoCase> {};

TEST_P(AmmoPickupTest, AddsClipsToItsWeaponWhetherOrNotItIsAvailable) {
    const AmmoCase& c = GetParam();
    GameObject& pickup = *engine->find("AmmoPickup1");
    auto& ammo = *pickup.get_component<kivra::AmmoPickup>();
    ammo.weaponIndex = c.weaponIndex;
    ammo.clipsAmount = 3;
    std::vector<int> clips;
    for (int i = 0; i < 3; ++i) clips.push_back(gun(i)->spareClips);
    touch(pickup);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(gun(i)->spareClips, clips[i] + (c.taken && i == c.weaponIndex ? 3 : 0)) << i;
    EXPECT_EQ(!pickup.active_self(), c.taken);
    EXPECT_EQ(played("pickup_ammo"), c.taken ? 1 : 0);
    EXPECT_FALSE(motor->weapons[2].isAvailable);  // ammunition makes no weapon available
    EXPECT_EQ(motor->currentWeapon, 1);
    if (!c.taken) {
        EXPECT_EQ(engine::log().count(engine::LogLevel::Error,
                                      "AmmoPickup on 'AmmoPickup1': "
                                      "weaponIndex 7 is not a weapon"),
                  1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AmmoPickupTest,
                         ::testing::Values(AmmoCase{"WeaponInHand", 0, true},
                                           AmmoCase{"WeaponNotYetAvailable", 2, true},
                                           AmmoCase{"NoSuchWeapon", 7, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PickupsTest, AWeaponPickupAtPositionTwoChangesToWeaponThreeAndShowsTheSwitchControls) {
    // The level's switch controls, or stand-ins where the level has none.
    kivra::VisualAssistant* assistant = kivra::VisualAssistant::instance.get();
    if (assistant == nullptr) {
        GameObject& o = engine->create_object("VisualAssistant");
        assistant = &o.add_component<kivra::VisualAssistant>();
        assistant->switchWeaponUp = &engine->create_object("SwitchWeaponUp");
        assistant->switchWeaponDown = &engine->create_object("SwitchWeaponDown");
        frames(1);
    }
    GameObject* up = assistant->switchWeaponUp.get();
    GameObject* down = assistant->switchWeaponDown.get();
    ASSERT_TRUE(up != nullptr && down != nullptr);
    EXPECT_FALSE(up->active_self());  // one weapon available
    EXPECT_FALSE(down->active_self());

    GameObject& pickup = *engine->find("WeaponPickup1");
    auto& weapon = *pickup.get_component<kivra::WeaponPickup>();
    weapon.weaponIndex = 2;  // list position 2: weapon number 3
    const int clips = gun(2)->spareClips;
    int requested = -1;
    hero->set_position(pickup.position() + glm::vec3(0.0f, 0.0f, -0.6f));
    for (int i = 0; i < 5 && pickup.active_self(); ++i) {
        frames(1);
        if (!pickup.active_self()) requested = motor->currentWeapon;
    }
    EXPECT_EQ(requested, 3);
    EXPECT_TRUE(motor->weapons[2].isAvailable);
    EXPECT_EQ(gun(2)->spareClips, clips + weapon.clipsAmount);
    EXPECT_TRUE(motor->weapons[2].object->active_self());
    EXPECT_FALSE(motor->weapons[0].object->active_self());
    EXPECT_TRUE(up->active_self());
    EXPECT_TRUE(down->active_self());
    EXPECT_EQ(played("pickup_weapon"), 1);
}

using CoinFlightTest = testing_support::EngineTest;

// Without a body: the placement and the flight alone.
TEST_F(CoinFlightTest, ACoinStartsAtItsStartPositionAndALongFrameLandsItOnItsTarget) {
    GameObject& coin = make("Coin");
    coin.set_active(false);
    coin.set_position({4.0f, 1.0f, 4.0f});
    auto& collect = coin.add_component<kivra::CoinCollect>();
    coin.set_active(true);
    EXPECT_EQ(coin.position(), glm::vec3(0.0f));  // the default start is the world's origin

    GameObject& to = make("Target");
    to.set_position({3.0f, 0.0f, -2.0f});
    collect.target = &to;
    collect.startLerping = true;
    frames(1, 0.1);  // half of the way at speed 5
    EXPECT_NEAR(glm::length(coin.position() - glm::vec3(1.5f, 0.0f, -1.0f)), 0.0f, 1e-5f);
    frames(1, 0.5);  // longer than 1 / speed
    EXPECT_EQ(coin.position(), to.position());
}

}  // namespace
