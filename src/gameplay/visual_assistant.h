#pragma once

#include "foundation/claim_instance.h"
#include "foundation/main_player_reference.h"
#include "platform/combat/character_motor.h"
#include "platform/engine/object.h"

namespace kivra {

// The level's tutorial assistant, as far as weapon pickups need it: the weapon-switch controls
// are shown while the hero has two or more weapons available and hidden otherwise. The tutorial
// steps themselves live with the tutorial.
class VisualAssistant : public engine::Component {
  public:
    inline static engine::Ref<VisualAssistant> instance;

    engine::Ref<engine::GameObject> switchWeaponUp;
    engine::Ref<engine::GameObject> switchWeaponDown;
    engine::Ref<engine::combat::CharacterMotor> characterMotor;

    void awake() override { claim_instance(instance, *this); }
    void start() override {
        if (engine::GameObject* hero = MainPlayerReference::instance().GetPlayerGameObject())
            characterMotor = hero->get_component<engine::combat::CharacterMotor>();
        OpenCloseSwitchControls();
    }

    void OpenCloseSwitchControls() {
        int available = 0;
        if (auto* motor = characterMotor.get()) {
            for (const auto& w : motor->weapons) available += w.isAvailable ? 1 : 0;
        }
        for (engine::GameObject* control : {switchWeaponUp.get(), switchWeaponDown.get()}) {
            if (control != nullptr) control->set_active(available >= 2);
        }
    }
};

}  // namespace kivra
