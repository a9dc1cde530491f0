// The game's sounds in a small level of its own: what the hero, the enemies, the grenades and
// the buttons play, as the silent back end records it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/audio/audio.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/gun.h"
#include "platform/combat/hero_controls.h"
#include "platform/combat/hit_record.h"
#include "sounds/clip_names.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace {

using engine::GameObject;
namespace clips = kivra::clips;

// A shotgunner walled off in a room of its own, the hero in the open.
const char* kArena =
    "name = Sounds\n"
    "map:\n"
    "###########\n"
    "#.........#\n"
    "#.........#\n"
    "#....P....#\n"
    "#.........#\n"
    "#.......###\n"
    "#.......#s#\n"
    "###########\n";

class GameSoundsTest : public testing_support::GameTest {
  protected:
    GameSoundsTest() {
        previous_audio = engine::audio::set_backend(sound);
        load_level1_from(dir.path(), kArena);
        calm_enemies();
        hero = engine->find("Player");
        motor = hero->get_component<engine::combat::CharacterMotor>();
        controls = hero->get_component<engine::combat::HeroControls>();
        frames(150);  // the hero's health bar has filled, the hero is loaded
        sound->clear();
    }
    ~GameSoundsTest() override { engine::audio::set_backend(previous_audio); }

    // The recorded playbacks of `clip`.
    std::vector<engine::audio::Playback> played(std::string_view clip) const {
        std::vector<engine::audio::Playback> out;
        for (const auto& p : sound->played())
            if (p.clip == clip) out.push_back(p);
        return out;
    }
    void hit(GameObject& who, float damage) {
        engine::combat::HitRecord record;
        record.position = who.position();
        record.damage = damage;
        who.send_message("OnHit", std::cref(record));
    }

    testing_support::TempDir dir;
    std::shared_ptr<engine::audio::SilentAudio> sound =
        std::make_shared<engine::audio::SilentAudio>();
    std::shared_ptr<engine::audio::AudioBackend> previous_audio;
    GameObject* hero = nullptr;
    engine::combat::CharacterMotor* motor = nullptr;
    engine::combat::HeroControls* controls = nullptr;
};

TEST_F(GameSoundsTest, EveryShotOfTheHerosGunPlaysItsWeaponsShotAtTheGun) {
    engine::combat::Gun* gun = motor->weapons[motor->currentWeapon - 1].gun();
    ASSERT_NE(gun, nullptr);
    const int before = gun->currentLoad;
    controls->input.fire = true;
    frames(30);
    controls->input.fire = false;
    frames(2);
    const int shots = before - gun->currentLoad;
    ASSERT_GE(shots, 1);
    // The hero holds its model's pistol.
    const auto bangs = played(clips::kShotPistol);
    EXPECT_EQ(static_cast<int>(bangs.size()), shots);
    EXPECT_TRUE(bangs.front().spatial);
    EXPECT_LT(glm::distance(bangs.front().position, hero->position()), 2.0f);
    EXPECT_TRUE(played(clips::kShotShotgun).empty()) << "the calm shotgunner does not shoot";
}

TEST_F(GameSoundsTest, EachGunOfTheHeroAndOfTheEnemiesHasItsOwnShot) {
    // The hero's model carries all four guns; the shotgunner its shotgun.
    struct Case {
        GameObject* owner;
        const char* gun;
        std::string_view clip;
    };
    GameObject* model = nullptr;
    for (GameObject* child : hero->children())
        if (child->active_self() && child->find_child("Pistol") != nullptr) model = child;
    ASSERT_NE(model, nullptr);
    const Case cases[] = {{model, "Pistol", clips::kShotPistol},
                          {model, "Rifle", clips::kShotRifle},
                          {model, "Shotgun", clips::kShotShotgun},
                          {model, "Gatling", clips::kShotGatling},
                          {engine->find("Enemy1"), "Shotgun", clips::kShotShotgun}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gun);
        ASSERT_NE(c.owner, nullptr);
        GameObject* weapon = c.owner->find_child(c.gun);
        ASSERT_NE(weapon, nullptr);
        weapon->set_active(true);  // the guns not in hand are switched off
        sound->clear();
        weapon->send_message("OnFire", 0.0f);
        ASSERT_EQ(sound->played().size(), 1u);
        EXPECT_EQ(sound->played().front().clip, c.clip);
    }
}

TEST_F(GameSoundsTest, AHitPlaysHurtAndTheLethalOneDeathOnce) {
    GameObject& foe = *engine->find("Enemy1");
    hit(foe, 10);
    EXPECT_EQ(played(clips::kHurt).size(), 1u);
    EXPECT_TRUE(played(clips::kDeath).empty());
    hit(foe, 1000);
    hit(foe, 10);  // the dead feel nothing
    EXPECT_EQ(played(clips::kHurt).size(), 1u);
    EXPECT_EQ(played(clips::kDeath).size(), 1u);

    // The hero goes down (the kit keeps it alive for the continue offer): death, once. Its hurt
    // is a voice of its own, never the enemies'.
    sound->clear();
    hit(*hero, 30);
    EXPECT_EQ(played(clips::kHeroHurt).size(), 1u);
    hit(*hero, 1000);
    hit(*hero, 10);
    EXPECT_EQ(played(clips::kDeath).size(), 1u);
    EXPECT_EQ(played(clips::kHeroHurt).size(), 1u);
    EXPECT_TRUE(played(clips::kHurt).empty());
}

TEST_F(GameSoundsTest, AThrownGrenadePlaysTheThrowThenTheExplosionWhereItBursts) {
    controls->input.grenade = true;
    frames(1);
    ASSERT_EQ(played(clips::kGrenadeThrow).size(), 1u);
    EXPECT_TRUE(played(clips::kGrenadeExplosion).empty());
    frames(60 * 3);  // past the fuse
    const auto bursts = played(clips::kGrenadeExplosion);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_GT(glm::distance(bursts.front().position, played(clips::kGrenadeThrow).front().position),
              0.5f)
        << "it bursts where it landed, away from the hand";
    EXPECT_EQ(engine->find("GrenadeTemplate"), nullptr) << "the template stays switched off";
}

TEST_F(GameSoundsTest, EveryButtonClickPlaysTheClickForTheInterface) {
    click("PauseButton");
    click("ResumeButton");
    const auto clicks = played(clips::kUiClick);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_FALSE(clicks.front().spatial);
}

}  // namespace
