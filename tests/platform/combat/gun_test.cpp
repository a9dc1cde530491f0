#include "platform/combat/gun.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/object_pooler.h"
#include "gameplay/combat_kit_additions.h"
#include "gameplay/spread_gun.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/grenade.h"
#include "platform/combat/gun_effects.h"
#include "platform/combat/hit_box.h"
#include "platform/combat/projectile.h"
#include "platform/combat/third_person_camera.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/plane_collider.h"
#include "platform/physics/sphere_collider.h"
#include "support/engine_fixture.h"

namespace {

using engine::GameObject;
using engine::combat::CharacterHealth;
using engine::combat::Gun;
using engine::combat::HitRecord;
using engine::physics::Layer;

// Counts the hits its object receives, with the frame each came in.
class HitCounter : public engine::Component {
  public:
    // Bound in the constructor, so the counter can receive hits as soon as it is added, before its
    // first frame.
    HitCounter() { handle_message<&HitCounter::OnHit>("OnHit"); }
    void OnHit(const HitRecord& hit) {
        // Both lists grow together: frames[i] is the frame in which hits[i] came in.
        hits.push_back(hit);
        frames.push_back(engine().time().frame);
    }
    std::vector<HitRecord> hits;
    std::vector<std::uint64_t> frames;
};

// Counts the OnFire messages that reach the weapon. Together with the load it tells a real shot
// from a withheld one, which sets hasJustFired but sends no message.
class FireCounter : public engine::Component {
  public:
    FireCounter() { handle_message<&FireCounter::OnFire>("OnFire"); }
    // The value is ignored, but the parameter has to stay: a message whose argument does not match
    // its handler's type is logged as an error and not delivered.
    void OnFire(float) { ++fired; }
    int fired = 0;
};

// A flat world with a shooter at the origin looking along +z, the scene's pooler and the kit's
// hooks beside it.
class GunTest : public testing_support::EngineTest {
  protected:
    GunTest() {
        auto& ground = make("Ground");
        ground.add_component<engine::physics::PlaneCollider>().set_layer(Layer::World);
        auto& pool = make("ObjectPooler");
        pool.add_component<kivra::ObjectPooler>();
        pool.add_component<kivra::CombatKitAdditions>();
        shooter = &character("Shooter", {0, 0, 0}, true);
    }

    // Makes a character standing with its feet at the given point. The hero flag sets both the
    // layer and isMainPlayer, so a second hero serves as a friend of the shooter.
    GameObject& character(const std::string& name, glm::vec3 at, bool hero) {
        auto& o = make(name);
        o.set_position(at);
        auto& capsule = o.add_component<engine::physics::CapsuleCollider>(0.4f, 1.8f);
        // The capsule is 1.8 high, so a centre at 0.9 puts its lower end at the object's own
        // height.
        capsule.set_center({0, 0.9f, 0});
        capsule.set_layer(hero ? Layer::Hero : Layer::Enemy);
        auto& h = o.add_component<CharacterHealth>();
        h.isMainPlayer = hero;
        o.add_component<HitCounter>();
        return o;
    }

    // Hangs a weapon of type G under its owner, so that it moves with the character. The line from
    // the weapon to the aim point is almost level: it drops 0.2 m over 99.5 m, so at z = 10 it is
    // still about 1.38 m up, well inside a standing capsule.
    template <class G = Gun>
    G& gun_on(GameObject& owner) {
        auto& weapon = engine->create_object("Weapon", &owner);
        weapon.transform().local_position = {0, 1.4f, 0.5f};
        auto& g = weapon.add_component<G>();
        g.character = &owner;
        g.aimPoint = {0, 1.2f, 100};
        weapon.add_component<FireCounter>();
        return g;
    }

    // A template for the gun to copy. It is switched off so that it does not fly itself, and so
    // that searches by type, which skip inactive objects, count just the bullets in flight.
    GameObject& bullet_template() {
        auto& b = make("Bullet");
        b.add_component<engine::combat::Projectile>().speed = 60.0f;
        b.set_active(false);
        return b;
    }

