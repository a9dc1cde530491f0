#pragma once

#include <array>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

#include "platform/combat/character_motor.h"
#include "platform/engine/object.h"

namespace kivra {

// The level's tutorial. On a profile that has not seen the help it highlights, one after the
// other, the zone to aim with (done when the camera turns), the zone to fire with (done at the
// level's first kill) and the zone to move with (done when the camera moves), praising each step
// for 3 seconds (one praise at a time: a new one replaces the one showing); the objects listed
// for later (the grenade control) stay hidden until the tutorial ends, and at the end the
// profile's help flag is stored. It only shows and hides the zones and the praise: what they say
// and how they look is the scene's (ZonePrompt). Apart from the tutorial it shows the
// weapon-switch controls only while the hero has two weapons or more to choose from.
class VisualAssistant : public engine::Component {
  public:
    inline static engine::Ref<VisualAssistant> instance;

    engine::Ref<engine::GameObject> switchWeaponUp;
    engine::Ref<engine::GameObject> switchWeaponDown;
    engine::Ref<engine::GameObject> dynamicAimZone;
    engine::Ref<engine::GameObject> dynamicFireZone;
    engine::Ref<engine::GameObject> dynamicMoveZone;
    engine::Ref<engine::GameObject> sweetMessage1;
    engine::Ref<engine::GameObject> sweetMessage2;
    engine::Ref<engine::GameObject> sweetMessage3;
    std::vector<engine::Ref<engine::GameObject>> enableAfterDynamicTutorial;
    engine::Ref<engine::combat::CharacterMotor> characterMotor;
    engine::Ref<engine::GameObject> mainCamera;
    glm::quat savedCameraRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 savedCameraPosition{0.0f};

    VisualAssistant();

    void awake() override;
    void start() override;

    // Shows both switch controls when two weapons or more are available, else hides both.
    void OpenCloseSwitchControls();
    void StartDynamicHelp();
    engine::Routine WaitAimingCoroutine();
    engine::Routine WaitFirstShotCoroutine();
    engine::Routine WaitMovementCoroutine();

    // Rotations count as equal when their unit quaternions' dot product exceeds 0.999999;
    // positions when they are less than 1e-5 apart (squared distance below 1e-10).
    static bool SameRotation(const glm::quat& a, const glm::quat& b);
    static bool SamePosition(const glm::vec3& a, const glm::vec3& b);

  private:
    void ShowSweetMessage(int number);
    void HideSweetMessage1();
    void HideSweetMessage2();
    void HideSweetMessage3();
};

}  // namespace kivra
