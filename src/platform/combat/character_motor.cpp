#include "platform/combat/character_motor.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include "platform/combat/character_health.h"
#include "platform/combat/enemy_brain.h"
#include "platform/combat/grenade.h"
#include "platform/combat/gun.h"
#include "platform/combat/hero_controls.h"
#include "platform/combat/third_person_camera.h"
#include "platform/engine/engine.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/render/shape.h"

namespace engine::combat {

namespace {

constexpr float kSkin = 0.02f;
constexpr glm::vec3 kUp{0.0f, 1.0f, 0.0f};

glm::vec3 flat(glm::vec3 v) {
    v.y = 0.0f;
    return v;
}

}  // namespace

Gun* CharacterMotor::Weapon::gun() const {
    GameObject* o = object.get();
    if (o == nullptr) return nullptr;
    // Looked up once per weapon object.
    if (Gun* cached = gun_.get(); cached != nullptr && &cached->game_object() == o) return cached;
    Gun* found = o->get_component<Gun>();
    gun_ = found;
    return found;
}

void CharacterMotor::RequestWeaponChange(int n, int direction) {
    const int count = static_cast<int>(weapons.size());
    int target = 0;
    while (n >= 1 && n <= count) {
        if (weapons[static_cast<std::size_t>(n - 1)].isAvailable) {
            target = n;
            break;
        }
        n += direction;
    }
    pendingWeapon = target;
}

void CharacterMotor::NextWeapon() {
    const int count = static_cast<int>(weapons.size());
    RequestWeaponChange(currentWeapon == 0 ? count : currentWeapon - 1, -1);
}

void CharacterMotor::PreviousWeapon() {
    const int count = static_cast<int>(weapons.size());
    if (currentWeapon == count) {
        pendingWeapon = 0;
    } else {
        RequestWeaponChange(currentWeapon + 1, +1);
    }
}

void CharacterMotor::ApplyWeaponChange() {
    if (pendingWeapon < 0) return;
    currentWeapon = pendingWeapon;
    pendingWeapon = -1;
    for (std::size_t i = 0; i < weapons.size(); ++i) {
        if (GameObject* o = weapons[i].object.get())
            o->set_active(static_cast<int>(i) + 1 == currentWeapon);
    }
}

Gun* CharacterMotor::CurrentGun() const {
    if (currentWeapon < 1 || currentWeapon > static_cast<int>(weapons.size())) return nullptr;
    Gun* gun = weapons[static_cast<std::size_t>(currentWeapon - 1)].gun();
    return gun != nullptr && gun->is_active_and_enabled() ? gun : nullptr;
}

glm::vec3 CharacterMotor::EyePosition() const {
    return game_object().position() + kUp * (isCrouching ? crouchHeight * 0.85f : eyeHeight);
}

glm::vec3 CharacterMotor::Center() const {
    return game_object().position() + kUp * (CurrentHeight() * 0.5f);
}

ThirdPersonCamera* CharacterMotor::Camera() {
    if (!camera_) {
        for (auto* c : engine().find_objects_of_type<ThirdPersonCamera>()) {
            if (c->target.get() == &game_object()) {
                camera_ = c;
                break;
            }
        }
    }
    return camera_.get();
}

GameObject* CharacterMotor::ThrowGrenade() {
    if (grenadeAmount <= 0) return nullptr;
    --grenadeAmount;
    glm::vec3 start{0.0f};
    glm::vec3 velocity{0.0f};
    ThrowPath(start, velocity);
    GameObject& grenade = Grenade::Spawn(engine(), grenadePrefab.get(), start, game_object());
    if (auto* body = grenade.get_component<physics::Rigidbody>()) body->set_velocity(velocity);
    return &grenade;
}

void CharacterMotor::ThrowPath(glm::vec3& start, glm::vec3& velocity) const {
    const glm::vec3 from = EyePosition();
    glm::vec3 ahead = flat(aimTarget - from);
    float distance = glm::length(ahead);
    if (distance < 1e-3f) {
        ahead = game_object().transform().local_rotation * glm::vec3(0, 0, 1);
        ahead = flat(ahead);
        distance = 0.0f;
    }
    ahead = glm::normalize(ahead + glm::vec3(0, 0, 1e-6f));
    start = from + ahead * (radius + 0.3f);
    // A lob that comes down where the character aims, as far as an arm can throw.
    const float g = std::abs(physics::PhysicsWorld::of(engine()).gravity().y);
    constexpr float kAngle = 0.7f;  // radians above the horizon
    const float reach = std::max(0.0f, distance - radius - 0.3f);
    const float speed = std::clamp(std::sqrt(std::max(0.0f, g * reach / std::sin(2.0f * kAngle))),
                                   3.0f, throwSpeed);
    velocity = ahead * (speed * std::cos(kAngle)) + kUp * (speed * std::sin(kAngle));
}

bool CharacterMotor::FindCover(const glm::vec3& center, const GameObject* which,
                               Ref<GameObject>& found, glm::vec3& normal,
                               const std::optional<glm::vec3>& threat) {
    // The nearest side face of a box tagged "Cover" within reach of the character's middle, with
    // the character in front of the face (its middle no further past either end than its
    // radius). Taking cover, keeping it and where a slide along it stops are this one test, so
    // that a place that keeps cover can take it too, and a slide stops at the cover's end.
    physics::QueryFilter filter;
    filter.layers = physics::layer_bit(physics::Layer::World);
    filter.ignore = &game_object();
    const float reach = coverReach + radius;
    physics::PhysicsWorld::of(engine()).overlap_sphere(center, reach, nearby_, filter);
    float best = reach;
    bool any = false;
    for (physics::Collider* c : nearby_) {
        GameObject& object = c->game_object();
        if (!object.compare_tag("Cover") || (which != nullptr && &object != which)) continue;
        const auto* box = dynamic_cast<const physics::BoxCollider*>(c);
        if (box == nullptr) continue;
        const glm::mat4 world = object.world_matrix();
        const glm::vec3 p = glm::vec3(glm::inverse(world) * glm::vec4(center, 1.0f));
        const glm::vec3 lo = box->center() - box->size() * 0.5f;
        const glm::vec3 hi = box->center() + box->size() * 0.5f;
        // The four side faces: x = lo.x, x = hi.x, z = lo.z, z = hi.z.
        for (int face = 0; face < 4; ++face) {
            const bool along_x = face < 2;  // the face's normal is along x
            const float sign = face % 2 == 0 ? -1.0f : 1.0f;
            const float plane = along_x ? (sign < 0 ? lo.x : hi.x) : (sign < 0 ? lo.z : hi.z);
            const float out = sign * ((along_x ? p.x : p.z) - plane);
            if (out < -1e-3f || out > best) continue;
            const float side = along_x ? p.z : p.x;
            const float side_lo = along_x ? lo.z : lo.x;
            const float side_hi = along_x ? hi.z : hi.x;
            if (side < side_lo - radius || side > side_hi + radius) continue;
            const glm::vec3 local_normal = along_x ? glm::vec3(sign, 0, 0) : glm::vec3(0, 0, sign);
            const glm::vec3 n = glm::normalize(
                flat(glm::vec3(world * glm::vec4(local_normal, 0.0f))) + glm::vec3(0, 0, 1e-6f));
            // With a threat, only a face turned away from it: the cover stands in between.
            if (threat && glm::dot(n, flat(*threat - center)) > 0.0f) continue;
            best = out;
            found = &object;
            normal = n;
            any = true;
        }
    }
    return any;
}

bool CharacterMotor::TakeCover(const std::optional<glm::vec3>& threat) {
    Ref<GameObject> found;
    glm::vec3 normal{0.0f};
    coverNormal = glm::vec3(0.0f);
    // The cover must stand between the character and what it hides from: its face towards the
    // character faces away from the threat.
    if (!FindCover(Center(), nullptr, found, normal, threat)) {
        const bool wrong_side = threat && FindCover(Center(), nullptr, found, normal);
        RefuseCover(wrong_side ? "No cover here: the enemies are on this side" : "No cover here");
        return false;
    }
    cover = found;
    coverNormal = normal;
    inCover = true;
    return true;
}

void CharacterMotor::RefuseCover(const char* why) {
    coverRefusal = why;
    ++coverRefusals;
}

void CharacterMotor::LeaveCover() {
    inCover = false;
    cover = nullptr;
}

GameObject* CharacterMotor::DrawnPart(std::string_view name) const {
    if (GameObject* part = game_object().find_child(name)) return part;
    // A character drawn by one of several models (the hero's "Model1".."Model3"): the part of
    // the model shown.
    for (GameObject* model : game_object().children()) {
        if (!model->active_self()) continue;
        if (GameObject* part = model->find_child(name)) return part;
    }
    return nullptr;
}

void CharacterMotor::SetCrouching(bool crouching) {
    if (crouching == isCrouching) return;
    isCrouching = crouching;
    const float h = CurrentHeight();
    const float was = crouching ? height : crouchHeight;
    if (auto* capsule = game_object().get_component<physics::CapsuleCollider>()) {
        // The capsule keeps its share of the character's height (a capsule that is the drawn
        // body under a head of its own is shorter than the character).
        const float share = was > 0.0f ? capsule->height() / was : 1.0f;
        capsule->set_height(h * share);
        capsule->set_center({0.0f, h * share * 0.5f, 0.0f});
    }
    // The drawn body follows, when the character has one ("Body", on the character or on the
    // model shown): a body drawn taller than the capsule keeps its proportion, and a head
    // ("Head") stays on top of it.
    if (GameObject* body = DrawnPart("Body")) {
        auto* shape = body->get_component<render::Shape>();
        const float scale = shape != nullptr && was > 0.0f ? shape->size.y / was : 1.0f;
        const float old_top = body->transform().local_position.y + was * scale * 0.5f;
        body->transform().local_position.y = h * scale * 0.5f;
        if (shape != nullptr) shape->size.y = h * scale;
        if (GameObject* head =
                body->parent() != nullptr ? body->parent()->find_child("Head") : nullptr)
            head->transform().local_position.y += h * scale - old_top;
    }
}

bool CharacterMotor::PlayStopped() const {
    // Time stands still while a menu is up (the pause panel, the continue offer and its video,
    // the level's end); a hero at zero health waits for the offer, and a dead one stays dead.
    if (engine().time_scale() <= 0.0) return true;
    const auto* health = game_object().get_component<CharacterHealth>();
    return health != nullptr && (health->isDead || health->currentHealth <= 0.0f);
}

glm::vec3 CharacterMotor::HeadPosition() const {
    if (const GameObject* head = DrawnPart("Head")) return head->position();
    return game_object().position() + kUp * (CurrentHeight() * 0.9f);
}

std::array<glm::vec3, 3> CharacterMotor::SightPoints() const {
    const glm::vec3 feet = game_object().position();
    return {HeadPosition(), feet + kUp * (CurrentHeight() * 0.7f), Center()};
}

void CharacterMotor::Move(const glm::vec3& displacement) {
    auto& world = physics::PhysicsWorld::of(engine());
    physics::QueryFilter filter;
    filter.layers = blockMask;
    filter.ignore = &game_object();
    const float h = CurrentHeight();
    const glm::vec3 lift = kUp * (h * 0.5f);
    glm::vec3 center = game_object().position() + lift;

    // Along the ground: sweep, stop at what is hit, slide the rest along it, a few times.
    glm::vec3 left = flat(displacement);
    for (int i = 0; i < 3; ++i) {
        const float length = glm::length(left);
        if (length < 1e-5f) break;
        auto hit = world.sweep_capsule(radius, h, center, center + left, filter);
        if (!hit) {
            center += left;
            break;
        }
        const glm::vec3 dir = left / length;
        center += dir * std::max(0.0f, hit->distance - kSkin);
        glm::vec3 rest = dir * std::max(0.0f, length - hit->distance);
        const glm::vec3 n = glm::normalize(flat(hit->normal) + glm::vec3(0, 0, 1e-6f));
        rest -= n * glm::dot(rest, n);
        left = rest;
    }

    // Down (or up) with gravity, landing on what is below. A character standing on the ground
    // that has not moved stays where it stands without a query, and so does one that walks on
    // the level's floor (the ground plane, below which nothing falls).
    const float dt = static_cast<float>(engine().time().delta);
    const bool on_floor = game_object().position().y <= kSkin + 1e-3f;
    const bool still = isGrounded && verticalSpeed == 0.0f && displacement.y == 0.0f &&
                       (on_floor || center == game_object().position() + lift);
    if (!still) verticalSpeed -= gravity * dt;
    const float dy = still ? 0.0f : verticalSpeed * dt + displacement.y;
    if (dy < 0.0f) {
        auto hit = world.sweep_capsule(radius, h, center, center + kUp * (dy - kSkin), filter);
        if (hit) {
            center.y -= std::max(0.0f, hit->distance - kSkin);
            verticalSpeed = 0.0f;
            isGrounded = true;
        } else {
            center.y += dy;
            isGrounded = false;
        }
    } else if (dy > 0.0f) {
        center.y += dy;
        isGrounded = false;
    }
    // Never below the ground plane, whatever happens.
    center.y = std::max(center.y, h * 0.5f - 0.01f);
    if (center.y <= h * 0.5f) {
        verticalSpeed = std::max(verticalSpeed, 0.0f);
        isGrounded = true;
    }
    const glm::vec3 before = game_object().position();
    game_object().set_position(center - lift);
    velocity = dt > 0.0f ? (game_object().position() - before) / dt : glm::vec3(0.0f);
}

void CharacterMotor::start() {
    // The hero's controls, when this is the hero: looked up once (enemies have none).
    controls_ = game_object().get_component<HeroControls>();
    // Room for what a cover search finds, so that searches allocate nothing in play.
    nearby_.reserve(32);
    if (pendingWeapon < 0 && currentWeapon > 0) {
        pendingWeapon = currentWeapon;
        ApplyWeaponChange();
    }
}

void CharacterMotor::ReadHeroControls() {
    HeroControls* controls = controls_.get();
    if (controls == nullptr) return;
    ThirdPersonCamera* camera = Camera();
    if (PlayStopped()) {
        // While play stops the hero takes nothing from its controls: what is held is let go,
        // what was pressed is dropped, and the view stays where the camera is.
        HeroInput& held = controls->input;
        held = HeroInput{};
        if (camera != nullptr) {
            held.yaw = camera->yaw;
            held.pitch = camera->pitch;
        }
        moveDirection = glm::vec3(0.0f);
        wantsAim = wantsFire = false;
        if (camera != nullptr) camera->aiming = false;
        return;
    }
    const HeroInput& in = controls->input;
    float yaw = in.yaw;
    if (camera != nullptr) {
        camera->yaw = in.yaw;
        camera->pitch = in.pitch;
        camera->aiming = in.aim;
        camera->UpdatePose();
        yaw = camera->yaw;
    }
    const float y = glm::radians(yaw);
    const glm::vec3 forward{std::sin(y), 0.0f, std::cos(y)};
    const glm::vec3 right{std::cos(y), 0.0f, -std::sin(y)};
    glm::vec3 move =
        right * std::clamp(in.move.x, -1.0f, 1.0f) + forward * std::clamp(in.move.y, -1.0f, 1.0f);
    if (glm::length(move) > 1.0f) move = glm::normalize(move);
    moveDirection = move;
    wantsAim = in.aim;
    wantsFire = in.fire;
    if (camera != nullptr) aimTarget = camera->AimPoint();
    if (in.next_weapon) NextWeapon();
    if (in.previous_weapon) PreviousWeapon();
    if (in.reload)
        if (Gun* gun = CurrentGun()) gun->Reload();
    if (in.cover) {
        if (inCover) {
            LeaveCover();
        } else {
            TakeCover(EnemyBrain::KnownThreat(engine(), game_object()));
        }
    }
    if (in.grenade) ThrowGrenade();
}

void CharacterMotor::update() {
    ReadHeroControls();
    ApplyWeaponChange();
    const float dt = static_cast<float>(engine().time().delta);

    // Cover: crouched behind it, standing up to shoot (peeking), left by walking away from it.
    if (inCover && !cover) LeaveCover();
    if (inCover) {
        if (glm::dot(moveDirection, coverNormal) > 0.5f) LeaveCover();
    }
    isAiming = wantsAim;
    const bool peeking = inCover && (wantsAim || wantsFire);
    SetCrouching(inCover && !peeking);

    float speed = inCover ? coverSpeed : (isAiming ? aimSpeed : walkSpeed);
    glm::vec3 move = moveDirection * speed * dt;
    if (inCover) {
        // Along the cover only, never into the open or away from it by accident; and not past
        // its end: a step that would leave it is not taken.
        move -= coverNormal * glm::dot(move, coverNormal);
        if (glm::dot(move, move) > 1e-10f) {
            Ref<GameObject> still;
            glm::vec3 normal{0.0f};
            if (FindCover(Center() + move, cover.get(), still, normal)) {
                coverNormal = normal;
            } else {
                move = glm::vec3(0.0f);
            }
        }
    }
    const glm::vec3 before = game_object().position();
    Move(move);
    if (inCover && game_object().position() != before) {
        // Pushed or fallen away from it: the same test says whether it still has cover.
        Ref<GameObject> still;
        glm::vec3 normal{0.0f};
        if (!FindCover(Center(), cover.get(), still, normal)) LeaveCover();
    }

    // Face the aim while aiming or shooting, else the way the character walks.
    glm::vec3 face =
        flat(wantsAim || wantsFire ? aimTarget - game_object().position() : moveDirection);
    if (glm::dot(face, face) > 1e-6f) {
        face = glm::normalize(face);
        game_object().transform().local_rotation = glm::angleAxis(std::atan2(face.x, face.z), kUp);
    }

    if (Gun* gun = CurrentGun()) {
        gun->aimPoint = aimTarget;
        gun->triggerHeld = wantsFire;
        if (!gun->character) gun->character = &game_object();
    }
}

}  // namespace engine::combat