    static int hits(GameObject& o) {
        return static_cast<int>(o.get_component<HitCounter>()->hits.size());
    }

    // Set by the constructor; the engine owns the object.
    GameObject* shooter = nullptr;
};

TEST_F(GunTest, ShotsHitWhatTheRayMeetsOneRoundEachAtTheRateOfFire) {
    auto& enemy = character("Enemy", {0, 0, 10}, false);
    auto& gun = gun_on(*shooter);
    gun.rateOfFire = 5.0f;
    gun.damage = 7.0f;
    // Ten rounds for five shots, so no reload breaks the rhythm.
    gun.clipSize = gun.currentLoad = 10;
    frames(1);
    gun.triggerHeld = true;
    // Five a second is one shot every 12 frames. The first falls on the first held frame, so the
    // fifth comes near frame 49 and a sixth would be due near frame 61, after the release.
    frames(60);  // one second: five shots
    gun.triggerHeld = false;
    frames(1);
    EXPECT_EQ(hits(enemy), 5);
    EXPECT_EQ(gun.currentLoad, 5);
    EXPECT_FLOAT_EQ(enemy.get_component<CharacterHealth>()->currentHealth, 100.0f - 35.0f);
    const HitRecord& hit = enemy.get_component<HitCounter>()->hits.front();
    EXPECT_EQ(hit.attacker.get(), shooter);
    // The ray meets the capsule's near side: its axis is at z = 10 and its radius is 0.4.
    EXPECT_NEAR(hit.position.z, 9.6f, 0.05f);
    EXPECT_EQ(gun.game_object().get_component<FireCounter>()->fired, 5);
}

TEST_F(GunTest, AnEmptyClipReloadsFromASpareClipAfterTheReloadTime) {
    auto& gun = gun_on(*shooter);
    gun.clipSize = 3;
    gun.currentLoad = 0;
    gun.spareClips = 1;
    gun.reloadTime = 1.0f;
    // Nothing calls Reload here: pulling the trigger on an empty clip is what starts it.
    gun.triggerHeld = true;
    frames(2);
    EXPECT_TRUE(gun.isReloading);
    EXPECT_EQ(gun.currentLoad, 0);
    engine->set_time_scale(0.0);
    // Two seconds of real time, twice the reload time, but no game time at all.
    frames(120);
    EXPECT_TRUE(gun.isReloading) << "a reload takes game time";
    engine->set_time_scale(1.0);
    // Let go before the reload ends, or the gun would fire from the new clip and the load would no
    // longer read 3.
    gun.triggerHeld = false;
    // 61 frames are just over the 1 s reload, even without the two run before the pause.
    frames(61);
    EXPECT_FALSE(gun.isReloading);
    EXPECT_EQ(gun.currentLoad, 3);
    EXPECT_EQ(gun.spareClips, 0);
    EXPECT_FALSE(gun.Reload()) << "a full clip needs no reload";
    // The clip is no longer full, so the refusal below can come from the missing spare alone.
    gun.currentLoad = 1;
    EXPECT_FALSE(gun.Reload()) << "no spare clip left";
}

TEST_F(GunTest, AFriendInTheWayWithholdsTheShotButCountsAsFired) {
    // On the hero layer like the shooter, and right in the line of fire.
    auto& friendly = character("Friend", {0, 0, 6}, true);
    auto& gun = gun_on(*shooter);
    frames(1);
    gun.triggerHeld = true;
    frames(1);
    // The gun marks itself as having fired, yet no round is spent, no hit is delivered and no
    // OnFire is sent.
    EXPECT_TRUE(gun.hasJustFired);
    EXPECT_EQ(gun.currentLoad, gun.clipSize);
    EXPECT_EQ(hits(friendly), 0);
    EXPECT_EQ(gun.game_object().get_component<FireCounter>()->fired, 0);
}

TEST_F(GunTest, ABulletDeliversItsHitWhenItArrivesAndGoesBackToThePool) {
    auto& enemy = character("Enemy", {0, 0, 30}, false);
    auto& gun = gun_on(*shooter);
    // With a template set, the hit travels with the bullet instead of landing in the frame of the
    // shot.
    gun.bullet = &bullet_template();
    frames(1);
    gun.triggerHeld = true;
    frames(1);
    gun.triggerHeld = false;
    EXPECT_EQ(hits(enemy), 0) << "the bullet is still on its way";
    auto* pooler = kivra::ObjectPooler::SharedInstance();
    ASSERT_NE(pooler, nullptr);
    // The flight takes half a second, about 30 frames; the other ten are slack for arriving and
    // switching off.
    frames(40);  // 30 m at 60 m/s
    EXPECT_EQ(hits(enemy), 1);
    int in_flight = 0;
    // The search skips inactive objects, so neither the template nor a bullet back in the pool is
    // counted.
    for (auto* p : engine->find_objects_of_type<engine::combat::Projectile>()) {
        (void)p;
        ++in_flight;
    }
    EXPECT_EQ(in_flight, 0) << "every bullet switched itself off";
}

TEST_F(GunTest, EachShotShowsAMuzzleFlashFromAPoolOfFiveForItsDuration) {
    auto& gun = gun_on(*shooter);
    auto& flash = make("Flash");
    // The template itself must stay dark; the copies in the pool are the ones shown.
    flash.set_active(false);
    auto& effects = gun.game_object().add_component<engine::combat::GunEffects>();
    effects.effect = &flash;
    effects.effectDuration = 0.1f;
    frames(1);
    gun.triggerHeld = true;
    frames(1);
    gun.triggerHeld = false;
    auto* pooler = kivra::ObjectPooler::SharedInstance();
    ASSERT_NE(pooler, nullptr);
    // Pools are looked up by their template, and the lookup gives null when there is none for it.
    const auto* pool = pooler->pool(&flash);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GOList.size(), 5u);
    int shown = 0;
    for (const auto& c : pool->GOList) {
        // A slot may hold an empty reference, so it is tested before the object behind it is
        // asked.
        if (!c || !c->active_self()) continue;
        ++shown;
        EXPECT_LT(glm::distance(c->position(), gun.game_object().position()), 1e-3f);
    }
    EXPECT_EQ(shown, 1);
    // Seven frames are about 0.117 s; six would be right on the 0.1 s limit and could go either
    // way by rounding.
    frames(7);  // past 0.1 s of game time
    for (const auto& c : pool->GOList) EXPECT_FALSE(c && c->active_self());
}

