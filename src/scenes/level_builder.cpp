#include "scenes/level_builder.h"

#include <array>
#include <string>
#include <string_view>

#include "foundation/object_pooler.h"
#include "gameplay/ammo_pickup.h"
#include "gameplay/coin_collect.h"
#include "gameplay/combat_kit_additions.h"
#include "gameplay/cover_render_activator.h"
#include "gameplay/game_sounds.h"
#include "gameplay/health_pickup.h"
#include "gameplay/hit_feedback.h"
#include "gameplay/random_scale.h"
#include "gameplay/remove_on_die.h"
#include "gameplay/rotate_minigun.h"
#include "gameplay/spread_gun.h"
#include "gameplay/tween_alpha.h"
#include "gameplay/weapon_pickup.h"
#include "menus/hero_model.h"
#include "menus/load_hero.h"
#include "platform/combat/battlefield.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/character_name.h"
#include "platform/combat/effects.h"
#include "platform/combat/enemy_brain.h"
#include "platform/combat/enemy_character.h"
#include "platform/combat/grenade.h"
#include "platform/combat/gun.h"
#include "platform/combat/gun_effects.h"
#include "platform/combat/hero_controls.h"
#include "platform/combat/hit_box.h"
#include "platform/combat/minimap_marker.h"
#include "platform/combat/projectile.h"
#include "platform/combat/third_person_camera.h"
#include "platform/engine/engine.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/plane_collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/sphere_collider.h"
#include "platform/render/lighting.h"
#include "platform/render/particles.h"
#include "platform/render/shape.h"
#include "scenes/figure.h"
#include "scenes/hero_looks.h"
#include "scenes/pickup_look.h"
#include "scenes/ragdoll.h"
#include "scenes/scene_kit.h"
#include "sounds/clip_names.h"

