#include "gameplay/visual_assistant.h"

#include "foundation/claim_instance.h"
#include "foundation/main_player_reference.h"
#include "gameplay/mission.h"
#include "persistence/persistence_manager.h"
#include "platform/engine/engine.h"

namespace kivra {

namespace {

void show(const engine::Ref<engine::GameObject>& object, bool shown) {
    if (engine::GameObject* o = object.get()) o->set_active(shown);
}

// How often each step looks at what it waits for, in seconds of game time.
constexpr double kPoll = 0.1;

}  // namespace

// invoke() refers to these handlers by string, so the names must match the ones used in start()
// and ShowSweetMessage().
VisualAssistant::VisualAssistant() {
    handle_message<&VisualAssistant::StartDynamicHelp>("StartDynamicHelp");
    handle_message<&VisualAssistant::HideSweetMessage1>("HideSweetMessage1");
    handle_message<&VisualAssistant::HideSweetMessage2>("HideSweetMessage2");
    handle_message<&VisualAssistant::HideSweetMessage3>("HideSweetMessage3");
}

void VisualAssistant::awake() {
    claim_instance(instance, *this);
}

// For unit quaternions the dot product is the cosine of half the angle between them, so a turn of
// roughly 0.16 degrees is enough to count as different.
bool VisualAssistant::SameRotation(const glm::quat& a, const glm::quat& b) {
    // In double, so that the threshold (a few float steps below 1) is not lost to rounding.
    const double dot =
        double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    return dot > 0.999999;
}

bool VisualAssistant::SamePosition(const glm::vec3& a, const glm::vec3& b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return dx * dx + dy * dy + dz * dz < 1e-10;
}

void VisualAssistant::start() {
    characterMotor = nullptr;
    if (engine::GameObject* hero = MainPlayerReference::instance().GetPlayerGameObject())
        characterMotor = hero->get_component<engine::combat::CharacterMotor>();
    mainCamera = engine().find_with_tag("MainCamera");
    // Comes before the early return because the weapon controls must be right whether or not the
    // help is still due.
    OpenCloseSwitchControls();
    if (PersistenceManager::instance().player->getHelpShown()) return;
    for (const auto& o : enableAfterDynamicTutorial) show(o, false);
    invoke("StartDynamicHelp", 1.0);
}

void VisualAssistant::OpenCloseSwitchControls() {
    // Without a motor the count stays 0 and both controls are hidden.
    int available = 0;
    if (const auto* motor = characterMotor.get()) {
        for (const auto& w : motor->weapons) available += w.isAvailable ? 1 : 0;
    }
    show(switchWeaponUp, available >= 2);
    show(switchWeaponDown, available >= 2);
}

void VisualAssistant::StartDynamicHelp() {
    show(dynamicAimZone, true);
    start_routine(WaitAimingCoroutine());
}

engine::Routine VisualAssistant::WaitAimingCoroutine() {
    if (const engine::GameObject* cam = mainCamera.get())
        savedCameraRotation = cam->transform().local_rotation;
    for (;;) {
        const engine::GameObject* cam = mainCamera.get();
        if (cam != nullptr && !SameRotation(cam->transform().local_rotation, savedCameraRotation))
            break;
        co_await engine::wait_seconds(kPoll);
    }
    co_await engine::wait_seconds(1.0);
    ShowSweetMessage(1);
    co_await engine::wait_seconds(1.0);
    show(dynamicAimZone, false);
    show(dynamicFireZone, true);
    start_routine(WaitFirstShotCoroutine());
}

engine::Routine VisualAssistant::WaitFirstShotCoroutine() {
    for (;;) {
        const Mission* mission = Mission::instance.get();
        if (mission != nullptr && mission->GetKilledEnemiesCount() != 0) break;
        co_await engine::wait_seconds(kPoll);
    }
    ShowSweetMessage(2);
    co_await engine::wait_seconds(1.0);
    show(dynamicFireZone, false);
    show(dynamicMoveZone, true);
    start_routine(WaitMovementCoroutine());
}

engine::Routine VisualAssistant::WaitMovementCoroutine() {
    if (const engine::GameObject* cam = mainCamera.get()) savedCameraPosition = cam->position();
    for (;;) {
        const engine::GameObject* cam = mainCamera.get();
        if (cam != nullptr && !SamePosition(cam->position(), savedCameraPosition)) break;
        co_await engine::wait_seconds(kPoll);
    }
    ShowSweetMessage(3);
    show(dynamicMoveZone, false);
    for (const auto& o : enableAfterDynamicTutorial) show(o, true);
    PersistenceManager::instance().player->setHelpShown(true);
}

// Each praise has its own hide message, so an older timer cannot hide a newer praise: if the
// second appears one second after the first, the first's timer runs out two seconds later and
// touches only sweetMessage1. Numbers outside 1 to 3 do nothing.
void VisualAssistant::ShowSweetMessage(int number) {
    static constexpr const char* kHide[] = {"HideSweetMessage1", "HideSweetMessage2",
                                            "HideSweetMessage3"};
    const engine::Ref<engine::GameObject>* messages[] = {&sweetMessage1, &sweetMessage2,
                                                         &sweetMessage3};
    if (number < 1 || number > 3) return;
    // One praise at a time: the new one replaces any still showing.
    for (const auto* message : messages) show(*message, false);
    show(*messages[number - 1], true);
    invoke(kHide[number - 1], 3.0);
}

void VisualAssistant::HideSweetMessage1() {
    show(sweetMessage1, false);
}
void VisualAssistant::HideSweetMessage2() {
    show(sweetMessage2, false);
}
void VisualAssistant::HideSweetMessage3() {
    show(sweetMessage3, false);
}

}  // namespace kivra