TEST_F(GunTest, RecoilLiftsTheAimAndFades) {
    auto& gun = gun_on(*shooter);
    frames(1);
    // Taken before the shot, as direction() includes the recoil still in effect.
    const glm::vec3 before = gun.direction();
    gun.triggerHeld = true;
    frames(1);
    gun.triggerHeld = false;
    EXPECT_FALSE(gun.recoilImpulses.empty());
    EXPECT_GT(gun.direction().y, before.y);
    // Half a second is enough for the impulses to run out and be dropped from the list, after
    // which the aim is back where it was.
    frames(30);
    EXPECT_TRUE(gun.recoilImpulses.empty());
    EXPECT_NEAR(gun.direction().y, before.y, 1e-4f);
}

// The spread gun.
class SpreadGunTest : public GunTest {};

// The damage is per pellet and not shared out: five pellets of 4 take 20 in all, while the clip
// loses a single round.
TEST_F(SpreadGunTest, WithoutABulletTemplateEveryPelletHitsAtOnceWithTheFullDamage) {
    auto& enemy = character("Enemy", {0, 0, 8}, false);
    auto& gun = gun_on<kivra::SpreadGun>(*shooter);
    gun.bulletAmount = 5;
    gun.damage = 4.0f;
    frames(1);
    gun.triggerHeld = true;
    frames(1);
    auto& counter = *enemy.get_component<HitCounter>();
    // Stops the test here on a wrong count, as the loop below indexes both lists up to 4.
    ASSERT_EQ(counter.hits.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(counter.hits[i].damage, 4.0f);
        // The same frame for each pellet shows that none of them was in flight.
        EXPECT_EQ(counter.frames[i], counter.frames[0]);
    }
    EXPECT_EQ(gun.currentLoad, gun.clipSize - 1) << "one round a shot";
}

