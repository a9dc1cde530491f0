#include "menus/load_hero.h"

#include "persistence/persistence_manager.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/gun.h"
#include "platform/engine/log.h"
#include "platform/remotesettings/remote_settings.h"

namespace kivra {

namespace {

using engine::combat::CharacterHealth;
using engine::combat::CharacterMotor;
using engine::combat::Gun;
using engine::remotesettings::RemoteSettings;

// Marks the weapon at `index` available (when the list is that long) and, with `select`, makes
// it the weapon the hero holds.
void Grant(CharacterMotor* motor, int index, bool select) {
    if (motor == nullptr || index < 0) return;
    if (static_cast<std::size_t>(index) < motor->weapons.size())
        motor->weapons[static_cast<std::size_t>(index)].isAvailable = true;
    if (select) motor->currentWeapon = index + 1;
}

void AddHealth(CharacterHealth* health, float amount) {
    if (health == nullptr) return;
    health->currentHealth += amount;
    health->maxHealth += amount;
}

}  // namespace

std::vector<engine::Ref<Gun>> LoadHero::SwitchedOnGuns() const {
    std::vector<engine::Ref<Gun>> guns;
    for (Gun* gun : game_object().get_components_in_children<Gun>()) guns.emplace_back(gun);
    return guns;
}

void LoadHero::awake() {
    PersistencePlayer& player = *PersistenceManager::instance().player;
    auto* motor = game_object().get_component<CharacterMotor>();
    auto* health = game_object().get_component<CharacterHealth>();

    // 1-2. The hero and its upgrade, then the boosts, which are cleared before anything applies.
    const int m = static_cast<int>(player.getSelectedCharacterModel());
    const int u = player.getMaxCharacterUpgrade(player.getSelectedCharacterModel());
    int a = player.getConsumableUpgrade(ConsumableGameplayUpgradeEnum::Ammo);
    const int h = player.getConsumableUpgrade(ConsumableGameplayUpgradeEnum::Health);
    const int g = player.getConsumableUpgrade(ConsumableGameplayUpgradeEnum::Grenade);
    player.setConsumableUpgrade(ConsumableGameplayUpgradeEnum::Ammo, 0);
    player.setConsumableUpgrade(ConsumableGameplayUpgradeEnum::Health, 0);
    player.setConsumableUpgrade(ConsumableGameplayUpgradeEnum::Grenade, 0);

    // 3. The model, and its upgrades, each level adding to the ones below it.
    if (m >= 0 && m <= 2) {
        engine::GameObject* models[] = {Model1.get(), Model2.get(), Model3.get()};
        for (int i = 0; i < 3; ++i) {
            if (models[i] != nullptr) models[i]->set_active(i == m);
        }
    }
    const auto grenades = [motor](int n) {
        if (motor != nullptr) motor->grenadeAmount += n;
    };
    switch (m) {
        case 0:  // the pistol hero
            if (u >= 1) AddHealth(health, static_cast<float>(heroUpgradeHealth));
            if (u >= 2) Grant(motor, shotGunIndex, true);
            if (u >= 3) a += heroUpgradeAmmoClip;
            break;
        case 1:  // the shotgun hero
            Grant(motor, shotGunIndex, true);
            if (u >= 1) AddHealth(health, static_cast<float>(heroUpgradeHealth));
            if (u >= 2) grenades(2);
            // The top upgrade hands the hero a rifle as well, the weapon its menu preview holds.
            if (u >= 3) Grant(motor, rifleIndex, true);
            break;
        case 2:  // the rifle hero
            Grant(motor, rifleIndex, true);
            if (u >= 1) a += heroUpgradeAmmoClip;
            if (u >= 2) grenades(3);
            if (u >= 3) Grant(motor, gatlingIndex, true);
            break;
        default:
            break;
    }

    // 4-7. The extra clips on every gun of the shown model (each gun once), the health boost and
    // the grenade boost.
    savedAmmoUpgrade = a;
    AddHealth(health, static_cast<float>(h));
    for (const auto& gun : SwitchedOnGuns()) {
        if (!gun) {
            engine::log().error("Ammo upgrade name not found.");
            continue;
        }
        gun->spareClips += a;
    }
    grenades(g);

    // 8. Remote updates from now on, never after this object is gone.
    remoteListener_ = RemoteSettings::AddUpdateListener([this] { HandleRemoteUpdate(); }, this);
}

void LoadHero::HandleRemoteUpdate() {
    using engine::remotesettings::kWeaponInitialClips;
    const int c = RemoteSettings::GetIntInRange(kWeaponInitialClipsKey,
                                                static_cast<int>(kWeaponInitialClips.low),
                                                kMaxWeaponInitialClips, defaultWeaponInitialClips);
    for (const auto& gun : SwitchedOnGuns()) {
        if (!gun) {
            engine::log().error("Ammo upgrade name not found.");
            continue;
        }
        gun->spareClips = c + savedAmmoUpgrade;
    }
}

void LoadHero::on_destroy() {
    if (remoteListener_ != 0) RemoteSettings::RemoveUpdateListener(remoteListener_);
    remoteListener_ = 0;
}

}  // namespace kivra