namespace kivra::scenes {

namespace {

using engine::GameObject;
using engine::physics::Layer;
using engine::render::ShapeKind;
using Kind = LevelMap::EnemyKind;

constexpr float kRadius = 0.4f;

engine::audio::AudioClip clip(std::string_view name) {
    return {std::string(name)};
}
constexpr float kHeight = 1.8f;

// The levels' colours: a muted floor, cool grey walls and warm wooden covers that stand apart
// from it, and bright pickups and effects.
namespace palette {
constexpr engine::ui::Color kFloor{0.34f, 0.38f, 0.33f, 1};
constexpr engine::ui::Color kWall{0.47f, 0.52f, 0.62f, 1};
constexpr engine::ui::Color kCover{0.62f, 0.42f, 0.22f, 1};
constexpr engine::ui::Color kCoverMarker{0.3f, 0.9f, 1.0f, 0.4f};
constexpr engine::ui::Color kProp{0.3f, 0.6f, 0.25f, 1};
constexpr engine::ui::Color kCoin{1.0f, 0.8f, 0.1f, 1};
constexpr engine::ui::Color kCoinRim{0.78f, 0.52f, 0.06f, 1};
constexpr engine::ui::Color kAmmo{0.55f, 0.5f, 0.18f, 1};
constexpr engine::ui::Color kAmmoBrass{0.95f, 0.7f, 0.3f, 1};
constexpr engine::ui::Color kHealth{0.95f, 0.95f, 0.95f, 1};
constexpr engine::ui::Color kHealthCross{0.9f, 0.1f, 0.1f, 1};
constexpr engine::ui::Color kWeaponCrate{0.18f, 0.32f, 0.75f, 1};
constexpr engine::ui::Color kWeaponGun{0.12f, 0.12f, 0.14f, 1};
constexpr engine::ui::Color kEnemyGun{0.15f, 0.15f, 0.17f, 1};
constexpr engine::ui::Color kEyes{1.0f, 0.95f, 0.3f, 1};
}  // namespace palette

glm::vec3 block_center(const LevelMap& map, const LevelMap::Block& b) {
    const auto grid = engine::nav::NavGrid(map.width, map.height, map.cell_size);
    return (grid.cell_center(b.min) + grid.cell_center(b.max)) * 0.5f;
}

glm::vec3 block_size(const LevelMap& map, const LevelMap::Block& b, float height) {
    return {static_cast<float>(b.max.x - b.min.x + 1) * map.cell_size, height,
            static_cast<float>(b.max.y - b.min.y + 1) * map.cell_size};
}

GameObject& solid_box(const std::string& name, const glm::vec3& center, const glm::vec3& size,
                      engine::ui::Color color, engine::render::Surface surface) {
    auto& o = shape(name, ShapeKind::Box, center, size, color);
    o.get_component<engine::render::Shape>()->surface = surface;
    o.add_component<engine::physics::BoxCollider>(size).set_layer(Layer::World);
    return o;
}

// A character standing at `at`: its capsule, `radius` wide and `height` tall.
GameObject& character_object(const std::string& name, const glm::vec3& at, Layer layer,
                             float radius = kRadius, float height = kHeight) {
    auto& o = engine::Engine::get().create_object(name);
    o.set_position(at);
    auto& capsule = o.add_component<engine::physics::CapsuleCollider>(radius, height);
    capsule.set_center({0, height * 0.5f, 0});
    capsule.set_layer(layer);
    return o;
}

// The drawn head of a character made hittable: a sphere of the drawn size on the head's object,
// on the character's layer, whose hits count as head hits.
void head_hit_box(GameObject& head, float diameter, Layer layer) {
    auto& sphere = head.add_component<engine::physics::SphereCollider>(diameter * 0.5f);
    sphere.set_layer(layer);
    // Found by rays and queries only: it touches nothing (its character's capsule does).
    sphere.set_collides_with(0);
    head.add_component<engine::combat::HitBox>();
}

// A drawn part of a character: a shape on a child object.
GameObject& body_part(GameObject& owner, const std::string& name, ShapeKind kind,
                      const glm::vec3& at, const glm::vec3& size, engine::ui::Color color) {
    return shape(name, kind, at, size, color, &owner);
}

// How a character is drawn: its body (a capsule standing on the ground, `scale` times the
// standard character's size; the character's capsule is made the same size) and its head on
// top, in a darker shade, with two glowing eyes looking ahead. The body's capsule is what blocks
// and is hit as the body; the head carries a sphere of its own that is hit as the head.
struct Looks {
    engine::ui::Color body;
    engine::ui::Color head;
    glm::vec2 scale{1.0f};  // width and height of the drawn body against the capsule
    FigureBuild figure;     // the articulated figure drawn in place of the plain body
};

// A character with its capsule, its drawn body ("Body") and head ("Head").
GameObject& character(const std::string& name, const glm::vec3& at, Layer layer,
                      const Looks& figure) {
    const float width = kRadius * 2 * figure.scale.x;
    const float height = kHeight * figure.scale.y;
    auto& o = character_object(name, at, layer, width * 0.5f, height);
    body_part(o, "Body", ShapeKind::Capsule, {0, height * 0.5f, 0}, {width, height, width},
              figure.body);
    const float head = 0.42f * figure.scale.x;
    auto& h = body_part(o, "Head", ShapeKind::Sphere, {0, height + head * 0.35f, 0},
                        glm::vec3(head), figure.head);
    head_hit_box(h, head, layer);
    for (float side : {-1.0f, 1.0f}) {
        body_part(h, side < 0 ? "EyeLeft" : "EyeRight", ShapeKind::Sphere,
                  {side * head * 0.2f, head * 0.08f, head * 0.42f}, glm::vec3(head * 0.18f),
                  palette::kEyes);
    }
    return o;
}

struct Templates {
    engine::Ref<GameObject> coin;
    engine::Ref<GameObject> ammo_drop;    // left by shotgunners
    engine::Ref<GameObject> health_drop;  // left by big guys
    engine::Ref<GameObject> death;
    engine::Ref<GameObject> muzzle;
    engine::Ref<GameObject> spark;
    engine::Ref<GameObject> hurt;
    engine::Ref<GameObject> grenade;  // the hero's thrown grenades
};

// A small glowing ball, switched off at the top level.
GameObject& ball_template(const std::string& name, float size, engine::ui::Color color) {
    auto& o = engine::Engine::get().create_object(name);
    auto& look = o.add_component<engine::render::Shape>();
    look.kind = ShapeKind::Sphere;
    look.size = glm::vec3(size);
    look.color = color;
    look.casts_shadow = false;
    o.set_active(false);
    return o;
}

// An effect's template: nothing drawn of its own, a burst of particles each time a copy is
// switched on; switched off at the top level.
GameObject& effect_template(const std::string& name, engine::render::ParticleBurst::Kind kind) {
    auto& o = engine::Engine::get().create_object(name);
    o.add_component<engine::render::ParticleBurst>().kind = kind;
    o.set_active(false);
    return o;
}

// A flash's light on its surroundings, for as long as the flash is shown.
void flash_light(GameObject& o, float strength, float radius) {
    auto& light = o.add_component<engine::render::PointLight>();
    light.color = {1.0f, 0.8f, 0.5f, 1.0f};
    light.strength = strength;
    light.radius = radius;
}

// The kit's effects on a character: sparks where hits land, a burst when hurt; and its voice.
void character_effects(GameObject& o, const Templates& t) {
    o.add_component<engine::combat::HitEffect>().effect = t.spark;
    o.add_component<engine::combat::CharacterEffects>().hurtEffect = t.hurt;
    auto& voice = o.add_component<CharacterSounds>();
    voice.hurt = clip(clips::kHurt);
    voice.death = clip(clips::kDeath);
}

// A gun of `owner` with its muzzle flash and the sound of its shot.
template <class G = engine::combat::Gun>
G& weapon(GameObject& owner, const std::string& name, const Templates& t, std::string_view shot) {
    auto& w = engine::Engine::get().create_object(name, &owner);
    // At the hand; this is where the shots start from.
    w.transform().local_position = {0.25f, 1.35f, 0.35f};
    auto& gun = w.add_component<G>();
    gun.character = &owner;
    auto& flash = w.add_component<engine::combat::GunEffects>();
    flash.effect = t.muzzle;
    // A short star: its light goes with it.
    flash.effectDuration = 0.05f;
    w.add_component<GunSound>().shot = clip(shot);
    return gun;
}

// Pickups and coins lie on the Pickup layer: shots, sight and the camera pass through them, and
// they touch only the ground, the walls and the hero (enemies walk through them, and they lie
// through one another).
constexpr engine::physics::LayerMask kPickupTouches =
    engine::physics::layer_mask({Layer::World, Layer::Hero});

// The drawn part of a pickup or coin, on a child lifted to the middle of its collider.
engine::render::Shape& look_of(GameObject& o, float lift) {
    auto& child = engine::Engine::get().create_object("Look", &o);
    child.transform().local_position = {0, lift, 0};
    return child.add_component<engine::render::Shape>();
}

// A pickup's body: a small box that falls onto the ground and reports the hero's contact.
GameObject& pickup_object(const std::string& name, const glm::vec3& at, engine::ui::Color color) {
    auto& o = engine::Engine::get().create_object(name);
    o.set_position(at);
    auto& body = o.add_component<engine::physics::Rigidbody>();
    body.set_mass(2.0f);
    body.set_freeze_rotation(true);
    auto& box = o.add_component<engine::physics::BoxCollider>(glm::vec3(0.6f, 0.4f, 0.6f));
    box.set_center({0, 0.2f, 0});
    box.set_layer(Layer::Pickup);
    box.set_collides_with(kPickupTouches);
    auto& look = look_of(o, 0.2f);
    look.kind = ShapeKind::Box;
    look.size = {0.6f, 0.4f, 0.6f};
    look.color = color;
    // It turns slowly and bobs over a faint disc of its colour that breathes.
    auto& show = look.game_object().add_component<PickupShow>();
    show.degreesPerSecond = 40.0f;
    const engine::ui::Color light{0.5f + 0.5f * color.r, 0.5f + 0.5f * color.g,
                                  0.5f + 0.5f * color.b, 0.5f};
    auto& glow =
        body_part(o, "Glow", ShapeKind::Sphere, {0, 0.02f, 0}, {1.2f, 0.02f, 1.2f}, light);
    if (auto* disc = glow.get_component<engine::render::Shape>()) {
        disc->casts_shadow = false;
        show.glow = disc;
        show.glowAlpha = 0.5f;
    }
    return o;
}

// A detail drawn on top of a pickup's look: a shape on a child of "Look", without a collider.
void pickup_detail(GameObject& pickup, const std::string& name, ShapeKind kind, const glm::vec3& at,
                   const glm::vec3& size, engine::ui::Color color) {
    if (GameObject* look = pickup.find_child("Look")) body_part(*look, name, kind, at, size, color);
}

// A coin: a small flat piece that hops when it appears, with a zone around it in which the hero
// draws it in.
GameObject& coin_object(const std::string& name, const glm::vec3& at) {
    auto& coin = engine::Engine::get().create_object(name);
    coin.set_position(at);
    auto& body = coin.add_component<engine::physics::Rigidbody>();
    body.set_mass(0.01f);
    body.set_freeze_rotation(true);
    auto& solid = coin.add_component<engine::physics::SphereCollider>(0.18f);
    solid.set_center({0, 0.18f, 0});
    solid.set_layer(Layer::Pickup);
    solid.set_collides_with(kPickupTouches);
    auto& zone = coin.add_component<engine::physics::SphereCollider>(2.5f);
    zone.set_trigger(true);
    zone.set_layer(Layer::Trigger);
    zone.set_collides_with(engine::physics::layer_bit(Layer::Hero));
    auto& collect = coin.add_component<CoinCollect>();
    collect.startPosition = at;
    collect.playOnCollect = clip(clips::kPickupCoin);
    // A gold disc standing on its edge, with a darker rim round its faces, spinning.
    auto& look = look_of(coin, 0.2f);
    look.kind = ShapeKind::Sphere;
    look.size = {0.34f, 0.34f, 0.05f};
    look.color = palette::kCoin;
    body_part(look.game_object(), "Rim", ShapeKind::Sphere, {}, {0.38f, 0.38f, 0.035f},
              palette::kCoinRim);
    auto& spin = look.game_object().add_component<PickupShow>();
    spin.degreesPerSecond = 200.0f;
    spin.bob = 0.05f;
    spin.bobSeconds = 1.2f;
    return coin;
}

GameObject& ammo_pickup(const std::string& name, int weapon_index, int clips,
                        const glm::vec3& at = {}) {
    auto& o = pickup_object(name, at, palette::kAmmo);
    // An ammunition box with three brass rounds standing on its lid.
    for (int i = 0; i < 3; ++i) {
        pickup_detail(o, "Round" + std::to_string(i + 1), ShapeKind::Capsule,
                      {(static_cast<float>(i) - 1.0f) * 0.15f, 0.3f, 0}, {0.08f, 0.22f, 0.08f},
                      palette::kAmmoBrass);
    }
    auto& ammo = o.add_component<AmmoPickup>();
    ammo.weaponIndex = weapon_index;
    ammo.clipsAmount = clips;
    ammo.playOnCollect = clip(clips::kPickupAmmo);
    return o;
}

GameObject& health_pickup(const std::string& name, const glm::vec3& at = {}) {
    auto& o = pickup_object(name, at, palette::kHealth);
    // A white kit with a red cross on its lid.
    pickup_detail(o, "CrossBar", ShapeKind::Box, {0, 0.21f, 0}, {0.44f, 0.03f, 0.13f},
                  palette::kHealthCross);
    pickup_detail(o, "CrossPost", ShapeKind::Box, {0, 0.21f, 0}, {0.13f, 0.03f, 0.44f},
                  palette::kHealthCross);
    auto& health = o.add_component<HealthPickup>();
    health.playOnCollect = clip(clips::kPickupHealth);
    return o;
}

GameObject& weapon_pickup(const std::string& name, int weapon_index, int clips,
                          const glm::vec3& at) {
    auto& o = pickup_object(name, at, palette::kWeaponCrate);
    // A blue crate with a gun lying on it.
    pickup_detail(o, "Gun", ShapeKind::Box, {0, 0.26f, 0}, {0.14f, 0.12f, 0.5f},
                  palette::kWeaponGun);
    auto& weapon = o.add_component<WeaponPickup>();
    weapon.weaponIndex = weapon_index;
    weapon.clipsAmount = clips;
    weapon.playOnCollect = clip(clips::kPickupWeapon);
    return o;
}

// The templates the enemies' deaths take from the pool, kept switched off at the top level, and
// the scene's pooler with their pools and the kit's hooks beside it.
Templates pooled_templates() {
    auto& e = engine::Engine::get();
    Templates t;
    auto& coin = coin_object("CoinTemplate", {});
    coin.set_active(false);
    t.coin = &coin;
    // A shotgunner's drop is for the first weapon, the pistol every hero holds from the start.
    t.ammo_drop = &ammo_pickup("AmmoDrop", 0, 2);
    t.ammo_drop->set_active(false);
    t.health_drop = &health_pickup("HealthDrop");
    t.health_drop->set_active(false);

    // A death shows the body's fall (its ragdoll) and a puff of dust where it lands: nothing
    // covers the fall.
    using Burst = engine::render::ParticleBurst::Kind;
    auto& death = effect_template("DeathEffect", Burst::Dust);
    t.death = &death;

    t.muzzle = &effect_template("MuzzleFlash", Burst::Muzzle);
    flash_light(*t.muzzle, 2.5f, 5.0f);
    t.spark = &effect_template("HitSpark", Burst::Sparks);
    t.hurt = &effect_template("HurtEffect", Burst::Hurt);

    auto& pool_object = e.create_object("ObjectPooler");
    auto& pooler = pool_object.add_component<ObjectPooler>();
    pooler._itemsToPool.emplace();
    auto item = [](GameObject& original, int amount) {
        auto entry = std::make_shared<ObjectPoolItem>();
        entry->objectToPool = &original;
        entry->amountToPool = amount;
        entry->shouldExpand = true;
        return entry;
    };
    pooler._itemsToPool->push_back(item(coin, 40));
    pooler._itemsToPool->push_back(item(death, 8));
    pool_object.add_component<CombatKitAdditions>();
    pool_object.add_component<RagdollPool>();

    // The kit's own grenade, kept switched off as the template of the hero's throws, with the
    // sounds of the throw and of the explosion.
    auto& grenade = engine::combat::Grenade::Spawn(e, nullptr, {}, pool_object);
    grenade.set_name("GrenadeTemplate");
    grenade.set_active(false);
    auto& bang = grenade.add_component<GrenadeSounds>();
    bang.thrown = clip(clips::kGrenadeThrow);
    bang.explosion = clip(clips::kGrenadeExplosion);
    // Its burst: particles (a flash, a ball of fire, smoke that rises and thins, debris) with
    // the flash's light for a quarter of a second, and a low ring of dust that spreads over the
    // ground for most of a second.
    auto& flash = effect_template("GrenadeFlash", Burst::Blast);
    flash_light(flash, 6.0f, 12.0f);
    auto& swell = flash.add_component<GrowAndFade>();
    swell.fromScale = glm::vec3(0.8f);
    swell.toScale = glm::vec3(4.5f);
    swell.seconds = 0.25f;
    auto& ring = e.create_object("GrenadeDust");
    auto& dust = ring.add_component<engine::render::Shape>();
    dust.kind = ShapeKind::Sphere;
    dust.size = {1.0f, 0.05f, 1.0f};
    dust.color = {0.62f, 0.55f, 0.45f, 0.45f};
    dust.casts_shadow = false;
    ring.set_active(false);
    auto& spread = ring.add_component<GrowAndFade>();
    spread.fromScale = {1.5f, 1.0f, 1.5f};
    spread.toScale = {9.0f, 1.5f, 9.0f};
    spread.seconds = 0.7f;
    auto& blast = grenade.add_component<GrenadeBlast>();
    blast.flash = &flash;
    blast.dustRing = &ring;
    t.grenade = &grenade;
    return t;
}

void arena(const LevelMap& map) {
    auto& e = engine::Engine::get();
    auto& ground = shape("Ground", ShapeKind::Plane, {0, 0, 0},
                         {static_cast<float>(map.width) * map.cell_size, 1,
                          static_cast<float>(map.height) * map.cell_size},
                         palette::kFloor);
    ground.add_component<engine::physics::PlaneCollider>().set_layer(Layer::World);
    ground.get_component<engine::render::Shape>()->surface = engine::render::Surface::Tiles;
    // The level's sun; the shadow map follows the hero once there is one.
    auto& light = e.create_object("Light").add_component<engine::render::Lighting>();
    light.sun_direction = map.sun_direction();
    light.sun_color = map.sun_color;
    for (const auto& w : map.walls) {
        glm::vec3 c = block_center(map, w);
        c.y = map.wall_height * 0.5f;
        solid_box("Wall", c, block_size(map, w, map.wall_height), palette::kWall,
                  engine::render::Surface::Courses);
    }
    std::vector<GameObject*> covers;
    for (const auto& c : map.covers) {
        glm::vec3 p = block_center(map, c);
        p.y = map.cover_height * 0.5f;
        auto& cover = solid_box("Cover" + std::to_string(covers.size() + 1), p,
                                block_size(map, c, map.cover_height), palette::kCover,
                                engine::render::Surface::Planks);
        cover.set_tag("Cover");
        covers.push_back(&cover);
    }
    auto& field = e.create_object("Battlefield").add_component<engine::combat::Battlefield>();
    field.grid = map.nav_grid();
    for (const auto& p : map.cover_points) {
        engine::combat::Battlefield::CoverPoint point;
        // A little off the cover's face, so a character there stands just clear of it.
        const glm::vec3 towards{static_cast<float>(p.towards.x), 0.0f,
                                -static_cast<float>(p.towards.y)};
        point.position = field.grid.cell_center(p.cell) + towards * (map.cell_size * 0.5f - 0.55f);
        point.towards = towards;
        point.cover = covers[static_cast<std::size_t>(p.cover)];
        field.coverPoints.push_back(point);
    }
}

// The hero's guns, by their place in the motor's weapon list.
enum HeroGun { kPistol, kRifle, kShotgun, kGatling, kHeroGuns };

// A hero gun of `model`: the gun, its look in the model's colour and, on the gatling, the
// spinning barrel.
void hero_gun(GameObject& hero, GameObject& model, HeroGun which, engine::ui::Color color,
              const Templates& t) {
    struct Settings {
        const char* name;
        std::string_view shot;
        int clip;
        float rate, damage, range;
        const HeroGunLook& look;
    };
    static constexpr Settings kGuns[kHeroGuns] = {
        {"Pistol", clips::kShotPistol, 12, 4.0f, 25.0f, 60.0f, kPistolLook},
        {"Rifle", clips::kShotRifle, 30, 9.0f, 14.0f, 80.0f, kRifleLook},
        {"Shotgun", clips::kShotShotgun, 6, 1.2f, 12.0f, 25.0f, kShotgunLook},
        {"Gatling", clips::kShotGatling, 100, 12.0f, 9.0f, 60.0f, kGatlingLook},
    };
    const Settings& k = kGuns[which];
    engine::combat::Gun* gun = nullptr;
    if (which == kShotgun) {
        auto& spread = weapon<SpreadGun>(model, k.name, t, k.shot);
        spread.bulletAmount = 6;
        gun = &spread;
    } else {
        gun = &weapon(model, k.name, t, k.shot);
    }
    gun->character = &hero;
    // An empty clip of the hero's reloads by itself a moment after it ran dry (the enemies'
    // brains reload their own).
    gun->autoReloadDelay = 0.4f;
    gun->clipSize = gun->currentLoad = k.clip;
    gun->rateOfFire = k.rate;
    gun->damage = k.damage;
    gun->range = k.range;
    GameObject& w = gun->game_object();
    // Drawn on a child, which the figure's pose puts in the hands (the gun's object, where the
    // shots start, stays put).
    auto& look_object = add_gun_look(w, "Look", k.look, color);
    if (auto* flash = w.get_component<engine::combat::GunEffects>()) {
        flash->muzzle = &look_object;
        flash->muzzleOffset = {0, 0, k.look.size.z * 0.5f + (k.look.barrel ? 0.25f : 0.0f)};
    }
    if (GameObject* barrel = look_object.find_child("Barrel")) {
        auto& spin = barrel->add_component<RotateMinigun>();
        spin.minigunStart = clip(clips::kMinigunStart);
        spin.minigunEnd = clip(clips::kMinigunEnd);
    }
}

// The three hero models under the player, switched off until the hero is loaded: each its own
// body and its own guns. All four guns are on every model, at the same places of the weapon
// list, so that whatever weapon a hero is granted (by its upgrades or by a pickup) it can hold.
std::array<GameObject*, 3> hero_models(GameObject& hero, const Templates& t) {
    std::array<GameObject*, 3> models{};
    for (int i = 0; i < 3; ++i) {
        const HeroLook& look = kHeroLooks[static_cast<std::size_t>(i)];
        auto& model = engine::Engine::get().create_object(look.model, &hero);
        head_hit_box(add_hero_body(model, look), kHeroHeadSize, Layer::Hero);
        auto& guns = model.add_component<HeroModel>();
        for (int g = 0; g < kHeroGuns; ++g) {
            hero_gun(hero, model, static_cast<HeroGun>(g), look.gun_color, t);
            guns.weapons.emplace_back(model.children().back());
        }
        add_figure(model, hero, hero_figure(look));
        model.set_active(false);
        models[static_cast<std::size_t>(i)] = &model;
    }
    return models;
}

GameObject& hero(const LevelMap& map, const Templates& t) {
    const auto grid = map.nav_grid();
    // The capsule is the drawn body (the heroes' bodies are 0.8 of their height); the head
    // above it is hit as the head.
    auto& hero = character_object("Player", grid.cell_center(map.hero), Layer::Hero, kRadius,
                                  kHeroBodyAt.y * 2.0f);
    hero.set_tag("Player");
    auto& health = hero.add_component<engine::combat::CharacterHealth>();
    health.isMainPlayer = true;
    hero.add_component<engine::combat::HeroControls>();
    auto& motor = hero.add_component<engine::combat::CharacterMotor>();
    // Every hero starts with the pistol in hand; the other places are granted by its upgrades.
    motor.weapons.resize(kHeroGuns);
    motor.weapons[kPistol].isAvailable = true;
    motor.currentWeapon = kPistol + 1;
    motor.grenadePrefab = t.grenade;
    // The level's camera finds the hero by its tag when the level starts.
    character_effects(hero, t);
    hero.get_component<CharacterSounds>()->hurt = clip(clips::kHeroHurt);
    // The lob of a throw being aimed: small bright dots, off while none is.
    auto& arc = hero.add_component<ThrowArc>();
    for (int i = 0; i < 16; ++i) {
        auto& dot =
            ball_template("ThrowArcDot" + std::to_string(i + 1), 0.09f, {1.0f, 0.95f, 0.6f, 0.85f});
        arc.dots.emplace_back(&dot);
    }
    hero.add_component<engine::combat::CharacterName>();
    // Last, once everything it sets up is there.
    const auto models = hero_models(hero, t);
    auto& loader = hero.add_component<LoadHero>();
    loader.Model1 = models[0];
    loader.Model2 = models[1];
    loader.Model3 = models[2];
    // At death the shown model falls as a ragdoll, as the enemies do.
    auto& fall = hero.add_component<HeroFall>();
    for (GameObject* model : models) fall.models.emplace_back(model);
    hero.add_component<Ragdoll>();
    return hero;
}

void enemy_ring(GameObject& foe);

// The gun an enemy kind carries. Pellets above 0 make it a spread gun firing that many.
struct KindGun {
    const char* name;
    std::string_view shot;  // its clip
    float rateOfFire;
    float damage;
    int pellets;
    int clipSize;
    float range;
    glm::vec3 look;  // the size of its drawn box
};

struct KindSettings {
    float health;
    Looks figure;
    float preferredRange;
    bool usesCover;
    float walkSpeed;
    float reactionTime;
    float aimError;
    KindGun gun;
};

KindSettings settings_of(Kind kind) {
    switch (kind) {
        // Riflemen crimson, shotgunners toxic green, big guys a head taller, broad and purple.
        case Kind::Rifleman:
            return {60.0f,
                    {{0.82f, 0.16f, 0.2f, 1},
                     {0.5f, 0.08f, 0.1f, 1},
                     {1.0f, 1.0f},
                     {{0.82f, 0.16f, 0.2f, 1},
                      {0.45f, 0.1f, 0.12f, 1},
                      ShapeKind::Capsule,
                      0.53f,
                      0.40f,
                      0.24f,
                      0.12f,
                      0.2f}},
                    14.0f,
                    true,
                    3.5f,
                    0.9f,
                    0.06f,
                    {"Rifle", clips::kShotRifle, 3.0f, 4.0f, 0, 24, 45.0f, {0.08f, 0.12f, 0.8f}}};
        case Kind::Shotgunner:
            return {
                80.0f,
                {{0.55f, 0.85f, 0.15f, 1},
                 {0.3f, 0.5f, 0.08f, 1},
                 {1.0f, 1.0f},
                 {{0.55f, 0.85f, 0.15f, 1},
                  {0.28f, 0.42f, 0.1f, 1},
                  ShapeKind::Capsule,
                  0.45f,
                  0.52f,
                  0.34f,
                  0.16f,
                  0.26f}},
                5.0f,
                true,
                4.2f,
                0.7f,
                0.06f,
                {"Shotgun", clips::kShotShotgun, 0.9f, 2.5f, 5, 6, 20.0f, {0.12f, 0.13f, 0.6f}}};
        case Kind::BigGuy:
            return {
                250.0f,
                {{0.5f, 0.2f, 0.7f, 1},
                 {0.3f, 0.1f, 0.45f, 1},
                 {1.45f, 1.2f},
                 {{0.5f, 0.2f, 0.7f, 1},
                  {0.32f, 0.12f, 0.45f, 1},
                  ShapeKind::Box,
                  0.46f,
                  0.82f,
                  0.46f,
                  0.24f,
                  0.34f}},
                3.0f,
                false,
                1.8f,
                1.2f,
                0.07f,
                {"Gatling", clips::kShotGatling, 6.0f, 1.5f, 0, 60, 30.0f, {0.24f, 0.24f, 0.75f}}};
    }
    return settings_of(Kind::Rifleman);
}

void enemy(const LevelMap& map, std::size_t i, const Templates& templates) {
    const auto grid = map.nav_grid();
    const LevelMap::Enemy& placed = map.enemies[i];
    const KindSettings k = settings_of(placed.kind);
    auto& foe = character("Enemy" + std::to_string(i + 1), grid.cell_center(placed.cell),
                          Layer::Enemy, k.figure);
    // Enemies start facing the hero's side of the map.
    foe.transform().local_rotation = glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 1, 0));
    auto& health = foe.add_component<engine::combat::CharacterHealth>();
    health.currentHealth = health.maxHealth = k.health;
    auto& dying = foe.add_component<engine::combat::EnemyCharacter>();
    if (auto it = map.coins.find(placed.kind); it != map.coins.end()) dying.coinAmount = it->second;
    dying.coinPrefab = templates.coin;
    dying.deathParticle = templates.death;
    if (placed.kind == Kind::Shotgunner) dying.DroppableItem = templates.ammo_drop;
    if (placed.kind == Kind::BigGuy) dying.DroppableItem = templates.health_drop;
    for (const char* part : {"Body", "Head"}) {
        if (GameObject* drawn = foe.find_child(part)) dying.hideOnDeath.push_back(drawn);
    }
    foe.add_component<engine::combat::MinimapMarker>();
    character_effects(foe, templates);
    auto& motor = foe.add_component<engine::combat::CharacterMotor>();
    motor.walkSpeed = k.walkSpeed;
    // A character drawn larger moves, crouches and looks out as large as it is drawn.
    motor.radius = kRadius * k.figure.scale.x;
    motor.height *= k.figure.scale.y;
    motor.crouchHeight *= k.figure.scale.y;
    motor.eyeHeight *= k.figure.scale.y;
    // Riflemen carry one grenade for a hero who stays behind one cover; the others none.
    motor.grenadeAmount = placed.kind == Kind::Rifleman ? 1 : 0;
    const KindGun& kind_gun = k.gun;
    engine::combat::Gun* gun = nullptr;
    if (kind_gun.pellets > 0) {
        auto& spread = weapon<SpreadGun>(foe, kind_gun.name, templates, kind_gun.shot);
        spread.bulletAmount = kind_gun.pellets;
        gun = &spread;
    } else {
        gun = &weapon(foe, kind_gun.name, templates, kind_gun.shot);
    }
    gun->rateOfFire = kind_gun.rateOfFire;
    gun->damage = kind_gun.damage;
    gun->clipSize = gun->currentLoad = kind_gun.clipSize;
    gun->range = kind_gun.range;
    gun->spareClips = 1000;
    // The gun in the enemy's hand, drawn on a child that goes with the body at death.
    auto& look = body_part(gun->game_object(), "Look", ShapeKind::Box,
                           {0, 0, kind_gun.look.z * 0.25f}, kind_gun.look, palette::kEnemyGun);
    dying.hideOnDeath.push_back(&look);
    if (auto* flash = gun->game_object().get_component<engine::combat::GunEffects>()) {
        flash->muzzle = &look;
        flash->muzzleOffset = {0, 0, kind_gun.look.z * 0.5f};
    }
    // The figure, last: it poses the gun's look in its hands.
    Figure& figure = add_figure(foe, foe, k.figure.figure);
    dying.hideOnDeath.push_back(&figure.game_object());
    // At death the figure falls as a ragdoll of the same make.
    auto& fall = foe.add_component<Ragdoll>();
    fall.build = k.figure.figure;
    fall.standing_neck = figure.standing_neck;
    fall.head_size = 0.42f * k.figure.scale.x;
    fall.head_color = k.figure.head;
    fall.kind = static_cast<int>(placed.kind);
    motor.weapons.push_back({&gun->game_object(), true});
    motor.currentWeapon = 1;
    auto& brain = foe.add_component<engine::combat::EnemyBrain>();
    brain.preferredRange = k.preferredRange;
    brain.usesCover = k.usesCover;
    brain.reactionTime = k.reactionTime;
    brain.aimError = k.aimError;
    enemy_ring(foe);
}