// A head hit: the kit's gun doubles its damage there; every pellet of a spread gun does the gun's
// damage, whatever part it strikes.
TEST_F(SpreadGunTest, APelletDoesTheGunsDamageOnTheHeadAsOnTheBody) {
    for (const bool spread : {false, true}) {
        SCOPED_TRACE(spread ? "spread gun" : "kit gun");
        auto& enemy = character(spread ? "SpreadTarget" : "GunTarget", {0, 0, 8}, false);
        auto& head = engine->create_object("Head", &enemy);
        head.transform().local_position = {0, 1.38f, -1.0f};  // in front of the body, in the line
        auto& sphere = head.add_component<engine::physics::SphereCollider>(0.3f);
        sphere.set_layer(Layer::Enemy);
        sphere.set_collides_with(0);
        head.add_component<engine::combat::HitBox>();
        Gun* gun = nullptr;
        if (spread) {
            auto& s = gun_on<kivra::SpreadGun>(*shooter);
            s.bulletAmount = 3;
            gun = &s;
        } else {
            gun = &gun_on(*shooter);
        }
        gun->damage = 4.0f;
        frames(1);
        gun->triggerHeld = true;
        frames(1);
        gun->triggerHeld = false;
        const auto& hits = enemy.get_component<HitCounter>()->hits;
        ASSERT_EQ(hits.size(), spread ? 3u : 1u);
        for (const auto& hit : hits) EXPECT_FLOAT_EQ(hit.damage, spread ? 4.0f : 8.0f);
        engine->destroy(enemy);
        engine->destroy(gun->game_object());
        frames(1);
    }
}

TEST_F(SpreadGunTest, NoPelletsStillFiresKicksAndSpendsARound) {
    auto& enemy = character("Enemy", {0, 0, 8}, false);
    auto& gun = gun_on<kivra::SpreadGun>(*shooter);
    // Zero pellets is a valid setting: the shot goes through its usual steps and simply launches
    // nothing.
    gun.bulletAmount = 0;
    gun.bullet = &bullet_template();
    frames(1);
    gun.triggerHeld = true;
    frames(1);
    gun.triggerHeld = false;
    // Time for a bullet to cover the 8 m to the enemy, about 8 frames at 60 m/s, had there been
    // one.
    frames(30);
    EXPECT_EQ(hits(enemy), 0);
    EXPECT_EQ(gun.currentLoad, gun.clipSize - 1);
    EXPECT_EQ(gun.game_object().get_component<FireCounter>()->fired, 1);
    EXPECT_TRUE(engine->find_objects_of_type<engine::combat::Projectile>().empty());
}

// Each pass uses a gun of its own. Without spread the pellets must share one end point; with
// spread they may part, but within a bound.
TEST_F(SpreadGunTest, PelletsFlyAroundTheAimPointAndNoneHitsWhenTheShotMisses) {
    for (float spread : {0.0f, 0.5f}) {
        SCOPED_TRACE(spread);
        auto& gun = gun_on<kivra::SpreadGun>(*shooter);
        gun.bulletAmount = 4;
        gun.bulletSpreadAmount = spread;
        gun.range = 20.0f;
        gun.aimPoint = {0, 30, 100};  // up into the sky: nothing to hit
        gun.bullet = &bullet_template();
        frames(1);
        gun.triggerHeld = true;
        frames(1);
        gun.triggerHeld = false;
        std::vector<glm::vec3> ends;
        for (auto* p : engine->find_objects_of_type<engine::combat::Projectile>()) {
            // A bullet carries a target when the shot met something; here the ray ends in the air.
            EXPECT_FALSE(p->target);
            // Where the pellet will end, worked out from its place, direction and travel distance,
            // without waiting for it to get there.
            ends.push_back(p->game_object().position() + p->direction * p->travelDistance);
        }
        ASSERT_EQ(ends.size(), 4u);
        for (const auto& e : ends) {
            const float off = glm::distance(e, ends[0]);
            if (spread == 0.0f)
                EXPECT_NEAR(off, 0.0f, 1e-3f);
            else
                EXPECT_LE(off, 4 * spread + 1e-3f);
        }
        // The 20 m range takes about 20 frames at 60 m/s, so by now the pellets have switched
        // themselves off.
        frames(40);
        EXPECT_TRUE(engine->find_objects_of_type<engine::combat::Projectile>().empty());
        // Both guns hang on the same shooter, so this one is put out of action before the next
        // pass adds its own.
        gun.game_object().set_active(false);
    }
}

