// What tells the player that shots land, in a small level: the hit markers and their sounds, the
// tracers and puffs, the red edges and the arrow of the hero's hurt.
#include "gameplay/hit_feedback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <glm/geometric.hpp>
#include <memory>
#include <string>

#include "platform/audio/audio.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/gun.h"
#include "platform/combat/hero_controls.h"
#include "platform/combat/kit_hooks.h"
#include "platform/combat/third_person_camera.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "sounds/clip_names.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace {

using engine::GameObject;
using engine::combat::ShotNotice;
using kivra::HitFeedback;
namespace clips = kivra::clips;

// The hero in the open with two riflemen ahead.
const char* kRange =
    "name = Range\n"
    "map:\n"
    "###########\n"
    "#...r.r...#\n"
    "#.........#\n"
    "#.........#\n"
    "#....P....#\n"
    "###########\n";

// Feeds made-up shot notices and real damage into a small level and checks what the screen and the
// speakers make of them. shoot() hands a notice to the kit's hooks, which lead to the markers,
// tracers and puffs; the hurt effects need CharacterHealth::Damage as well. Most effects are
// timed, so a test runs a frame before it reads a colour and more frames before it expects the
// effect to be gone. Sounds are read from a silent back end that replaces the shared one for the
// length of a test. The grenade and reload tests drive the hero's own controls and gun.
class HitFeedbackTest : public testing_support::GameTest {
  protected:
    HitFeedbackTest() {
        // Replaced before the level loads, so that nothing from the level reaches the previous
        // back end. The member initializers have run by now, so `sound` and `dir` already exist.
        previous_audio = engine::audio::set_backend(sound);
        load_level1_from(dir.path(), kRange);
        calm_enemies();
        hero = engine->find("Player");
        enemy = engine->find("Enemy1");
        feedback = HitFeedback::current();
        // 2.5 seconds. The clear after it drops whatever was played during the load and this wait,
        // so the tests count from zero.
        frames(150);  // the health bar's fill is over
        sound->clear();
    }
    // The back end is shared by the whole program, so the one found at the start is put back for
    // the tests that follow.
    ~HitFeedbackTest() override { engine::audio::set_backend(previous_audio); }

    // Reports a shot without firing one: no ammunition is used and the target loses no health, so
    // `killed` can be set for an enemy that lives on. A null target stands for a miss, which ends
    // 20 units ahead along +z.
    void shoot(GameObject* shooter, GameObject* target, bool head = false, bool killed = false) {
        ShotNotice shot;
        shot.shooter = shooter;
        shot.target = target;
        shot.from = shooter->position() + glm::vec3(0, 1.4f, 0);
        shot.point = target != nullptr ? target->position() + glm::vec3(0, 1, 0)
                                       : shot.from + glm::vec3(0, 0, 20);
        shot.normal = {0, 0, -1};
        shot.head = head;
        shot.killed = killed;
        engine::combat::CombatKitHooks::current()->ShotLanded(shot);
    }
    std::size_t played(std::string_view clip) const {
        std::size_t n = 0;
        for (const auto& p : sound->played()) n += p.clip == clip ? 1 : 0;
        return n;
    }
    // Compares the beginning of the name, so copies whose names extend the template's are found
    // too. The template itself is switched off, and the check of active_in_hierarchy leaves it
    // out.
    std::vector<GameObject*> shown(const char* template_name) {
        std::vector<GameObject*> out;
        for (GameObject* o : engine->all_objects()) {
            if (o->name().rfind(template_name, 0) == 0 && o->active_in_hierarchy())
                out.push_back(o);
        }
        return out;
    }

    testing_support::TempDir dir;
    std::shared_ptr<engine::audio::SilentAudio> sound =
        std::make_shared<engine::audio::SilentAudio>();
    std::shared_ptr<engine::audio::AudioBackend> previous_audio;
    GameObject* hero = nullptr;
    GameObject* enemy = nullptr;
    HitFeedback* feedback = nullptr;
};