// ---- Scenery around the fight: cover markers, props, the enemies' ground rings ----------------

// How far around the hero the cover markers are drawn.
constexpr float kMarkerReach = 7.0f;

// A pad on the floor at every cover point, tagged "CoverActivator": drawn (with a pulsing
// alpha) only while it is within reach of the hero and the hero is not in cover. Its collider
// touches nothing but the hero's marker zone: nobody walks on it, and no shot or sight sees it.
void cover_markers(const LevelMap& map) {
    const auto grid = map.nav_grid();
    int n = 0;
    for (const auto& p : map.cover_points) {
        const glm::vec3 towards{static_cast<float>(p.towards.x), 0.0f,
                                -static_cast<float>(p.towards.y)};
        glm::vec3 at = grid.cell_center(p.cell) + towards * (map.cell_size * 0.25f);
        at.y = 0.03f;
        const glm::vec3 size{map.cell_size * 0.6f, 0.04f, map.cell_size * 0.6f};
        auto& marker = shape("CoverMarker" + std::to_string(++n), ShapeKind::Box, at, size,
                             palette::kCoverMarker);
        marker.set_tag("CoverActivator");
        // Not drawn until the hero's marker zone reaches it.
        auto* look = marker.get_component<engine::render::Shape>();
        look->set_enabled(false);
        look->visible = false;
        auto& pad = marker.add_component<engine::physics::BoxCollider>(size);
        pad.set_layer(Layer::Trigger);
        pad.set_collides_with(engine::physics::layer_bit(Layer::Trigger));
        auto& pulse = marker.add_component<TweenAlpha>();
        pulse.tweenAlphaFrom = 0.2f;
        pulse.tweenAlphaTo = 0.6f;
    }
}