// The friend is noticed before any pellet leaves, so the outcome is the same as for a plain gun:
// marked as fired, nothing spent.
TEST_F(SpreadGunTest, AFriendlyTargetWithholdsTheShot) {
    character("Friend", {0, 0, 6}, true);
    auto& gun = gun_on<kivra::SpreadGun>(*shooter);
    gun.bulletAmount = 5;
    frames(1);
    gun.triggerHeld = true;
    frames(1);
    EXPECT_TRUE(gun.hasJustFired);
    EXPECT_EQ(gun.currentLoad, gun.clipSize);
    EXPECT_EQ(gun.game_object().get_component<FireCounter>()->fired, 0);
}

// The motor.
TEST_F(GunTest, AHeroWalkingIntoAWallStopsAtItAndSlidesAlongIt) {
    auto& wall = make("Wall");
    wall.set_position({0, 1.5f, 5});
    // The wall is 1 m thick around z = 5, so its near face is at 4.5. The character's centre has
    // to stop one motor radius before that.
    wall.add_component<engine::physics::BoxCollider>(glm::vec3(10, 3, 1)).set_layer(Layer::World);
    auto& motor = shooter->add_component<engine::combat::CharacterMotor>();
    motor.moveDirection = {0, 0, 1};
    frames(180);
    EXPECT_NEAR(shooter->position().z, 5 - 0.5f - motor.radius, 0.05f);
    EXPECT_NEAR(shooter->position().y, 0.0f, 0.05f);
    // Half of the push still goes into the wall; that part must be lost and the sideways part
    // kept.
    motor.moveDirection = glm::normalize(glm::vec3(1, 0, 1));
    frames(60);
    EXPECT_GT(shooter->position().x, 2.0f) << "slides along the wall";
    EXPECT_LT(shooter->position().z, 5 - 0.5f);
}

TEST_F(GunTest, AGrenadeTakesOneAndHurtsEnemiesNearItOnly) {
    auto& near_enemy = character("Near", {0, 0, 6}, false);
    auto& far_enemy = character("Far", {0, 0, 20}, false);
    auto& motor = shooter->add_component<engine::combat::CharacterMotor>();
    frames(1);
    // The motor throws at this point, but the test moves the grenade itself, so the flight plays
    // no part in the result.
    motor.aimTarget = {0, 0, 6};
    GameObject* grenade = motor.ThrowGrenade();
    ASSERT_NE(grenade, nullptr);
    EXPECT_EQ(motor.grenadeAmount, 2);
    // Set before on_enable is called by hand below, so that the zero fuse is in place when it
    // runs.
    grenade->get_component<engine::combat::Grenade>()->fuse = 0.0f;
    // Put it down beside the near enemy and let it go off.
    grenade->set_position({0, 0.2f, 5});
    grenade->get_component<engine::combat::Grenade>()->on_enable();
    // From the blast at z = 5 the near enemy is 1 m away, the thrower 5 m and the far enemy 15 m.
    frames(2);
    EXPECT_LT(near_enemy.get_component<CharacterHealth>()->currentHealth, 100.0f);
    EXPECT_FLOAT_EQ(far_enemy.get_component<CharacterHealth>()->currentHealth, 100.0f);
    EXPECT_FLOAT_EQ(shooter->get_component<CharacterHealth>()->currentHealth, 100.0f);
}

