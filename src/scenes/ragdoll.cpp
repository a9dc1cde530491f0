#include "scenes/ragdoll.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/geometric.hpp>
#include <string>

#include "platform/engine/engine.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/sphere_collider.h"
#include "platform/render/shape.h"

namespace kivra::scenes {

namespace {

using engine::GameObject;
using engine::physics::Layer;
using engine::render::ShapeKind;

// One body of a rig, standing, in the character's frame (x right, y up, z ahead, feet at 0).
struct PartLayout {
    ShapeKind kind;
    // Full extents with the height in y; a sphere has its diameter on all three axes.
    glm::vec3 size;  // of its shape and collider
    glm::vec3 at;
    float mass;
};

// Derives the standing pose from the neck height and the build. With standing_neck 1.5 and a
// leg_share of 0.5, the hip is at 0.75, the torso is 0.75 long and an arm is max(0.2, 0.4125) *
// 1.05, about 0.43.
std::array<PartLayout, RagdollPool::kParts> layout(const Ragdoll& r) {
    const FigureBuild& b = r.build;
    const float hip = r.standing_neck * b.leg_share;
    const float torso = r.standing_neck - hip;
    const float arm = std::max(0.2f, torso * 0.55f) * 1.05f;
    const float leg_thickness = b.limb * 1.2f;
    const float arm_thickness = b.limb;
    const float shoulder = b.torso_width * 0.5f + arm_thickness * 0.5f;
    return {{
        {b.torso == ShapeKind::Box ? ShapeKind::Box : ShapeKind::Capsule,
         {b.torso_width, torso, b.torso_depth},
         {0, hip + torso * 0.5f, 0},
         20.0f},
        {ShapeKind::Sphere,
         glm::vec3(r.head_size),
         {0, r.standing_neck + r.head_size * 0.5f, 0},
         4.0f},
        {ShapeKind::Capsule,
         {arm_thickness, arm, arm_thickness},
         {-shoulder, r.standing_neck - 0.06f - arm * 0.5f, 0},
         4.0f},
        {ShapeKind::Capsule,
         {arm_thickness, arm, arm_thickness},
         {shoulder, r.standing_neck - 0.06f - arm * 0.5f, 0},
         4.0f},
        {ShapeKind::Capsule,
         {leg_thickness, hip, leg_thickness},
         {-b.hip_width * 0.5f, hip * 0.5f, 0},
         9.0f},
        {ShapeKind::Capsule,
         {leg_thickness, hip, leg_thickness},
         {b.hip_width * 0.5f, hip * 0.5f, 0},
         9.0f},
    }};
}

// Where each limb hangs from the torso (standing, character frame) and how far it may swing
// and twist there.
struct JointLayout {
    int part;
    glm::vec3 at;
    float swing;
    float twist;
};

// Takes the arms' pivots from the upper ends of the laid-out parts, so they follow the
// proportions. The torso has no row, as the other five hang from it.
std::array<JointLayout, RagdollPool::kParts - 1> joints(const Ragdoll& r,
                                                        const std::array<PartLayout, 6>& parts) {
    const float hip = r.standing_neck * r.build.leg_share;
    const auto top = [&](int p) {
        const PartLayout& l = parts[static_cast<std::size_t>(p)];
        return l.at + glm::vec3(0, l.size.y * 0.5f, 0);
    };
    return {{
        {RagdollPool::kHead, {0, r.standing_neck, 0}, 0.6f, 0.5f},
        {RagdollPool::kArmLeft, top(RagdollPool::kArmLeft), 1.4f, 0.6f},
        {RagdollPool::kArmRight, top(RagdollPool::kArmRight), 1.4f, 0.6f},
        {RagdollPool::kLegLeft, {parts[RagdollPool::kLegLeft].at.x, hip, 0}, 0.9f, 0.2f},
        {RagdollPool::kLegRight, {parts[RagdollPool::kLegRight].at.x, hip, 0}, 0.9f, 0.2f},
    }};
}

}  // namespace

Ragdoll::Ragdoll() {
    handle_message<&Ragdoll::OnHit>("OnHit");
    handle_message<&Ragdoll::OnDead>("OnDead");
}

void Ragdoll::OnHit(const engine::combat::HitRecord& hit) {
    // Away from where the hit landed, level with the ground; harder for a heavier hit.
    glm::vec3 away = game_object().position() - hit.position;
    away.y = 0.0f;
    float length = glm::length(away);
    // The negated test also catches a NaN length. A hit straight above or below the position gives
    // no ground direction, so the reversed hit normal is used.
    if (!(length > 1e-3f) || !std::isfinite(length)) {
        away = -hit.normal;
        away.y = 0.0f;
        length = glm::length(away);
    }
    // If the normal is vertical too, the direction is zero and the push goes straight up, with no
    // division by zero.
    const glm::vec3 direction =
        length > 1e-3f && std::isfinite(length) ? away / length : glm::vec3(0.0f);
    const float damage = std::isfinite(hit.damage) ? std::clamp(hit.damage, 0.0f, 200.0f) : 0.0f;
    push_ = direction * std::min(1.5f + damage * 0.06f, 6.0f) +
            glm::vec3(0.0f, std::min(0.8f + damage * 0.02f, 3.0f), 0.0f);
    // The death this hit caused was told before the hit itself: the ragdoll, just laid out,
    // takes the hit's push.
    if (spawned_ && spawned_frame_ == engine().time().frame) {
        // The frame number ties the hit to the death: a hit in a later frame only changes push_
        // and leaves the fallen ragdoll alone.
        if (RagdollPool* pool = RagdollPool::current(engine())) pool->Push(*spawned_, push_);
    }
}

void Ragdoll::OnDead() {
    // Without a hit to push it (a death by other means), it topples backwards.
    glm::vec3 push = push_;
    // A handled hit leaves an upward part of at least 0.8, so a near-zero push means that no hit
    // came first.
    if (glm::dot(push, push) < 1e-6f)
        push = game_object().transform().local_rotation * glm::vec3(0.0f, 0.5f, -1.2f);
    if (RagdollPool* pool = RagdollPool::current(engine())) {
        spawned_ = pool->Spawn(*this, game_object(), push);
        spawned_frame_ = engine().time().frame;
    }
}

HeroFall::HeroFall() {
    handle_message<&HeroFall::OnDead>("OnDead");
}

void HeroFall::OnDead() {
    auto* fall = game_object().get_component<Ragdoll>();
    for (std::size_t i = 0; i < models.size(); ++i) {
        GameObject* model = models[i].get();
        if (model == nullptr || !model->active_self()) continue;
        const GameObject* drawn = model->find_child("Figure");
        const Figure* figure = drawn != nullptr ? drawn->get_component<Figure>() : nullptr;
        if (fall != nullptr && figure != nullptr) {
            fall->build = figure->build;
            fall->standing_neck = figure->standing_neck;
            if (const GameObject* head = figure->head.get()) {
                if (const auto* shape = head->get_component<engine::render::Shape>()) {
                    fall->head_color = shape->color;
                    fall->head_size = shape->size.x;
                }
            }
            // Rigs are shared by kind: the heroes' kinds lie clear of the enemies'.
            fall->kind = 1000 + static_cast<int>(i);
        }
        model->set_active(false);
        return;
    }
}

RagdollPool* RagdollPool::current(const engine::Engine& engine) {
    return engine.find_object_of_type<RagdollPool>();
}

// Reuses the first idle rig of this kind whose root still exists, else builds one. A reused rig
// keeps its old shapes and colours while Spawn places its parts by the new look, so looks sharing
// a kind need the same proportions. The reference may dangle once another rig is added.
RagdollPool::Rig& RagdollPool::rig_for(const Ragdoll& look) {
    for (Rig& r : rigs_) {
        if (!r.busy && r.kind == look.kind && r.root) return r;
    }
    auto& e = engine();
    Rig rig;
    rig.kind = look.kind;
    auto& root = e.create_object("Ragdoll" + std::to_string(rigs_.size() + 1));
    root.set_active(false);
    rig.root = &root;
    const auto parts = layout(look);
    for (int i = 0; i < kParts; ++i) {
        const PartLayout& l = parts[static_cast<std::size_t>(i)];
        auto& part = e.create_object(kPartNames[i], &root);
        auto& shape = part.add_component<engine::render::Shape>();
        shape.kind = l.kind;
        shape.size = l.size;
        shape.color = i == kTorso  ? look.build.torso_color
                      : i == kHead ? look.head_color
                                   : look.build.limb_color;
        engine::physics::Collider* collider = nullptr;
        if (l.kind == ShapeKind::Box) {
            collider = &part.add_component<engine::physics::BoxCollider>(l.size);
        } else if (l.kind == ShapeKind::Sphere) {
            collider = &part.add_component<engine::physics::SphereCollider>(l.size.x * 0.5f);
        } else {
            // The radius comes from the thinner side: a torso 0.4 wide and 0.24 deep gets 0.12.
            collider = &part.add_component<engine::physics::CapsuleCollider>(
                std::min(l.size.x, l.size.z) * 0.5f, l.size.y);
        }
        // Loose things: nothing aims at them, walks into them or sees them; they lie on the
        // ground and against the walls only.
        collider->set_layer(Layer::Pickup);
        collider->set_collides_with(engine::physics::layer_bit(Layer::World));
        auto& body = part.add_component<engine::physics::Rigidbody>();
        body.set_mass(l.mass);
        body.set_linear_damping(0.1f);
        body.set_angular_damping(0.3f);
        rig.parts.emplace_back(&part);
    }
    rigs_.push_back(std::move(rig));
    return rigs_.back();
}

// Poses the parts while the root is still off, so that a reused rig does not appear where it last
// lay. Returns null when the root or a part is gone, before the rig is marked busy.
GameObject* RagdollPool::Spawn(const Ragdoll& look, const GameObject& character,
                               const glm::vec3& push) {
    Rig& rig = rig_for(look);
    GameObject* root = rig.root.get();
    if (root == nullptr) return nullptr;
    const glm::vec3 feet = character.position();
    const glm::quat turn = character.transform().local_rotation;
    const auto parts = layout(look);
    for (int i = 0; i < kParts; ++i) {
        GameObject* part = rig.parts[static_cast<std::size_t>(i)].get();
        if (part == nullptr) return nullptr;
        part->transform().local_position = feet + turn * parts[static_cast<std::size_t>(i)].at;
        part->transform().local_rotation = turn;
        // A reused rig was left kinematic when it began to sink and must be released to fall
        // again.
        if (auto* body = part->get_component<engine::physics::Rigidbody>())
            body->set_kinematic(false);
    }
    root->set_active(true);
    // Has to come before Push, which passes over rigs that are not busy.
    rig.busy = true;
    rig.sinking = false;
    rig.since = engine().time().time;
    auto& world = engine::physics::PhysicsWorld::of(engine());
    Push(*root, push);
    auto* torso = rig.parts[kTorso]->get_component<engine::physics::Rigidbody>();
    for (const JointLayout& j : joints(look, parts)) {
        auto* limb = rig.parts[static_cast<std::size_t>(j.part)]
                         ->get_component<engine::physics::Rigidbody>();
        world.join(*torso, *limb, feet + turn * j.at, turn * glm::vec3(0, 1, 0), j.swing, j.twist);
    }
    rig.busy = true;
    rig.sinking = false;
    rig.since = engine().time().time;
    return root;
}

// Replaces a push not yet given instead of adding to it, so OnHit can correct the one OnDead chose
// in the same frame. A root of no busy rig is ignored.
void RagdollPool::Push(GameObject& root, const glm::vec3& push) {
    glm::vec3 velocity = push;
    if (!std::isfinite(velocity.x + velocity.y + velocity.z)) velocity = glm::vec3(0.0f);
    for (Rig& rig : rigs_) {
        if (rig.root.get() != &root || !rig.busy) continue;
        rig.push = velocity;
        rig.pushed = false;
    }
}

void RagdollPool::fixed_update() {
    // The push is given at the step after the ragdoll was laid out, once its bodies and joints
    // are in the world.
    for (Rig& rig : rigs_) {
        if (!rig.busy || rig.pushed) continue;
        rig.pushed = true;
        const glm::vec3 velocity = rig.push;
        // For a push of 4.5 along the ground, the torso, head and arms get 4.5 and the legs 1.35.
        for (int i = 0; i < kParts; ++i) {
            GameObject* part = rig.parts[static_cast<std::size_t>(i)].get();
            auto* body =
                part != nullptr ? part->get_component<engine::physics::Rigidbody>() : nullptr;
            if (body == nullptr) continue;
            // The upper body takes more of the push, so that it topples rather than slides.
            body->set_velocity(velocity * (i == kLegLeft || i == kLegRight ? 0.3f : 1.0f));
            body->set_angular_velocity(glm::vec3(0.0f));
        }
    }
}

void RagdollPool::update() {
    const double now = engine().time().time;
    const float dt = static_cast<float>(engine().time().delta);
    for (Rig& rig : rigs_) {
        if (!rig.busy) continue;
        const double age = now - rig.since;
        if (!rig.sinking && age >= fallSeconds) {
            // At rest: no longer simulated, it sinks into the ground.
            rig.sinking = true;
            auto& world = engine::physics::PhysicsWorld::of(engine());
            for (auto& part : rig.parts) {
                if (auto* body = part->get_component<engine::physics::Rigidbody>()) {
                    // Spawn joins the bodies anew at each use, so joints left here would pile up
                    // on a reused rig.
                    world.unjoin(*body);
                    body->set_kinematic(true);
                }
            }
        }
        if (rig.sinking) {
            // With the defaults, a frame of 0.02 s lowers the parts by 0.7 * 0.02 / 2.5 = 0.0056.
            // A sinkSeconds of zero takes the whole depth at once, and the rig is retired in the
            // same frame.
            const float step = sinkSeconds > 0.0f ? sinkDepth * dt / sinkSeconds : sinkDepth;
            for (auto& part : rig.parts) part->transform().local_position.y -= step;
        }
        if (age >= fallSeconds + sinkSeconds) {
            rig.busy = false;
            if (GameObject* root = rig.root.get()) root->set_active(false);
        }
    }
}

int RagdollPool::busy() const {
    return static_cast<int>(
        std::count_if(rigs_.begin(), rigs_.end(), [](const Rig& r) { return r.busy; }));
}

}  // namespace kivra::scenes
