/*
 * Runs the first-time help as a chain of coroutines, each polling for one player action and then
 * starting the next. start() binds the hero's motor and the camera, and unless the profile's flag
 * is set it begins the chain one second later. The aim and move steps compare the camera with a
 * pose saved as they begin, while the fire step reads the mission's kill count. The flag is
 * written here only after the last step, so a chain cut short does not store it.
 */
#include "gameplay/visual_assistant.h"

#include "foundation/claim_instance.h"
#include "foundation/main_player_reference.h"
#include "gameplay/mission.h"
#include "persistence/persistence_manager.h"
#include "platform/engine/engine.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"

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

// `step` indexes both prompt arrays (0 aim, 1 fire, 2 move) and is not range-checked. The zone is
// activated last, once its prompt and highlight suit the current input.
void VisualAssistant::ShowZone(const engine::Ref<engine::GameObject>& zone, int step) {
    engine::GameObject* z = zone.get();
    if (z == nullptr) return;
    const bool touch = engine().input().touch_in_use;
    if (engine::GameObject* hint = z->find_child("Hint")) {
        if (auto* text = hint->get_component<engine::ui::Text>())
            text->set_text(touch ? touchPrompts[static_cast<std::size_t>(step)]
                                 : keyPrompts[static_cast<std::size_t>(step)]);
    }
    // The highlight marks where a finger goes; with a mouse only the prompt shows.
    if (auto* image = z->get_component<engine::ui::Image>()) image->set_enabled(touch);
    z->set_active(true);
}

void VisualAssistant::StartDynamicHelp() {
    ShowZone(dynamicAimZone, 0);
    start_routine(WaitAimingCoroutine());
}

engine::Routine VisualAssistant::WaitAimingCoroutine() {
    if (const engine::GameObject* cam = mainCamera.get())
        savedCameraRotation = cam->transform().local_rotation;
    double waited = 0.0;
    for (;;) {
        const engine::GameObject* cam = mainCamera.get();
        // A missing camera does not count as turned, so the step goes on waiting.
        if (cam != nullptr && !SameRotation(cam->transform().local_rotation, savedCameraRotation))
            break;
        co_await engine::wait_seconds(kPoll);
        waited += kPoll;
        // Eighty additions of 0.1 need not give exactly 8.0 in binary, so the small allowance
        // keeps the prompt from slipping to the next poll. A repromptSeconds of 0 or less turns
        // prompting again off.
        if (repromptSeconds > 0.0f && waited >= repromptSeconds - 1e-6) {
            // Still no turn: the prompt goes for a moment and comes back, to be seen again.
            waited = 0.0;
            ++aimReprompts;
            show(dynamicAimZone, false);
            co_await engine::wait_seconds(0.3);
            ShowZone(dynamicAimZone, 0);
        }
    }
    // The aim zone stays up for one second after the turn and for another beside the praise,
    // before the fire zone takes its place.
    co_await engine::wait_seconds(1.0);
    ShowSweetMessage(1);
    co_await engine::wait_seconds(1.0);
    show(dynamicAimZone, false);
    ShowZone(dynamicFireZone, 1);
    start_routine(WaitFirstShotCoroutine());
}

engine::Routine VisualAssistant::WaitFirstShotCoroutine() {
    for (;;) {
        // Looked up at each poll, so a mission that is not there yet only prolongs the wait. A
        // kill already counted when this step begins ends it at the first look.
        const Mission* mission = Mission::instance.get();
        if (mission != nullptr && mission->GetKilledEnemiesCount() != 0) break;
        co_await engine::wait_seconds(kPoll);
    }
    ShowSweetMessage(2);
    // The player can aim and shoot: the grenades come into play.
    for (const auto& o : enableAfterDynamicTutorial) show(o, true);
    co_await engine::wait_seconds(1.0);
    show(dynamicFireZone, false);
    ShowZone(dynamicMoveZone, 2);
    start_routine(WaitMovementCoroutine());
}

engine::Routine VisualAssistant::WaitMovementCoroutine() {
    // Saved when this step begins, so walking done during the earlier steps does not complete it.
    if (const engine::GameObject* cam = mainCamera.get()) savedCameraPosition = cam->position();
    for (;;) {
        const engine::GameObject* cam = mainCamera.get();
        if (cam != nullptr && !SamePosition(cam->position(), savedCameraPosition)) break;
        co_await engine::wait_seconds(kPoll);
    }
    ShowSweetMessage(3);
    show(dynamicMoveZone, false);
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