TEST_F(GunTest, CoverIsTakenBesideACoverCrouchedAndLeftByWalkingAway) {
    auto& cover = make("Crate");
    cover.set_position({0, 0.6f, 1.2f});
    cover.set_tag("Cover");
    // The crate stands on the ground, 1.2 m high, with its near face at z = 0.7, within reach of
    // the shooter at the origin.
    cover.add_component<engine::physics::BoxCollider>(glm::vec3(3, 1.2f, 1))
        .set_layer(Layer::World);
    auto& motor = shooter->add_component<engine::combat::CharacterMotor>();
    frames(2);
    ASSERT_TRUE(motor.TakeCover());
    EXPECT_TRUE(motor.inCover);
    EXPECT_NEAR(motor.coverNormal.z, -1.0f, 1e-3f) << "from the cover towards the character";
    frames(1);
    EXPECT_TRUE(motor.isCrouching);
    // The top of the crate is at 1.2, so the eye must be lower than that.
    EXPECT_LT(motor.EyePosition().y, 1.2f) << "hidden behind the cover";
    // Aiming makes the character stand up without giving up the cover; walking away, further down,
    // ends both.
    motor.wantsAim = true;  // peeking out to shoot
    frames(1);
    EXPECT_FALSE(motor.isCrouching);
    EXPECT_TRUE(motor.inCover);
    motor.wantsAim = false;
    motor.moveDirection = {0, 0, -1};  // away from it
    frames(2);
    EXPECT_FALSE(motor.inCover);
    EXPECT_FALSE(motor.isCrouching);

    // Far from any cover there is none to take.
    shooter->set_position({0, 0, -10});
    frames(2);
    EXPECT_FALSE(motor.TakeCover());
}

TEST_F(GunTest, TheCameraFollowsOverTheShoulderPullsInAtAWallAndNarrowsWhileAiming) {
    auto& cam_object = make("Main Camera");
    auto& cam = cam_object.add_component<engine::combat::ThirdPersonCamera>();
    cam.target = shooter;
    cam.yaw = 0.0f;
    cam.pitch = 0.0f;
    frames(2);
    EXPECT_NEAR(cam_object.position().z, -cam.distance, 1e-3f);
    EXPECT_GT(cam_object.position().x, 0.0f) << "over the right shoulder";
    EXPECT_FLOAT_EQ(cam.currentFieldOfView, cam.fieldOfView);

    auto& wall = make("Wall");
    wall.set_position({0, 1.5f, -2.5f});
    wall.add_component<engine::physics::BoxCollider>(glm::vec3(10, 3, 0.5f))
        .set_layer(Layer::World);
    frames(2);
    EXPECT_GT(cam_object.position().z, -2.25f) << "in front of the wall, not behind it";

    cam.aiming = true;
    frames(1);
    EXPECT_FLOAT_EQ(cam.currentFieldOfView, cam.aimFieldOfView);
    EXPECT_LT(cam.aimFieldOfView, cam.fieldOfView);

    // Aimed at a point, its centre looks at it.
    cam.aiming = false;
    engine->destroy(wall);
    frames(2);
    // Far and near, ahead, to the left and behind: the view looks from beside the head, so a
    // near point to the left is turned to by more than its bearing from the head.
    for (const glm::vec3 point :
         {glm::vec3(4, 1, 12), glm::vec3(-2, 1.9f, 2), glm::vec3(-1, 1, -3), glm::vec3(30, 6, 2)}) {
        SCOPED_TRACE(testing::Message() << point.x << ", " << point.y << ", " << point.z);
        cam.LookAt(point);
        const glm::vec3 to = glm::normalize(point - cam_object.position());
        EXPECT_GT(glm::dot(to, cam.Forward()), 0.99999f);
    }
}

}  // namespace