TEST_F(HitFeedbackTest, EachKindOfHitShowsItsMarkerWithItsOwnSound) {
    ASSERT_NE(feedback, nullptr);
    struct Case {
        bool head, killed;
        HitFeedback::Marker marker;
        std::string_view clip;
    };
    // A kill outranks a head hit: with both flags set, the marker and the sound are those of the
    // kill.
    const Case cases[] = {{false, false, HitFeedback::Marker::Hit, clips::kHitMarker},
                          {true, false, HitFeedback::Marker::Head, clips::kHeadHit},
                          {false, true, HitFeedback::Marker::Kill, clips::kKillConfirm},
                          {true, true, HitFeedback::Marker::Kill, clips::kKillConfirm}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kivra::marker_name(c.marker));
        // Half a second, longer than a marker lasts. Without it, the check of markerLeft would
        // still see the previous case's marker.
        frames(30);  // the last marker is gone
        ASSERT_FLOAT_EQ(feedback->markerLeft, 0.0f);
        sound->clear();
        shoot(hero, enemy, c.head, c.killed);
        EXPECT_EQ(feedback->marker, c.marker);
        EXPECT_EQ(played(c.clip), 1u);
        // Counts every clip and not just the expected one, so a lethal head shot that played two
        // sounds would fail here.
        EXPECT_EQ(sound->played().size(), 1u) << "one sound a hit";
        // The marker is chosen during the call, but its colour is read after a frame has updated
        // it.
        frames(1);
        EXPECT_GT(feedback->hitMarker->color.a, 0.5f);
    }
    frames(30);
    EXPECT_FLOAT_EQ(feedback->hitMarker->color.a, 0.0f) << "gone after a moment";

    // Neither an enemy's shot at another, nor the hero's shot at a wall, is a hit of the hero's.
    sound->clear();
    shoot(enemy, engine->find("Enemy2"));
    shoot(hero, nullptr);
    EXPECT_TRUE(sound->played().empty());
    EXPECT_FLOAT_EQ(feedback->markerLeft, 0.0f);
}

TEST_F(HitFeedbackTest, EveryShotLeavesATracerForATenthOfASecondAndAPuffWhereItLands) {
    shoot(enemy, hero);
    shoot(hero, nullptr);  // a miss: a tracer, no puff
    const auto tracers = shown("TracerTemplate");
    ASSERT_EQ(tracers.size(), 2u);
    const glm::vec3 from = enemy->position() + glm::vec3(0, 1.4f, 0);
    const glm::vec3 to = hero->position() + glm::vec3(0, 1, 0);
    // The order of the two tracers isn't fixed, so they are told apart by length. The miss is 20
    // units long, and the shot between enemy and hero is shorter than 19.
    GameObject* first = tracers[0]->transform().local_scale.z < 19.0f ? tracers[0] : tracers[1];
    // A tracer is stretched along z to the length of the shot and centred halfway between its
    // ends.
    EXPECT_NEAR(first->transform().local_scale.z, glm::distance(from, to), 1e-3f);
    EXPECT_NEAR(glm::distance(first->position(), (from + to) * 0.5f), 0.0f, 1e-3f);
    EXPECT_EQ(shown("ImpactTemplate").size(), 1u);
    frames(7);  // a little over 0.1 s
    EXPECT_TRUE(shown("TracerTemplate").empty());
    frames(20);
    EXPECT_TRUE(shown("ImpactTemplate").empty());
}

