/*
 * Checks which camera active_view picks from the engine's objects and how the resulting view
 * projects world points onto the 1280 by 720 canvas. An enabled render Camera on an active object
 * comes first, and a ThirdPersonCamera alone serves only when there is none. On the same object
 * the ThirdPersonCamera supplies the field of view and the crosshair. The tests call active_view
 * again after changing a component.
 */
#include "platform/render/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/quaternion.hpp>

#include "platform/combat/third_person_camera.h"
#include "platform/render/camera.h"
#include "support/engine_fixture.h"

namespace {

using engine::combat::ThirdPersonCamera;
using engine::render::active_view;
using engine::render::Camera;
using ViewTest = testing_support::EngineTest;

TEST_F(ViewTest, WithoutACameraNothingIsProjectedOverANeutralBackground) {
    make("Crate");
    const auto view = active_view(*engine);
    EXPECT_EQ(view.camera_object, nullptr);
    EXPECT_EQ(view.background, engine::render::kNoCameraBackground);
    EXPECT_FALSE(view.project_to_canvas({0, 0, 5}));
    EXPECT_FALSE(view.crosshair());
}

TEST_F(ViewTest, TheFirstActiveEnabledCameraInCreationOrderIsUsed) {
    // The two ways of being out of use, a disabled component and an inactive object, both come
    // earlier in creation order and must be passed over.
    make("Disabled").add_component<Camera>().set_enabled(false);
    auto& off = make("Switched off");
    off.add_component<Camera>();
    off.set_active(false);
    auto& first = make("First");
    auto& camera = first.add_component<Camera>();
    camera.field_of_view = 75.0f;
    camera.background = engine::ui::kRed;
    make("Second").add_component<Camera>();
    // A ThirdPersonCamera elsewhere does not take over from a render camera.
    make("Follower").add_component<ThirdPersonCamera>();

    const auto view = active_view(*engine);
    EXPECT_EQ(view.camera_object, &first);
    EXPECT_FLOAT_EQ(view.field_of_view, 75.0f);
    EXPECT_EQ(view.background, engine::ui::kRed);
    // The Follower's crosshair does not count, because it sits on another object than the chosen
    // camera.
    EXPECT_FALSE(view.crosshair());
}

TEST_F(ViewTest, AThirdPersonCameraOnTheCameraSetsTheFieldOfViewAndTheCrosshair) {
    auto& object = make("Camera");
    object.add_component<Camera>().field_of_view = 60.0f;
    auto& follow = object.add_component<ThirdPersonCamera>();
    follow.currentFieldOfView = 40.0f;  // aiming

    auto view = active_view(*engine);
    EXPECT_FLOAT_EQ(view.field_of_view, 40.0f);
    EXPECT_TRUE(view.crosshair());

    follow.crosshairEnabled = false;
    EXPECT_FALSE(active_view(*engine).crosshair());

    follow.crosshairEnabled = true;
    // Once disabled it has no say at all: the Camera's own 60 returns, and the crosshair is gone
    // although crosshairEnabled is true.
    follow.set_enabled(false);
    view = active_view(*engine);
    EXPECT_FLOAT_EQ(view.field_of_view, 60.0f);
    EXPECT_FALSE(view.crosshair());
}

TEST_F(ViewTest, AThirdPersonCameraAloneIsUsedWhenThereIsNoRenderCamera) {
    auto& disabled = make("Disabled follower");
    // Created first, so the test would pick it if enabled were not looked at.
    disabled.add_component<ThirdPersonCamera>().set_enabled(false);
    auto& object = make("Follower");
    object.add_component<ThirdPersonCamera>().currentFieldOfView = 50.0f;

    const auto view = active_view(*engine);
    EXPECT_EQ(view.camera_object, &object);
    EXPECT_FLOAT_EQ(view.field_of_view, 50.0f);
    EXPECT_TRUE(view.crosshair());
}

// The camera looks along its object's +z with y up, x to its right, whatever its scale.
TEST_F(ViewTest, PointsProjectAsTheCameraLooksAlongItsForwardAxis) {
    auto& object = make("Camera");
    object.add_component<Camera>().field_of_view = 60.0f;
    object.transform().local_position = {0, 2, -10};

    const auto view = active_view(*engine);
    // Ten units straight ahead of the eye, which lands in the middle of the canvas.
    const auto centre = view.project_to_canvas({0, 2, 0});
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x, 640.0f, 1e-3f);
    EXPECT_NEAR(centre->y, 360.0f, 1e-3f);
    const auto right = view.project_to_canvas({1, 2, 0});
    ASSERT_TRUE(right);
    EXPECT_GT(right->x, 640.0f);
    const auto up = view.project_to_canvas({0, 3, 0});
    ASSERT_TRUE(up);
    // World y points up but canvas y grows downwards, so a higher point has a smaller y.
    EXPECT_LT(up->y, 360.0f);
    // At the edge of the vertical field of view: the top of the canvas.
    const float edge = 10.0f * std::tan(glm::radians(30.0f));
    // The 60 degrees are the full vertical angle, 30 to either side of the axis. At distance 10
    // the edge is 10 * tan(30°), about 5.77 above the eye, and must land at y = 0.
    const auto top = view.project_to_canvas({0, 2 + edge, 0});
    ASSERT_TRUE(top);
    EXPECT_NEAR(top->y, 0.0f, 1e-2f);
    EXPECT_FALSE(view.project_to_canvas({0, 2, -20}));  // behind
    // At the eye the depth is zero and the projection would divide by it, so no point is given.
    EXPECT_FALSE(view.project_to_canvas({0, 2, -10}));  // at the eye

    // Turned a quarter to the right it looks along +x; its scale changes nothing.
    object.transform().local_rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    object.transform().local_scale = {3, 0.5f, 2};
    // The eye is still at (0, 2, -10), so this point is 5 units along +x from it and must be in
    // the middle again. An uneven scale left in the view would distort the picture or the
    // distances.
    const auto turned = active_view(*engine).project_to_canvas({5, 2, -10});
    ASSERT_TRUE(turned);
    EXPECT_NEAR(turned->x, 640.0f, 1e-2f);
    EXPECT_NEAR(turned->y, 360.0f, 1e-2f);
}

}  // namespace