// The zone around the hero that shows the cover markers inside it.
void marker_zone(GameObject& hero) {
    auto& zone = engine::Engine::get().create_object("CoverMarkerZone", &hero);
    auto& sphere = zone.add_component<engine::physics::SphereCollider>(kMarkerReach);
    sphere.set_trigger(true);
    sphere.set_layer(Layer::Trigger);
    sphere.set_collides_with(engine::physics::layer_bit(Layer::Trigger));
    zone.add_component<CoverRenderActivator>().motor =
        hero.get_component<engine::combat::CharacterMotor>();
}

// The map's props: pots of a plant, each a little different in size. They are scenery only
// (the walkable grid counts their cells as floor), so they have no collider.
void props(const LevelMap& map) {
    const auto grid = map.nav_grid();
    int n = 0;
    for (const auto& item : map.items) {
        if (item.kind != LevelMap::ItemKind::Prop) continue;
        glm::vec3 at = grid.cell_center(item.cell);
        at.y = 0.4f;
        auto& prop = shape("Prop" + std::to_string(++n), ShapeKind::Capsule, at, {0.6f, 0.8f, 0.6f},
                           palette::kProp);
        prop.add_component<RandomScale>();
    }
}

// A ring on the ground under an enemy, that goes with the enemy's life.
void enemy_ring(GameObject& foe) {
    auto& ring = engine::Engine::get().create_object("Ring", &foe);
    ring.transform().local_position = {0, 0.02f, 0};
    auto& look = ring.add_component<engine::render::Shape>();
    look.kind = ShapeKind::Box;
    look.size = {1.2f, 0.02f, 1.2f};
    look.color = {0.9f, 0.1f, 0.1f, 0.5f};
    foe.add_component<RemoveOnDie>().toRemove = &ring;
}