TEST_F(HitFeedbackTest, TheHerosHurtFlashesTheEdgesAndPointsToTheShooterThenFades) {
    auto* camera = engine->find_object_of_type<engine::combat::ThirdPersonCamera>();
    ASSERT_NE(camera, nullptr);
    auto* health = hero->get_component<engine::combat::CharacterHealth>();
    struct Case {
        float camera_yaw;
        float arrow;  // where the shooter lies, on the screen
    };
    // The riflemen stand ahead (+z) of the hero, a little to the side.
    for (const Case& c :
         {Case{0.0f, 0.0f}, Case{90.0f, -90.0f}, Case{-90.0f, 90.0f}, Case{180.0f, 180.0f}}) {
        // With the camera at yaw 90, a shooter straight ahead in the world lies to the left on the
        // screen, so the arrow reads -90. The small sideways offset of the rifleman is added as a
        // bearing.
        SCOPED_TRACE(c.camera_yaw);
        camera->yaw = c.camera_yaw;
        GameObject* shooter = engine->find("Enemy1");
        const glm::vec3 to = shooter->position() - hero->position();
        const float bearing = glm::degrees(std::atan2(to.x, to.z));
        // The notice comes first, since it tells who fired. The damage after it starts the flash
        // and finds the shooter already known.
        shoot(shooter, hero);
        health->Damage(5.0f);
        frames(1);
        // Set again because the frame before may have turned the camera, and the arrow of the next
        // frame is computed from this yaw.
        camera->yaw = c.camera_yaw;
        frames(1);
        for (const auto& edge : feedback->edgeFlash) EXPECT_GT(edge->color.a, 0.3f);
        EXPECT_GT(feedback->hurtArrow->color.a, 0.5f);
        float expected = c.arrow + bearing;
        // Keeps the angle within half a turn: 180 plus a bearing of 10 gives 190, which becomes
        // -170.
        if (expected > 180.0f) expected -= 360.0f;
        const float off = std::fmod(std::abs(feedback->hurtArrow->angle - expected), 360.0f);
        // Angles meet at the half turn, so the shorter way round counts: 179 and -179 differ by
        // 358, which leaves 2.
        EXPECT_LT(std::min(off, 360.0f - off), 1.0f) << feedback->hurtArrow->angle;
        frames(66);  // 1.1 s
        for (const auto& edge : feedback->edgeFlash) EXPECT_FLOAT_EQ(edge->color.a, 0.0f);
        EXPECT_FLOAT_EQ(feedback->hurtArrow->color.a, 0.0f);
    }
    // A hurt with no shot (a grenade, a script's `hurt`) flashes too.
    health->Damage(5.0f);
    frames(1);
    EXPECT_GT(feedback->edgeFlash[0]->color.a, 0.3f);
    EXPECT_FLOAT_EQ(feedback->hurtArrow->color.a, 0.0f);
}

TEST_F(HitFeedbackTest, AGrenadesBurstShowsAFlashAndARingOfDustThatFade) {
    hero->get_component<engine::combat::HeroControls>()->input.grenade = true;
    frames(1);
    int frame = 0;
    // Steps single frames so that the loop stops on the frame in which the flash appears, and the
    // ring's size can be taken near its start. The limit of 180 frames ends the wait if nothing
    // bursts.
    while (shown("GrenadeFlash").empty() && frame < 60 * 3) {
        frames(1);
        ++frame;
    }
    ASSERT_EQ(shown("GrenadeFlash").size(), 1u) << "no flash within 3 s of the throw";
    ASSERT_EQ(shown("GrenadeDust").size(), 1u);
    GameObject* ring = shown("GrenadeDust").front();
    EXPECT_NEAR(ring->position().y, 0.05f, 1e-4f) << "on the ground";
    const float start = ring->transform().local_scale.x;
    frames(20);
    EXPECT_GT(ring->transform().local_scale.x, start) << "it spreads";
    EXPECT_TRUE(shown("GrenadeFlash").empty()) << "the flash is short";
    // 50 frames after the burst in all; the dust outlasts the flash, which was gone after 20.
    frames(30);
    EXPECT_TRUE(shown("GrenadeDust").empty());
}

