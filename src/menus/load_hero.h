#pragma once

#include <vector>

#include "platform/engine/object.h"
#include "platform/remotesettings/settings_catalogue.h"

namespace engine::combat {
class Gun;
}

namespace kivra {

// On the level's player object, which carries the three hero models: when the object is created
// it shows the selected hero's model, grants the weapons, health, ammunition and grenades of the
// hero's owned upgrade level, applies the boosts stored for this level (and clears them in the
// profile, so that a restart gives none again), and from then on lets the remote settings reset
// every gun's spare clips.
class LoadHero : public engine::Component {
  public:
    engine::Ref<engine::GameObject> Model1;  // the pistol hero
    engine::Ref<engine::GameObject> Model2;  // the shotgun hero
    engine::Ref<engine::GameObject> Model3;  // the rifle hero
    int heroUpgradeHealth = 50;              // health and maximum health a health upgrade adds
    int heroUpgradeAmmoClip = 2;             // spare clips an ammunition upgrade adds
    int pistolIndex = 0;                     // positions in the motor's weapon list
    int rifleIndex = 1;
    int shotGunIndex = 2;
    int gatlingIndex = 3;
    int defaultWeaponInitialClips = 3;  // spare clips per gun without the remote setting
    int savedAmmoUpgrade = 0;           // extra clips granted at load, kept for remote updates

    // The remote setting that gives every gun's spare clips.
    static constexpr const char* kWeaponInitialClipsKey = "WeaponInitialClips";
    // The most spare clips the remote setting may give a gun (the collector checks the same).
    static constexpr int kMaxWeaponInitialClips =
        static_cast<int>(engine::remotesettings::kWeaponInitialClips.high);

    void awake() override;
    void on_destroy() override;

  private:
    void HandleRemoteUpdate();
    // The guns on switched-on objects of the player's tree, each once (a spread gun is a gun).
    std::vector<engine::Ref<engine::combat::Gun>> SwitchedOnGuns() const;

    int remoteListener_ = 0;
};

}  // namespace kivra