// The map's coins and pickups, where the map puts them. Ammunition is for the first weapon and a
// weapon pickup gives the last one of the hero's list (so both fit any hero's list), as is the
// shotgunners' drop.
void items(const LevelMap& map, const Templates& t, GameObject* hero) {
    const auto grid = map.nav_grid();
    int weapons = 1;
    if (hero != nullptr) {
        if (auto* motor = hero->get_component<engine::combat::CharacterMotor>())
            weapons = std::max(1, static_cast<int>(motor->weapons.size()));
    }
    if (GameObject* drop = t.ammo_drop.get()) {
        if (auto* ammo = drop->get_component<AmmoPickup>())
            ammo->weaponIndex = std::min(ammo->weaponIndex, weapons - 1);
    }
    int numbers[5] = {0, 0, 0, 0, 0};
    for (const auto& item : map.items) {
        const glm::vec3 at = grid.cell_center(item.cell);
        const std::string n = std::to_string(++numbers[static_cast<int>(item.kind)]);
        switch (item.kind) {
            case LevelMap::ItemKind::Coin:
                coin_object("Coin" + n, at);
                break;
            case LevelMap::ItemKind::Ammo:
                ammo_pickup("AmmoPickup" + n, 0, 2, at);
                break;
            case LevelMap::ItemKind::Health:
                health_pickup("HealthPickup" + n, at);
                break;
            case LevelMap::ItemKind::Weapon:
                weapon_pickup("WeaponPickup" + n, weapons - 1, 2, at);
                break;
            case LevelMap::ItemKind::Prop:
                break;  // props are scenery of their own
        }
    }
}

}  // namespace

