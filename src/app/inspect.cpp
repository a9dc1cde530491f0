#include "app/inspect.h"

#include <cmath>
#include <string>

#include "gameplay/hit_feedback.h"
#include "menus/load_hero.h"
#include "platform/combat/battlefield.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/character_name.h"
#include "platform/combat/enemy_brain.h"
#include "platform/combat/enemy_character.h"
#include "platform/combat/enemy_health_display.h"
#include "platform/combat/grenade.h"
#include "platform/combat/gun.h"
#include "platform/combat/health_bar.h"
#include "platform/combat/hero_controls.h"
#include "platform/combat/third_person_camera.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/sphere_collider.h"
#include "platform/ui/glyph.h"
#include "platform/ui/image.h"
#include "platform/ui/pointer.h"
#include "platform/ui/text.h"

namespace kivra::app {

namespace {

using nlohmann::ordered_json;
namespace combat = engine::combat;

// Three decimals, and never a negative zero: the trace stays the same text run after run.
double rounded(double v) {
    // 1.23456 becomes 1234.56, then 1235, then 1.235. A small negative such as -0.0004 rounds to
    // -0.0, which compares equal to 0.0 and so is replaced by the positive zero on the next line.
    const double r = std::round(v * 1000.0) / 1000.0;
    return r == 0.0 ? 0.0 : r;
}

ordered_json vec3(const glm::vec3& v) {
    return ordered_json::array({rounded(v.x), rounded(v.y), rounded(v.z)});
}

// Shared by the Gun entry and the motor's weapon list, so ammunition has the same field names in
// both.
void gun_ammo(const combat::Gun& g, ordered_json& out) {
    out["currentLoad"] = g.currentLoad;
    out["clipSize"] = g.clipSize;
    out["spareClips"] = g.spareClips;
}

void write(const combat::CharacterHealth& h, ordered_json& out) {
    out["health"] = rounded(h.currentHealth);
    out["maxHealth"] = rounded(h.maxHealth);
    out["dead"] = h.isDead;
    out["isMainPlayer"] = h.isMainPlayer;
}

void write(const combat::CharacterMotor& m, ordered_json& out) {
    out["currentWeapon"] = m.currentWeapon;
    out["grenadeAmount"] = m.grenadeAmount;
    out["inCover"] = m.inCover;
    out["coverRefusals"] = m.coverRefusals;
    out["cover"] = m.inCover && m.cover ? ordered_json(m.cover->name()) : ordered_json(nullptr);
    out["crouching"] = m.isCrouching;
    out["isAiming"] = m.isAiming;
    ordered_json weapons = ordered_json::array();
    for (const auto& w : m.weapons) {
        ordered_json entry;
        entry["name"] = w.object ? ordered_json(w.object->name()) : ordered_json(nullptr);
        entry["isAvailable"] = w.isAvailable;
        if (const combat::Gun* g = w.gun()) gun_ammo(*g, entry);
        weapons.push_back(std::move(entry));
    }
    out["weapons"] = std::move(weapons);
}

void write(const combat::Gun& g, ordered_json& out) {
    gun_ammo(g, out);
    out["isReloading"] = g.isReloading;
    out["reloadTime"] = rounded(g.reloadTime);
    out["rateOfFire"] = rounded(g.rateOfFire);
    out["damage"] = rounded(g.damage);
    out["range"] = rounded(g.range);
}

void write(const combat::EnemyCharacter& c, ordered_json& out) {
    out["alive"] = c.alive;
    out["coinAmount"] = c.coinAmount;
}

void write(const combat::HeroControls& h, ordered_json& out) {
    out["move"] = ordered_json::array({rounded(h.input.move.x), rounded(h.input.move.y)});
    out["yaw"] = rounded(h.input.yaw);
    out["pitch"] = rounded(h.input.pitch);
    out["aim"] = h.input.aim;
    out["fire"] = h.input.fire;
}

void write(const combat::ThirdPersonCamera& c, ordered_json& out) {
    out["target"] = c.target ? ordered_json(c.target->name()) : ordered_json(nullptr);
    out["yaw"] = rounded(c.yaw);
    out["pitch"] = rounded(c.pitch);
    out["shoulder"] = rounded(c.currentShoulder);
    out["recoilKick"] = rounded(c.recoilKick);
}

// Takes a plain pointer, so callers holding some kind of reference pass what its get() returns;
// null means there is nothing to name.
ordered_json name_or_null(const engine::GameObject* o) {
    return o != nullptr ? ordered_json(o->name()) : ordered_json(nullptr);
}

void write(const combat::EnemyBrain& b, ordered_json& out) {
    out["state"] = combat::EnemyBrain::StateName(b.state);
    out["aware"] = b.alerted;
    out["target"] = name_or_null(b.Target());
    out["cover"] = name_or_null(b.CoverObject());
}

void write(const combat::Battlefield& f, ordered_json& out) {
    out["flanker"] = name_or_null(f.flanker.get());
    const engine::GameObject* grenade = f.enemyGrenade.get();
    out["enemyGrenade"] = name_or_null(grenade);
    // The warning mark is reached in steps: the grenade object, its Grenade component, then that
    // component's mark. A gap at any step makes "warning" null, and otherwise it is the mark's
    // position.
    const auto* g = grenade != nullptr ? grenade->get_component<combat::Grenade>() : nullptr;
    const engine::GameObject* mark = g != nullptr ? g->warning.get() : nullptr;
    out["warning"] = mark != nullptr ? vec3(mark->position()) : ordered_json(nullptr);
}

// Written first by the three collider overloads, so their entries begin with the same two fields
// and differ only in shape.
void collider_common(const engine::physics::Collider& c, ordered_json& out) {
    out["enabled"] = c.enabled();
    out["center"] = vec3(c.center());
}

void write(const engine::physics::CapsuleCollider& c, ordered_json& out) {
    collider_common(c, out);
    out["radius"] = rounded(c.radius());
    out["height"] = rounded(c.height());
}

void write(const engine::physics::SphereCollider& c, ordered_json& out) {
    collider_common(c, out);
    out["radius"] = rounded(c.radius());
}

void write(const engine::physics::BoxCollider& c, ordered_json& out) {
    collider_common(c, out);
    out["size"] = vec3(c.size());
}

void write(const combat::CharacterName& n, ordered_json& out) {
    out["name"] = n.shownName();
}

void write(const LoadHero& l, ordered_json& out) {
    out["savedAmmoUpgrade"] = l.savedAmmoUpgrade;
}

void write(const engine::ui::Text& t, ordered_json& out) {
    out["text"] = t.text;
}

ordered_json color(const engine::ui::Color& c) {
    return ordered_json::array({rounded(c.r), rounded(c.g), rounded(c.b), rounded(c.a)});
}

void write(const engine::ui::Image& i, ordered_json& out) {
    out["fillAmount"] = rounded(i.fill_amount);
    out["color"] = color(i.color);
}

void write(const engine::ui::Glyph& g, ordered_json& out) {
    out["kind"] = engine::ui::glyph_kind_name(g.kind);
    out["angle"] = rounded(g.angle);
    out["color"] = color(g.color);
}

void write(const HitFeedback& f, ordered_json& out) {
    out["flashLeft"] = rounded(f.flashLeft);
    out["arrowLeft"] = rounded(f.arrowLeft);
    out["markerLeft"] = rounded(f.markerLeft);
    out["marker"] = marker_name(f.marker);
}

void write(const combat::HealthBar& b, ordered_json& out) {
    out["fillAmount"] = rounded(b.fillAmount);
    out["target"] = b.target ? ordered_json(b.target->name()) : ordered_json(nullptr);
}

void write(const combat::EnemyHealthDisplay& d, ordered_json& out) {
    out["visible"] = d.visible;
    out["fillAmount"] = rounded(d.fillAmount);
    // The target is a health component and not an object, so the name shown is that of the object
    // it belongs to.
    const combat::CharacterHealth* t = d.target.get();
    out["target"] = t != nullptr ? ordered_json(t->game_object().name()) : ordered_json(nullptr);
}

// The components whose state an inspection shows (any class derived from one counts as it);
// the others are listed with no fields.
// `key` names the entry for every class derived from the one written (a spread gun is shown
// as a "Gun"); without one the component's own class names it.
struct Writer {
    // Returns true when the component is of this entry's type, after filling in the fields. On
    // false the fields are untouched, which lets inspect_object offer the same JSON object to one
    // entry after another.
    bool (*write)(const engine::Component&, ordered_json&);
    const char* key = nullptr;
};

// Makes a table entry for T. The lambda captures nothing, so it converts to the plain function
// pointer in Writer. The overload of `write` is picked by T and not by the run-time class, so a
// derived component shows its base's fields. For an engine type the overload has to be declared
// above this template, or the call inside will not find it.
template <class T>
Writer writer(const char* key = nullptr) {
    return {[](const engine::Component& c, ordered_json& out) {
                const T* t = dynamic_cast<const T*>(&c);
                if (t != nullptr) write(*t, out);
                return t != nullptr;
            },
            key};
}

// Searched from the top, and the first match wins. If a class and one derived from it are both
// listed, the derived one has to come first, or its own writer is never reached.
const Writer kWriters[] = {
    writer<combat::CharacterHealth>(),
    writer<combat::CharacterMotor>(),
    writer<combat::Gun>("Gun"),
    writer<combat::EnemyCharacter>(),
    writer<combat::HeroControls>(),
    writer<combat::ThirdPersonCamera>(),
    writer<combat::EnemyBrain>(),
    writer<combat::Battlefield>(),
    writer<engine::physics::CapsuleCollider>(),
    writer<engine::physics::SphereCollider>(),
    writer<engine::physics::BoxCollider>(),
    writer<engine::ui::Text>(),
    writer<engine::ui::Image>(),
    writer<combat::HealthBar>(),
    writer<combat::EnemyHealthDisplay>(),
    writer<engine::ui::Glyph>(),
    writer<HitFeedback>(),
    writer<combat::CharacterName>(),
    writer<LoadHero>(),
};

}  // namespace

engine::GameObject* find_any_object(const engine::Engine& engine, std::string_view name) {
    // A slash anywhere makes the whole name a path: "ResumeButton" is compared with objects' own
    // names, while "Canvas/PauseMenu/ResumeButton" must equal a full path. A path that starts
    // partway down, such as "PauseMenu/ResumeButton", does not match that object.
    const bool path = name.find('/') != std::string_view::npos;
    engine::GameObject* switched_off = nullptr;
    for (engine::GameObject* o : engine.all_objects()) {
        const bool match = path ? engine::ui::object_path(*o) == name : o->name() == name;
        if (!match) continue;
        // An active match ends the search at once. A switched-off one is only remembered, and the
        // first of those is kept, because an active object may still follow.
        if (o->active_in_hierarchy()) return o;
        if (switched_off == nullptr) switched_off = o;
    }
    return switched_off;
}

ordered_json inspect_object(const engine::GameObject& object) {
    ordered_json components = ordered_json::object();
    for (const auto& c : object.components()) {
        if (!c->alive()) continue;
        ordered_json fields = ordered_json::object();
        // Used as it is when no writer matches, or when the matching writer has no key of its own.
        std::string key = c->type_name();
        for (const Writer& w : kWriters) {
            if (w.write(*c, fields)) {
                if (w.key != nullptr) key = w.key;
                break;
            }
        }
        // One entry per key: when an object has two components under the same key, say two kinds
        // of gun both shown as "Gun", the first in component order stays and later ones are left
        // out.
        if (!components.contains(key)) components[key] = std::move(fields);
    }
    // ordered_json keeps insertion order, so these three members always print in this sequence.
    return ordered_json{{"active", object.active_in_hierarchy()},
                        {"position", vec3(object.position())},
                        {"components", std::move(components)}};
}

}  // namespace kivra::app
