#include "scenes/figure.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <string>

#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/gun.h"
#include "platform/engine/engine.h"
#include "scenes/hero_looks.h"
#include "scenes/scene_kit.h"

namespace kivra::scenes {

namespace {

using engine::GameObject;
using engine::render::Shape;
using engine::render::ShapeKind;

constexpr float kPi = 3.14159265358979f;

// The turn that takes +y onto `to` (of any length above zero).
glm::quat align_y(const glm::vec3& to) {
    const float length = glm::length(to);
    if (!(length > 1e-6f)) return glm::quat(1, 0, 0, 0);
    const glm::vec3 d = to / length;
    const float c = d.y;
    if (c < -0.9999f) return glm::angleAxis(kPi, glm::vec3(1, 0, 0));
    const glm::vec3 axis = glm::cross(glm::vec3(0, 1, 0), d);
    return glm::normalize(glm::quat(1.0f + c, axis.x, axis.y, axis.z));
}

// The middle joint of a two-bone limb from `root` towards `target` (bones `a` and `b` long),
// bent towards `hint`; `end` is where the limb's end reaches (the target, or as near as the
// limb's length allows).
glm::vec3 bend(const glm::vec3& root, const glm::vec3& target, float a, float b,
               const glm::vec3& hint, glm::vec3& end) {
    glm::vec3 to = target - root;
    float d = glm::length(to);
    const glm::vec3 dir = d > 1e-5f ? to / d : glm::vec3(0, -1, 0);
    d = std::clamp(d, std::abs(a - b) + 1e-3f, a + b - 1e-4f);
    end = root + dir * d;
    const float cos_a = std::clamp((a * a + d * d - b * b) / (2.0f * a * d), -1.0f, 1.0f);
    const float sin_a = std::sqrt(std::max(0.0f, 1.0f - cos_a * cos_a));
    glm::vec3 side = hint - dir * glm::dot(hint, dir);
    const float side_length = glm::length(side);
    side = side_length > 1e-5f ? side / side_length : glm::vec3(0, 0, 1);
    return root + dir * (a * cos_a) + side * (a * sin_a);
}

// The frame a figure's parts are placed in, for a part under `parent`: from the character's
// frame (x right, y up, z ahead, origin at the feet) into the parent's.
struct Frame {
    glm::mat4 to_parent;
    glm::quat turn;

