#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <vector>

#include "gameplay/rotate_minigun.h"
#include "gameplay/spin_logic.h"
#include "platform/audio/audio.h"
#include "support/engine_fixture.h"

namespace {

// Angle in degrees of a rotation made only about one axis (1 = y, 2 = z).
float turned(const engine::GameObject& o, int axis) {
    const glm::quat& q = o.transform().local_rotation;
    return glm::degrees(2.0f * std::atan2(axis == 1 ? q.y : q.z, q.w));
}

class SpinTest : public testing_support::EngineTest {
  protected:
    // One frame with the pointer as given: pressed or not, moved by dx since the last frame.
    float frame_turn(bool held, float dx = 0.0f) {
        auto& input = engine->input();
        x += dx;
        if (held != down) input.queue_pointer(held, x, 0.0f);
        if (held == down && dx != 0.0f) input.queue_pointer_move(x, 0.0f);
        down = held;
        const float before = turned(*spinner, 1);
        frames(1);
        return turned(*spinner, 1) - before;
    }

    void SetUp() override {
        spinner = &make("Preview");
        spinner->add_component<kivra::SpinLogic>();
        frames(1);  // the free turn of the first frame
    }

    engine::GameObject* spinner = nullptr;
    float x = 100.0f;
    bool down = false;
};

TEST_F(SpinTest, HeldWithoutMovingThenReleasedTheStepRisesBackToTheFreeTurn) {
    EXPECT_NEAR(frame_turn(false), 0.5f, 1e-3f);  // free turning
    EXPECT_NEAR(frame_turn(true), 0.0f, 1e-4f);   // the press frame turns nothing
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(frame_turn(true), 0.0f, 1e-4f) << i;
    for (int i = 1; i <= 10; ++i) EXPECT_NEAR(frame_turn(false), 0.05f * i, 1e-3f) << i;
    for (int i = 0; i < 20; ++i) {
        const float step = frame_turn(false);
        EXPECT_GE(step, 0.5f - 1e-3f);
        EXPECT_LE(step, 0.55f + 1e-3f);
    }
}

TEST_F(SpinTest, ADragTurnsByMinusThisAndThePreviousMovementAndSetsTheFreeDirection) {
    frame_turn(true);  // press
    // Each held frame turns by -(this frame's movement + the previous held frame's).
    EXPECT_NEAR(frame_turn(true, 3.0f), -3.0f, 1e-3f);
    EXPECT_NEAR(frame_turn(true, 1.0f), -4.0f, 1e-3f);
    EXPECT_NEAR(frame_turn(true, -2.0f), 1.0f, 1e-3f);
    // Released: the last step (1) runs down towards 0.5 in the last drag's direction.
    EXPECT_NEAR(frame_turn(false), 0.95f, 1e-3f);
    EXPECT_NEAR(frame_turn(false), 0.90f, 1e-3f);

    // A drag the other way turns the free turning round.
    frame_turn(true);
    EXPECT_NEAR(frame_turn(true, 4.0f), -2.0f, 1e-3f);  // the earlier drag's -2 still counts
    EXPECT_NEAR(frame_turn(false), -1.95f, 1e-3f);
}

class MinigunTest : public testing_support::EngineTest {
  protected:
    MinigunTest() : audio(std::make_shared<engine::audio::SilentAudio>()) {
        previous = engine::audio::set_backend(audio);
    }
    ~MinigunTest() override { engine::audio::set_backend(previous); }

    std::vector<std::string> played() const {
        std::vector<std::string> out;
        for (const auto& p : audio->played()) out.push_back(p.clip + "@" + p.source);
        return out;
    }

    std::shared_ptr<engine::audio::SilentAudio> audio;
    std::shared_ptr<engine::audio::AudioBackend> previous;
};

TEST_F(MinigunTest, SpinsAt1400DegreesASecondWhileHeldWithASoundAtEachEdge) {
    auto& barrel = make("Barrel");
    auto& minigun = barrel.add_component<kivra::RotateMinigun>();
    minigun.minigunStart = {"minigun_start"};
    minigun.minigunEnd = {"minigun_end"};
    EXPECT_NE(barrel.get_component<engine::audio::AudioSource>(), nullptr);
    frames(2);
    EXPECT_NEAR(turned(barrel, 2), 0.0f, 1e-4f);
    EXPECT_TRUE(played().empty());

    engine->input().queue_pointer(true, 0.0f, 0.0f);
    frames(1, 0.01);  // the press frame turns already
    EXPECT_NEAR(turned(barrel, 2), 14.0f, 1e-2f);
    frames(3, 0.01);
    EXPECT_NEAR(turned(barrel, 2), 56.0f, 1e-2f);
    EXPECT_EQ(played(), std::vector<std::string>{"minigun_start@Barrel"});

    engine->input().queue_pointer(false, 0.0f, 0.0f);
    frames(3, 0.01);  // the release frame turns no more
    EXPECT_NEAR(turned(barrel, 2), 56.0f, 1e-2f);
    EXPECT_EQ(played(), (std::vector<std::string>{"minigun_start@Barrel", "minigun_end@Barrel"}));
    // Only about its own forward axis.
    EXPECT_NEAR(barrel.transform().local_rotation.x, 0.0f, 1e-6f);
    EXPECT_NEAR(barrel.transform().local_rotation.y, 0.0f, 1e-6f);
}

}  // namespace
