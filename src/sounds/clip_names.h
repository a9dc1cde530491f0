#pragma once

#include <array>
#include <string_view>

// The names of the game's sounds: the scenes give them to the components that play them, and the
// sound bank makes one clip for each.
namespace kivra::clips {

// A shot of each kind of gun.
inline constexpr std::string_view kShotPistol = "shot_pistol";
inline constexpr std::string_view kShotRifle = "shot_rifle";
inline constexpr std::string_view kShotShotgun = "shot_shotgun";
inline constexpr std::string_view kShotGatling = "shot_gatling";
// The gatling's barrel spinning up and running down.
inline constexpr std::string_view kMinigunStart = "minigun_start";
inline constexpr std::string_view kMinigunEnd = "minigun_end";
// Coins and pickups.
inline constexpr std::string_view kPickupCoin = "pickup_coin";
inline constexpr std::string_view kPickupAmmo = "pickup_ammo";
inline constexpr std::string_view kPickupWeapon = "pickup_weapon";
inline constexpr std::string_view kPickupHealth = "pickup_health";
// Characters: an enemy hurt, the hero hurt (a voice of its own, heard over the fight), and a
// death.
inline constexpr std::string_view kHurt = "hurt";
inline constexpr std::string_view kHeroHurt = "hero_hurt";
inline constexpr std::string_view kDeath = "death";
// Grenades.
inline constexpr std::string_view kGrenadeThrow = "grenade_throw";
inline constexpr std::string_view kGrenadeExplosion = "grenade_explosion";
// The hero's shot landing: on a body, on a head, and the one that kills.
inline constexpr std::string_view kHitMarker = "hit_marker";
inline constexpr std::string_view kHeadHit = "head_hit";
inline constexpr std::string_view kKillConfirm = "kill_confirm";
// The interface: every button's click, and the hero's health bar filled at a level's start.
inline constexpr std::string_view kUiClick = "ui_click";
inline constexpr std::string_view kHealthBarFull = "health_bar_full";
// The music, played as a loop.
inline constexpr std::string_view kMusicLoop = "music_loop";

inline constexpr std::array kAll = {
    kShotPistol,   kShotRifle,        kShotShotgun,  kShotGatling,   kMinigunStart, kMinigunEnd,
    kPickupCoin,   kPickupAmmo,       kPickupWeapon, kPickupHealth,  kHurt,         kDeath,
    kGrenadeThrow, kGrenadeExplosion, kUiClick,      kHealthBarFull, kMusicLoop,    kHeroHurt,
    kHitMarker,    kHeadHit,          kKillConfirm,
};

}  // namespace kivra::clips