    Frame(const GameObject& parent, const glm::mat4& character_world) {
        to_parent = glm::affineInverse(parent.world_matrix()) * character_world;
        glm::mat3 m(to_parent);
        for (int i = 0; i < 3; ++i) {
            const float l = glm::length(m[i]);
            if (l > 1e-6f) m[i] /= l;
        }
        turn = glm::normalize(glm::quat_cast(m));
    }
    void place(GameObject& part, const glm::vec3& at, const glm::quat& rotation) const {
        part.transform().local_position = glm::vec3(to_parent * glm::vec4(at, 1.0f));
        part.transform().local_rotation = turn * rotation;
    }
    // A bone from `from` to `to`: the part's shape stands along its y between them.
    void bone(GameObject& part, const glm::vec3& from, const glm::vec3& to) const {
        place(part, (from + to) * 0.5f, align_y(to - from));
    }
};

bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

void Figure::pose(double now) {
    GameObject* body = character.get();
    GameObject* drawn_head = head.get();
    GameObject* self = &game_object();
    if (body == nullptr || drawn_head == nullptr) return;
    for (const auto& p : parts) {
        if (!p) return;
    }
    auto* motor = body->get_component<engine::combat::CharacterMotor>();
    auto* health = body->get_component<engine::combat::CharacterHealth>();
    const glm::mat4 world = body->world_matrix();
    const glm::mat4 to_character = glm::affineInverse(world);
    const glm::vec3 position = body->position();
    if (!finite(position)) return;

    const float speed = motor != nullptr
                            ? glm::length(glm::vec3(motor->velocity.x, 0.0f, motor->velocity.z))
                            : 0.0f;
    track(now, position, motor, health);

    // The neck is under the head, wherever the head is (it is lower while crouching).
    const glm::vec3 neck = neck_at(to_character);
    // Without a motor the figure only idles: a breath every 3.6 s, a slow sway of the aim.
    const bool idle = motor == nullptr;
    const float t = static_cast<float>(std::fmod(now, 252.0));
    const float breath = idle ? std::sin(t * 2.0f * kPi / 3.6f) : 0.0f;
    const float sway = idle ? std::sin(t * 2.0f * kPi / 7.0f) : 0.0f;

    // Hips: lower by most of the neck's drop while crouching, the torso leaning forward over
    // them for the rest; they stay behind the neck so that the neck stays under the head.
    const float hip_standing = standing_neck * build.leg_share;
    const float torso_length = standing_neck - hip_standing;
    const float leg = hip_standing * 1.02f;  // a little longer than straight, never locked
    const float drop = std::max(0.0f, standing_neck - neck.y);
    const float hip_y = std::max(hip_standing - 0.65f * drop, leg * 0.35f);
    const float upright = std::clamp((neck.y - hip_y) / torso_length, 0.2f, 1.0f);
    float lean = std::acos(upright);
    const double since_hit = now - flinch_at_;
    const float flinch = since_hit >= 0.0 && since_hit < 0.6
                             ? static_cast<float>(std::exp(-since_hit / 0.12))
                             : 0.0f;
    lean -= 0.2f * flinch;  // thrown back by the hit
    const glm::vec3 hips{neck.x, hip_y, neck.z - torso_length * std::sin(std::acos(upright))};
    const glm::vec3 chest = hips + glm::vec3(0.0f, std::cos(lean), std::sin(lean)) * torso_length +
                            glm::vec3(0.0f, 0.01f * breath, 0.0f);
    const Frame parts_frame(*self, world);
    parts_frame.bone(*parts[kTorso], hips, chest);

    // Legs: each foot set ahead or behind by the swing, lifted while it swings forward, and the
    // knee bent forward to reach it.
    const float walk = std::clamp(speed / swing_speed, 0.0f, 1.0f);
    const float amplitude = speed > 0.05f ? swing * walk : 0.0f;
    for (int side = 0; side < 2; ++side) {
        const float sign = side == 0 ? -1.0f : 1.0f;  // left, right
        const float cycle = phase_ + (side == 0 ? 0.0f : kPi);
        const float angle = amplitude * std::sin(cycle);
        const float lift = amplitude > 0.0f ? 0.12f * walk * std::max(0.0f, std::cos(cycle)) : 0.0f;
        const glm::vec3 hip = hips + glm::vec3(sign * build.hip_width * 0.5f, 0.0f, 0.0f);
        const float reach = std::min(hip.y - 0.05f, leg);
        const glm::vec3 target{hip.x, 0.05f + lift, hip.z + reach * std::sin(angle)};
        glm::vec3 foot_at;
        const glm::vec3 knee = bend(hip, target, leg * 0.5f, leg * 0.5f, {0, 0, 1}, foot_at);
        const int upper = side == 0 ? kUpperLegLeft : kUpperLegRight;
        parts_frame.bone(*parts[static_cast<std::size_t>(upper)], hip, knee);
        parts_frame.bone(*parts[static_cast<std::size_t>(upper + 1)], knee, foot_at);
        feet_[static_cast<std::size_t>(side)] = foot_at;
    }

    // The gun in hand, raised along the aim while aiming or firing, at the hip otherwise; kicked
    // back by each shot's recoil, tipped while reloading.
    const auto [left_shoulder, right_shoulder] = shoulders_at(chest);
    const float arm = std::max(0.2f, torso_length * 0.55f);
    engine::combat::Gun* gun = nullptr;
    GameObject* look = nullptr;
    if (idle) {
        for (const auto& h : held) {
            if (h && h->active_self()) {
                look = h.get();
                break;
            }
        }
    } else if (motor->currentWeapon >= 1 &&
               motor->currentWeapon <= static_cast<int>(motor->weapons.size())) {
        if (GameObject* w =
                motor->weapons[static_cast<std::size_t>(motor->currentWeapon - 1)].object.get()) {
            gun = w->get_component<engine::combat::Gun>();
            look = w->find_child("Look");
        }
    }
    const bool aiming = motor != nullptr && (motor->isAiming || motor->wantsFire ||
                                             (gun != nullptr && gun->triggerHeld));
    glm::vec3 aim = idle ? glm::vec3(0.04f * sway, -0.05f + 0.03f * breath, 1.0f)
                         : glm::vec3(0.0f, -0.35f, 1.0f);
    if (aiming && motor != nullptr) {
        const glm::vec3 target = glm::vec3(to_character * glm::vec4(motor->aimTarget, 1.0f));
        glm::vec3 d = target - right_shoulder;
        if (finite(d) && glm::length(d) > 0.5f) {
            d = glm::normalize(d);
            if (d.z > 0.3f) aim = d;
        }
    }
    aim = glm::normalize(aim);
    float kick = 0.0f;
    float reload = 0.0f;
    float gun_length = 0.5f;
    if (gun != nullptr) {
        for (const auto& r : gun->recoilImpulses) kick += std::max(0.0f, 1.0f - r.progress);
        kick = std::min(kick, 1.0f);
        if (gun->isReloading)
            reload = std::sin(kPi * std::clamp(gun->ReloadProgress(), 0.0f, 1.0f));
    }
    if (look != nullptr) {
        if (const auto* s = look->get_component<Shape>()) gun_length = s->size.z;
    }
    glm::vec3 grip = aiming ? right_shoulder + glm::vec3(-0.12f, -0.02f, 0.0f) + aim * (arm * 1.2f)
                            : hips + glm::vec3(0.12f, 0.28f, 0.32f);
    if (idle) {
        // Raised in front of the chest, near enough for both hands to hold it.
        const glm::vec3 between_shoulders = (left_shoulder + right_shoulder) * 0.5f;
        grip = between_shoulders + glm::vec3(0.02f, -0.1f, 0.0f) + aim * (arm * 0.6f);
    }
    grip -= aim * (0.08f * kick);
    // The muzzle lifts with the kick and dips while reloading.
    glm::vec3 barrel = glm::normalize(aim + glm::vec3(0.0f, 0.35f * kick - 0.6f * reload, 0.0f));
    if (look != nullptr && look->parent() != nullptr) {
        const glm::quat turn = glm::quatLookAtLH(barrel, glm::vec3(0, 1, 0));
        Frame(*look->parent(), world).place(*look, grip + barrel * (gun_length * 0.3f), turn);
    }

    // Arms: the right hand on the grip, the left on the fore-end (below the gun while
    // reloading); during a throw the right arm swings up and over.
    const double since_throw = now - throw_at_;
    glm::vec3 right_hand = grip;
    if (since_throw >= 0.0 && since_throw < 0.5) {
        const float t = static_cast<float>(since_throw / 0.5);
        right_hand = right_shoulder + glm::vec3(0.05f, 0.35f - 0.25f * t, -0.25f + 0.75f * t);
    }
    const glm::vec3 below{0.0f, -0.03f - 0.2f * reload, 0.0f};
    float fore_end = std::min(gun_length * 0.5f, 0.3f);
    if (idle) {
        // As far along the gun as the left arm reaches.
        while (fore_end > 0.0f &&
               glm::distance(grip + barrel * fore_end + below, left_shoulder) > arm * 0.97f)
            fore_end -= 0.02f;
        fore_end = std::max(fore_end, 0.0f);
    }
    glm::vec3 left_hand = grip + barrel * fore_end + below;
    const glm::vec3 hands[2] = {left_hand, right_hand};
    const glm::vec3 shoulders[2] = {left_shoulder, right_shoulder};
    for (int side = 0; side < 2; ++side) {
        const float sign = side == 0 ? -1.0f : 1.0f;
        glm::vec3 hand_at;
        const glm::vec3 elbow = bend(shoulders[side], hands[side], arm * 0.5f, arm * 0.5f,
                                     {sign * 0.6f, -1.0f, -0.3f}, hand_at);
        const int upper = side == 0 ? kUpperArmLeft : kUpperArmRight;
        parts_frame.bone(*parts[static_cast<std::size_t>(upper)], shoulders[side], elbow);
        parts_frame.bone(*parts[static_cast<std::size_t>(upper + 1)], elbow, hand_at);
    }
}

void Figure::track(double now, const glm::vec3& position,
                   const engine::combat::CharacterMotor* motor,
                   const engine::combat::CharacterHealth* health) {
    // What happened since the last pose: the distance walked (the stride's phase), a hit taken
    // (a flinch), a grenade thrown (a throw).
    if (posed_) {
        glm::vec3 moved = position - last_position_;
        moved.y = 0.0f;
        const float distance = glm::length(moved);
        // A jump of several metres is a placement, not a step.
        if (distance < 3.0f)
            phase_ = std::fmod(phase_ + distance / stride_length * 2.0f * kPi, 2.0f * kPi);
        if (health != nullptr && health->currentHealth < last_health_ - 1e-3f) flinch_at_ = now;
        if (motor != nullptr && motor->grenadeAmount < last_grenades_) throw_at_ = now;
    }
    posed_ = true;
    last_position_ = position;
    last_health_ = health != nullptr ? health->currentHealth : 0.0f;
    last_grenades_ = motor != nullptr ? motor->grenadeAmount : 0;
}

void Figure::follow(double now) {
    const GameObject* body = character.get();
    if (body == nullptr) return;
    const glm::vec3 position = body->position();
    if (!finite(position)) return;
    track(now, position, body->get_component<engine::combat::CharacterMotor>(),
          body->get_component<engine::combat::CharacterHealth>());
}

bool Figure::reach(glm::vec3& center, float& radius) const {
    const GameObject* body = character.get();
    if (body == nullptr) return false;
    // Every part stands on the character's ground and within an arm and a gun of its neck; the
    // sphere is made generous rather than tight, in the character's frame and scale.
    const glm::mat4& world = body->world_matrix();
    const float neck = std::max(standing_neck, 0.5f);
    const float scale = std::max({glm::length(glm::vec3(world[0])), glm::length(glm::vec3(world[1])),
                                  glm::length(glm::vec3(world[2]))});
    center = glm::vec3(world * glm::vec4(0.0f, 0.5f * neck, 0.0f, 1.0f));
    radius = (1.2f * neck + 1.2f) * scale;
    return finite(center) && std::isfinite(radius);
}

glm::vec3 Figure::neck_at(const glm::mat4& to_character) const {
    const GameObject* drawn_head = head.get();
    if (drawn_head == nullptr) return {0.0f, standing_neck, 0.0f};
    const glm::vec3 head_at = glm::vec3(to_character * glm::vec4(drawn_head->position(), 1.0f));
    float head_radius = 0.17f;
    if (const auto* s = drawn_head->get_component<Shape>()) head_radius = s->size.y * 0.5f;
    return head_at - glm::vec3(0.0f, head_radius * 0.9f, 0.0f);
}

std::array<glm::vec3, 2> Figure::shoulders_at(const glm::vec3& chest) const {
    const glm::vec3 line = chest - glm::vec3(0.0f, 0.06f, 0.0f);
    const glm::vec3 half{build.torso_width * 0.5f, 0.0f, 0.0f};
    return {line - half, line + half};
}

Figure::Joints Figure::standing() const {
    glm::mat4 to_character(1.0f);
    if (const GameObject* body = character.get())
        to_character = glm::affineInverse(body->world_matrix());
    Joints j;
    const glm::vec3 under_head = neck_at(to_character);
    // Standing, the torso is upright from the hips to the neck.
    j.neck = {under_head.x, standing_neck, under_head.z};
    j.chest = j.neck;
    j.hips = {j.neck.x, standing_neck * build.leg_share, j.neck.z};
    j.shoulders = shoulders_at(j.chest);
    return j;
}

FigureBuild hero_figure(const HeroLook& look) {
    FigureBuild b;
    b.torso_color = look.body_color;
    b.limb_color = {look.body_color.r * 0.6f, look.body_color.g * 0.6f, look.body_color.b * 0.6f,
                    1.0f};
    b.torso = look.body;
    b.torso_width = look.body_size.x * 0.55f;
    b.torso_depth = look.body_size.z * 0.34f;
    b.limb = look.body == ShapeKind::Box ? 0.15f : 0.12f;
    b.hip_width = b.torso_width * 0.5f;
    b.leg_share = 0.5f;
    b.see_through_at_crosshair = true;
    return b;
}

namespace {

// A hero's face on its head (whose front is +z), so that where it looks shows and the three
// read apart: Robin's dark eyes under brown hair, the Cyborg's glowing visor and aerial, Star's
// dark mask with white eyes under a gold crest.
void add_face(GameObject& head, const HeroLook& look) {
    const float r = kHeroHeadSize * 0.5f;
    const engine::ui::Color dark{0.08f, 0.08f, 0.12f, 1};
    if (look.head == ShapeKind::Box) {
        shape("Visor", ShapeKind::Box, {0, r * 0.12f, r * 0.98f}, {r * 1.7f, r * 0.42f, r * 0.12f},
              {0.35f, 0.95f, 1.0f, 1}, &head);
        shape("Aerial", ShapeKind::Box, {r * 0.55f, r * 1.3f, -r * 0.3f},
              {0.025f, r * 0.9f, 0.025f}, {0.2f, 0.2f, 0.24f, 1}, &head);
        return;
    }
    if (look.body_color.b > look.body_color.r) {
        for (const float side : {-1.0f, 1.0f}) {
            shape(side < 0 ? "EyeLeft" : "EyeRight", ShapeKind::Sphere,
                  {side * r * 0.36f, r * 0.12f, r * 0.88f}, glm::vec3(r * 0.26f), dark, &head);
        }
        shape("Hair", ShapeKind::Sphere, {0, r * 0.42f, -r * 0.12f}, {r * 2.1f, r * 1.4f, r * 2.1f},
              {0.35f, 0.22f, 0.12f, 1}, &head);
        return;
    }
    shape("Mask", ShapeKind::Sphere, {0, r * 0.12f, r * 0.55f}, {r * 2.06f, r * 0.6f, r * 1.1f},
          dark, &head);
    for (const float side : {-1.0f, 1.0f}) {
        shape(side < 0 ? "EyeLeft" : "EyeRight", ShapeKind::Sphere,
              {side * r * 0.36f, r * 0.14f, r * 1.02f}, glm::vec3(r * 0.2f), {1, 1, 1, 1}, &head);
    }
    shape("Crest", ShapeKind::Box, {0, r * 1.05f, 0}, {0.05f, r * 0.5f, r * 1.5f},
          {0.95f, 0.75f, 0.2f, 1}, &head);
}

}  // namespace

GameObject& add_hero_body(GameObject& model, const HeroLook& look) {
    shape("Body", look.body, kHeroBodyAt, look.body_size, look.body_color, &model);
    auto& head =
        shape("Head", look.head, kHeroHeadAt, glm::vec3(kHeroHeadSize), look.head_color, &model);
    add_face(head, look);
    return head;
}

GameObject& add_gun_look(GameObject& owner, const std::string& name, const HeroGunLook& gun,
                         engine::ui::Color color) {
    auto& look = shape(name, ShapeKind::Box, {}, gun.size, color, &owner);
    if (gun.barrel) {
        shape("Barrel", ShapeKind::Box, {0, 0, gun.size.z * 0.5f}, {0.12f, 0.12f, 0.5f},
              {0.25f, 0.25f, 0.28f, 1}, &look);
    }
    return look;
}

Figure& add_figure(GameObject& owner, GameObject& character, const FigureBuild& build) {
    auto& e = engine::Engine::get();
    if (GameObject* plain = owner.find_child("Body")) {
        if (auto* s = plain->get_component<Shape>()) s->visible = false;
    }
    auto& object = e.create_object("Figure", &owner);
    auto& figure = object.add_component<Figure>();
    figure.character = &character;
    figure.build = build;
    GameObject* head = owner.find_child("Head");
    figure.head = head;
    if (head != nullptr) {
        const glm::vec3 at = head->transform().local_position;
        float radius = 0.17f;
        if (const auto* s = head->get_component<Shape>()) radius = s->size.y * 0.5f;
        figure.standing_neck = at.y - radius * 0.9f;
        if (build.see_through_at_crosshair) {
            for (auto* s : head->get_components_in_children<Shape>(true))
                s->clear_at_crosshair = true;
        }
    }
    const float hip = figure.standing_neck * build.leg_share;
    const float torso = figure.standing_neck - hip;
    const float arm = std::max(0.2f, torso * 0.55f);
    for (int i = 0; i < Figure::kParts; ++i) {
        auto& part = e.create_object(Figure::kPartNames[i], &object);
        auto& s = part.add_component<Shape>();
        s.clear_at_crosshair = build.see_through_at_crosshair;
        if (i == Figure::kTorso) {
            s.kind = build.torso;
            s.size = {build.torso_width, torso + 0.06f, build.torso_depth};
            s.color = build.torso_color;
        } else {
            const bool leg_part = i >= Figure::kUpperLegLeft;
            const bool upper = (i - 1) % 2 == 0;
            const float thickness = build.limb * (leg_part ? 1.15f : 0.9f) * (upper ? 1.1f : 1.0f);
            const float length = (leg_part ? hip * 1.02f : arm) * 0.5f;
            s.kind = ShapeKind::Capsule;
            s.size = {thickness, length + thickness * 0.5f, thickness};
            s.color = build.limb_color;
            // A hand (a glove of a darker shade) at the lower arm's far end, where the pose
            // puts the grip and the fore-end.
            if (!leg_part && !upper) {
                auto& hand =
                    e.create_object(i == Figure::kLowerArmLeft ? "HandLeft" : "HandRight", &part);
                hand.transform().local_position = {0.0f, arm * 0.25f, 0.0f};
                auto& glove = hand.add_component<Shape>();
                glove.kind = ShapeKind::Sphere;
                glove.size = glm::vec3(build.limb * 1.3f);
                glove.color = {build.limb_color.r * 0.55f, build.limb_color.g * 0.55f,
                               build.limb_color.b * 0.55f, 1.0f};
                glove.clear_at_crosshair = build.see_through_at_crosshair;
            }
        }
        figure.parts[static_cast<std::size_t>(i)] = &part;
    }
    return figure;
}

}  // namespace kivra::scenes
