#include "platform/render/particles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace {

using engine::render::LiveParticle;
using engine::render::ParticleField;
namespace bursts = engine::render::bursts;
using ParticleTest = testing_support::EngineTest;

std::vector<LiveParticle> live(ParticleField& field, double now) {
    std::vector<LiveParticle> out;
    field.live(now, out);
    return out;
}

// Each effect is brief: alive just after it starts and gone by the time it promises.
TEST(Particles, EachBurstShowsAtOnceAndIsGoneInItsTime) {
    struct Case {
        const char* name;
        std::function<void(ParticleField&)> play;
        double gone_by;  // seconds after the burst
    };
    const glm::vec3 at{1, 1, 5};
    const std::vector<Case> cases = {
        {"muzzle",
         [&](ParticleField& f) {
             bursts::muzzle(f, at, {0, 0, 1}, 10.0);
         },
         0.06},
        {"hurt",
         [&](ParticleField& f) {
             bursts::hurt(f, at, {1, 0, 0}, 10.0);
         },
         0.4},
        {"impact",
         [&](ParticleField& f) {
             bursts::impact(f, at, {0, 1, 0}, {0.5f, 0.4f, 0.3f, 1}, true, 10.0);
         },
         0.8},
        {"coin", [&](ParticleField& f) { bursts::coin(f, at, 10.0); }, 0.6},
        {"blast", [&](ParticleField& f) { bursts::blast(f, at, 10.0); }, 2.0},
        {"tracer",
         [&](ParticleField& f) {
             bursts::tracer(f, at, at + glm::vec3(0, 0, 30), 2.0f, 0.1f, 10.0);
         },
         0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleField field;
        c.play(field);
        EXPECT_GT(field.live_count(10.0 + 1.0 / 60.0), 0u);
        EXPECT_EQ(field.live_count(10.0 + c.gone_by), 0u);
        EXPECT_EQ(field.live_count(9.5), 0u) << "nothing shows before it was born";
    }
}

TEST(Particles, ABlastsSmokeRisesAndThinsAndItsDebrisFallsBack) {
    ParticleField field;
    bursts::blast(field, {0, 0, 0}, 0.0);
    const auto smoke = [](const LiveParticle& p) { return p.glow == 0.0f && p.size > 0.6f; };
    float early_height = 0, early_alpha = 0, late_height = 0, late_alpha = 0;
    int early = 0, late = 0;
    for (const auto& p : live(field, 0.2)) {
        if (!smoke(p)) continue;
        early_height += p.position.y;
        early_alpha += p.color.a;
        ++early;
    }
    for (const auto& p : live(field, 1.2)) {
        if (!smoke(p)) continue;
        late_height += p.position.y;
        late_alpha += p.color.a;
        ++late;
    }
    ASSERT_GT(early, 0);
    ASSERT_GT(late, 0);
    EXPECT_GT(late_height / late, early_height / early + 0.5f) << "the smoke rises";
    EXPECT_LT(late_alpha / late, early_alpha / early * 0.5f) << "and thins";
    // The debris (dark streaks) is on its way down within a second.
    bool falling = false;
    for (const auto& p : live(field, 0.9)) {
        if (p.look == engine::render::ParticleLook::Streak && p.glow == 0.0f && p.velocity.y < 0)
            falling = true;
    }
    EXPECT_TRUE(falling);
}

TEST(Particles, TheFieldIsAFixedPoolThatGivesTheOldestSlotsToNewBursts) {
    ParticleField field;
    const std::size_t n = ParticleField::kCapacity + 100;
    for (std::size_t i = 0; i < n; ++i) {
        engine::render::Particle p;
        p.born = static_cast<double>(i) * 1e-4;
        p.life = 10.0f;
        p.position = {static_cast<float>(i), 0, 0};
        field.emit(p);
    }
    const auto now = live(field, 1.0);
    ASSERT_EQ(now.size(), ParticleField::kCapacity);
    EXPECT_FLOAT_EQ(now.front().position.x, 100.0f) << "the oldest hundred were given up";
    EXPECT_FLOAT_EQ(now.back().position.x, static_cast<float>(n - 1));
    field.clear();
    EXPECT_EQ(field.live_count(1.0), 0u);
}

// A pooled effect's copy plays its burst where it is switched on, along its +z: the muzzle's
// flame leaves along the barrel.
TEST_F(ParticleTest, ACopySwitchedOnPlaysItsBurstWhereItIsAlongItsFacing) {
    ParticleField& field = ParticleField::shared();
    field.clear();
    auto& flash = make("Flash");
    flash.set_active(false);
    flash.add_component<engine::render::ParticleBurst>().kind =
        engine::render::ParticleBurst::Kind::Muzzle;
    flash.set_position({2, 1, 3});
    flash.transform().local_rotation = glm::quatLookAtLH(glm::vec3(1, 0, 0), glm::vec3(0, 1, 0));
    frames(1);
    flash.set_active(true);
    const double now = engine->time().time;
    const auto shown = live(field, now + 0.01);
    ASSERT_FALSE(shown.empty());
    glm::vec3 middle{0.0f};
    for (const auto& p : shown) middle += p.position;
    middle /= static_cast<float>(shown.size());
    EXPECT_LT(glm::distance(middle, glm::vec3(2, 1, 3)), 0.5f);
    EXPECT_GT(middle.x, 2.0f) << "thrown out along +x, the copy's facing";
    EXPECT_EQ(field.live_count(now + 0.06), 0u);
    field.clear();
}

}  // namespace