void add_arena_steps(engine::SceneBuild& build, std::shared_ptr<const LevelMap> map,
                     int enemy_limit, std::function<void(engine::GameObject&)> hero_ready) {
    auto templates = std::make_shared<Templates>();
    auto hero_object = std::make_shared<engine::Ref<GameObject>>();
    build.step([map] { arena(*map); });
    build.step([templates] { *templates = pooled_templates(); });
    build.step([map, templates, hero_ready, hero_object] {
        GameObject& h = hero(*map, *templates);
        *hero_object = &h;
        if (auto* light = engine::Engine::get().find_object_of_type<engine::render::Lighting>())
            light->focus = &h;
        if (hero_ready) hero_ready(h);
    });
    // The scenery: the cover markers with the hero's zone that shows them, and the props.
    build.step([map, hero_object] {
        cover_markers(*map);
        if (GameObject* h = hero_object->get()) marker_zone(*h);
        props(*map);
    });
    // The map's coins and pickups.
    build.step([map, templates, hero_object] { items(*map, *templates, hero_object->get()); });
    std::size_t count = map->enemies.size();
    if (enemy_limit >= 0) count = std::min(count, static_cast<std::size_t>(enemy_limit));
    for (std::size_t i = 0; i < count; ++i)
        build.step([map, i, templates] { enemy(*map, i, *templates); });
}

}  // namespace kivra::scenes
