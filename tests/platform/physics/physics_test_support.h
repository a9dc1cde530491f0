#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/physics/box_collider.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/collision.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/plane_collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/sphere_collider.h"
#include "support/engine_fixture.h"

namespace physics_test {

namespace ph = engine::physics;

// Writes every contact its object hears of as "<object>:<moment>:<other object>" to a shared
// list.
class ContactLog : public engine::Component {
  public:
    explicit ContactLog(std::vector<std::string>* lines = nullptr) : lines_(lines) {}
    void on_trigger_enter(ph::Collider& other) override { write("enter", other); }
    void on_trigger_exit(ph::Collider& other) override { write("exit", other); }
    void on_collision_enter(const ph::Collision& c) override {
        write("collision", *c.collider);
        collisions.push_back(c);
    }
    std::vector<ph::Collision> collisions;

  private:
    void write(const char* moment, ph::Collider& other) {
        if (lines_ != nullptr) {
            lines_->push_back(game_object().name() + ":" + moment + ":" +
                              other.game_object().name());
        }
    }
    std::vector<std::string>* lines_;
};

// Fixed steps of 0.02 s of game time: one frame of 0.02 s is one step.
class PhysicsTest : public testing_support::EngineTest {
  protected:
    static constexpr double kStep = 0.02;

    void steps(int n) { frames(n, kStep); }
    // A fresh engine (and with it a fresh world) for the next case of a table.
    void restart() {
        engine.reset();
        engine = std::make_unique<engine::Engine>();
    }
    ph::PhysicsWorld& world() { return ph::PhysicsWorld::of(*engine); }

    engine::GameObject& at(const std::string& name, const glm::vec3& position) {
        auto& o = make(name);
        o.transform().local_position = position;
        return o;
    }
    // An infinite floor through y = 0, on the World layer.
    ph::PlaneCollider& ground() {
        auto& c = at("Ground", glm::vec3(0.0f)).add_component<ph::PlaneCollider>();
        c.set_layer(ph::Layer::World);
        return c;
    }
    ph::BoxCollider& box(const std::string& name, const glm::vec3& position,
                         const glm::vec3& size = glm::vec3(1.0f)) {
        return at(name, position).add_component<ph::BoxCollider>(size);
    }
    // A dynamic ball of radius 0.5 and 1 kg.
    ph::Rigidbody& ball(const std::string& name, const glm::vec3& position, bool gravity = true) {
        auto& o = at(name, position);
        o.add_component<ph::SphereCollider>(0.5f);
        auto& body = o.add_component<ph::Rigidbody>();
        body.set_use_gravity(gravity);
        return body;
    }
};

}  // namespace physics_test
