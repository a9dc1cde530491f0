#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <vector>

#include "platform/engine/object.h"
#include "platform/ui/color.h"

namespace engine {
class Engine;
}

namespace engine::render {

// How a particle is drawn: a soft round blob facing the camera; a streak stretched along its
// motion; or a beam, a line of constant width on screen from its position to its `end` (a
// tracer).
enum class ParticleLook : std::uint8_t { Soft, Streak, Beam };

// One particle: where and when it was born and how it moves and fades. Its path is worked out
// from its age alone (launched at `velocity`, slowed by `drag` per second, pulled down by
// `gravity`, which is negative for smoke that rises), so nothing steps it.
struct Particle {
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    glm::vec3 end{0.0f};  // a beam's far end
    double born = 0.0;    // game time
    float life = 0.5f;    // seconds
    float drag = 0.0f;
    float gravity = 0.0f;
    float size_from = 0.1f;  // metres across when born (a beam: pixels wide)
    float size_to = 0.1f;    // and at the end of its life
    float stretch = 0.0f;    // a streak's length: this many seconds of its speed
    engine::ui::Color color_from{1, 1, 1, 1};
    engine::ui::Color color_to{1, 1, 1, 0};
    // 1: its light adds to what lies behind (fire, sparks); 0: it covers it (smoke, dust).
    float glow = 1.0f;
    ParticleLook look = ParticleLook::Soft;
};

// A particle where it is at `now`: its place, size, colour and how it is drawn.
struct LiveParticle {
    glm::vec3 position;
    glm::vec3 velocity;  // for a streak's direction
    glm::vec3 end;
    float size;
    float stretch;
    engine::ui::Color color;
    float glow;
    ParticleLook look;
};

// Every particle of the process in one pool of fixed size: a burst takes the slots of the
// oldest when it is full, so nothing is allocated once it is made. What it holds is for the eye
// only: nothing of the game reads it, and its own random numbers are not the game's, so a run's
// trace is the same with or without a window drawing it.
class ParticleField {
  public:
    static constexpr std::size_t kCapacity = 4096;

    // The process's field.
    static ParticleField& shared();

    ParticleField();
    void emit(const Particle& particle);
    // The particles alive at `now`, in birth order (one born later than `now`, as by an engine
    // whose clock started again, is left out).
    void live(double now, std::vector<LiveParticle>& out);
    std::size_t live_count(double now);
    void clear();

    // A number in [0, 1) and in [-1, 1] from the field's own sequence.
    float random01();
    float random11() { return random01() * 2.0f - 1.0f; }
    // A direction spread around `axis` by up to `spread` (0: along it, 1: a half sphere).
    glm::vec3 random_direction(const glm::vec3& axis, float spread);

  private:
    std::vector<Particle> slots_;
    std::size_t next_ = 0;
    std::size_t used_ = 0;
    std::uint32_t seed_ = 0x9e3779b9u;
};

// The effects made of particles, each a burst at `at` born at `now`.
namespace bursts {
// A short star at a gun's muzzle along `forward`: gone in under 0.06 s.
void muzzle(ParticleField& field, const glm::vec3& at, const glm::vec3& forward, double now);
// Sparks (when `sparks`) and a puff of dust in the struck surface's colour (none when its alpha
// is 0), off a surface facing `normal`.
void impact(ParticleField& field, const glm::vec3& at, const glm::vec3& normal,
            engine::ui::Color surface, bool sparks, double now);
// A brief red burst where a character is hit, thrown off along `away`.
void hurt(ParticleField& field, const glm::vec3& at, const glm::vec3& away, double now);
// A grenade's blast: a flash, a ball of fire, smoke that rises and thins over about 1.5 s, and
// debris thrown up and falling back.
void blast(ParticleField& field, const glm::vec3& at, double now);
// Gold glints where a coin is picked up.
void coin(ParticleField& field, const glm::vec3& at, double now);
// A puff of dust where a body falls.
void dust(ParticleField& field, const glm::vec3& at, double now);
// A tracer from `from` to `to`, `width` pixels wide, fading over `seconds`.
void tracer(ParticleField& field, const glm::vec3& from, const glm::vec3& to, float width,
            float seconds, double now);
}  // namespace bursts

// On an effect's template: each time a copy is switched on, its burst is played into the shared
// field at the copy's position, along the copy's +z where the burst has a direction.
class ParticleBurst : public engine::Component {
  public:
    enum class Kind { Muzzle, Sparks, Hurt, Blast, Coin, Dust };
    Kind kind = Kind::Sparks;

    void on_enable() override;
};

}  // namespace engine::render