// The ammunition panel says what its numbers are, an empty clip reloads by itself after a moment,
// and the reload shows its progress under the numbers.
TEST_F(HitFeedbackTest, AnEmptyClipReloadsByItselfShowingItsProgress) {
    auto* motor = hero->get_component<engine::combat::CharacterMotor>();
    engine::combat::Gun* gun = motor->CurrentGun();
    ASSERT_NE(gun, nullptr);
    auto* text = engine->find("AmmoText")->get_component<engine::ui::Text>();
    auto* bar = engine->find("ReloadBar")->get_component<engine::ui::Image>();
    frames(1);
    EXPECT_EQ(text->text, std::to_string(gun->currentLoad) + " | 2 clips");
    EXPECT_FALSE(bar->enabled());

    // Emptied directly, without a shot, so the reload can't come from the trigger.
    gun->currentLoad = 0;
    frames(12);  // 0.2 s: not yet
    EXPECT_FALSE(gun->isReloading);
    EXPECT_EQ(text->text, "0 | 2 clips");
    frames(18);  // 0.5 s: reloading by itself
    ASSERT_TRUE(gun->isReloading);
    frames(30);
    EXPECT_TRUE(bar->enabled());
    // Read about halfway, as the limits of 0.2 and 0.8 below require, so that neither an empty nor
    // a full bar would pass.
    EXPECT_NEAR(bar->fill_amount, gun->ReloadProgress(), 1e-4f);
    EXPECT_GT(bar->fill_amount, 0.2f);
    EXPECT_LT(bar->fill_amount, 0.8f);
    frames(60);
    EXPECT_FALSE(gun->isReloading);
    // The reload has taken one of the two spare clips and filled the gun to its clip size. The
    // panel uses the singular for one clip.
    EXPECT_EQ(text->text, std::to_string(gun->clipSize) + " | 1 clip");
    EXPECT_FALSE(bar->enabled());

    // With no spare clip left, nothing happens; the panel says so.
    gun->currentLoad = 0;
    gun->spareClips = 0;
    // Twice the 30 frames within which the reload started before, so a late start would be noticed
    // too.
    frames(60);
    EXPECT_FALSE(gun->isReloading);
    EXPECT_EQ(text->text, "0 | no clips");
}

TEST_F(HitFeedbackTest, AThrowBeingAimedShowsItsArcDownToTheGround) {
    auto* controls = hero->get_component<engine::combat::HeroControls>();
    auto* motor = hero->get_component<engine::combat::CharacterMotor>();
    auto* arc = hero->get_component<kivra::ThrowArc>();
    ASSERT_NE(arc, nullptr);
    // The dots exist all the time and are switched on as needed, so the lit ones are counted and
    // not the whole list.
    const auto lit = [arc] {
        std::vector<GameObject*> on;
        for (const auto& d : arc->dots)
            if (d->active_self()) on.push_back(d.get());
        return on;
    };
    frames(1);
    EXPECT_TRUE(lit().empty());
    controls->input.grenadeAim = true;
    frames(1);
    const auto dots = lit();
    ASSERT_GE(dots.size(), 4u);
    glm::vec3 start{0.0f}, velocity{0.0f};
    // Fills both arguments with the start and the velocity of the throw. The first dot must lie
    // within a tenth of a second of flight from the start: at a speed of 10, that is less than 1
    // unit.
    motor->ThrowPath(start, velocity);
    EXPECT_LT(glm::distance(dots.front()->position(), start), glm::length(velocity) * 0.1f);
    for (GameObject* d : dots) EXPECT_GE(d->position().y, 0.0f);
    EXPECT_LT(dots.back()->position().y, dots[dots.size() / 2]->position().y) << "it comes down";
    const int grenades = motor->grenadeAmount;
    EXPECT_TRUE(shown("GrenadeTemplate").empty()) << "aiming throws nothing";
    EXPECT_EQ(motor->grenadeAmount, grenades);

    motor->grenadeAmount = 0;
    frames(1);
    EXPECT_TRUE(lit().empty()) << "no grenade left, no arc";
    // Given back before the aim is released, so that the last check depends on the aim and not on
    // the missing grenades.
    motor->grenadeAmount = grenades;
    controls->input.grenadeAim = false;
    frames(1);
    EXPECT_TRUE(lit().empty());
}

}  // namespace
