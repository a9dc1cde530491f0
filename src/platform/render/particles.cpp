#include "platform/render/particles.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/engine/engine.h"

namespace engine::render {

ParticleField& ParticleField::shared() {
    static ParticleField field;
    return field;
}

ParticleField::ParticleField() : slots_(kCapacity) {}

void ParticleField::emit(const Particle& particle) {
    slots_[next_] = particle;
    next_ = (next_ + 1) % kCapacity;
    used_ = std::min(used_ + 1, kCapacity);
}

void ParticleField::clear() {
    next_ = 0;
    used_ = 0;
}

namespace {

// The share of a launch's distance covered after `t` seconds with `drag` per second.
float travelled(float t, float drag) {
    return drag > 1e-4f ? (1.0f - std::exp(-drag * t)) / drag : t;
}

engine::ui::Color mix(const engine::ui::Color& a, const engine::ui::Color& b, float u) {
    return {a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u,
            a.a + (b.a - a.a) * u};
}

}  // namespace

void ParticleField::live(double now, std::vector<LiveParticle>& out) {
    out.clear();
    const std::size_t first = (next_ + kCapacity - used_) % kCapacity;
    for (std::size_t i = 0; i < used_; ++i) {
        const Particle& p = slots_[(first + i) % kCapacity];
        const float age = static_cast<float>(now - p.born);
        if (age < 0.0f || age >= p.life) continue;
        const float u = age / p.life;
        const float fall = 0.5f * p.gravity * age * age;
        LiveParticle l;
        l.position = p.position + p.velocity * travelled(age, p.drag) - glm::vec3(0, fall, 0);
        l.velocity = p.velocity * std::exp(-p.drag * age) - glm::vec3(0, p.gravity * age, 0);
        l.end = p.end;
        l.size = p.size_from + (p.size_to - p.size_from) * u;
        l.stretch = p.stretch;
        l.color = mix(p.color_from, p.color_to, u);
        l.glow = p.glow;
        l.look = p.look;
        out.push_back(l);
    }
}

std::size_t ParticleField::live_count(double now) {
    std::vector<LiveParticle> out;
    live(now, out);
    return out.size();
}

float ParticleField::random01() {
    // xorshift32: the field's own sequence, never the game's.
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    return static_cast<float>(seed_ >> 8) / 16777216.0f;
}

glm::vec3 ParticleField::random_direction(const glm::vec3& axis, float spread) {
    glm::vec3 d;
    do {
        d = {random11(), random11(), random11()};
    } while (glm::dot(d, d) > 1.0f || glm::dot(d, d) < 1e-4f);
    d = glm::normalize(d);
    const float len = glm::length(axis);
    if (len < 1e-5f) return d;
    const glm::vec3 a = axis / len;
    if (glm::dot(d, a) < 0.0f) d = -d;
    // Lean the direction towards the axis: spread 1 keeps the half sphere, 0 the axis itself.
    return glm::normalize(a + (d - a * glm::dot(d, a)) * (spread * 2.0f) + d * spread);
}

namespace bursts {

void muzzle(ParticleField& field, const glm::vec3& at, const glm::vec3& forward, double now) {
    const glm::vec3 f = glm::length(forward) > 1e-5f ? glm::normalize(forward) : glm::vec3(0, 0, 1);
    // A hot core, a flame out along the barrel and four short spikes across it: a star.
    Particle core;
    core.position = at + f * 0.05f;
    core.born = now;
    core.life = 0.045f;
    core.size_from = 0.24f;
    core.size_to = 0.1f;
    core.color_from = {1.0f, 0.93f, 0.65f, 1.0f};
    core.color_to = {1.0f, 0.6f, 0.2f, 0.0f};
    field.emit(core);
    Particle flame;
    flame.look = ParticleLook::Streak;
    flame.position = at + f * 0.3f;
    flame.born = now;
    flame.life = 0.04f;
    flame.velocity = f * 6.0f;
    flame.stretch = 0.045f;
    flame.size_from = 0.12f;
    flame.size_to = 0.05f;
    flame.color_from = {1.0f, 0.85f, 0.45f, 1.0f};
    flame.color_to = {1.0f, 0.5f, 0.15f, 0.0f};
    field.emit(flame);
    const glm::vec3 side = glm::normalize(
        glm::cross(f, std::abs(f.y) > 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0)));
    const glm::vec3 other = glm::cross(f, side);
    const float turn = field.random01() * 1.5708f;
    for (int i = 0; i < 4; ++i) {
        const float angle = turn + static_cast<float>(i) * 1.5708f;
        Particle spike;
        spike.look = ParticleLook::Streak;
        spike.born = now;
        spike.life = 0.035f + 0.01f * field.random01();
        const glm::vec3 out = side * std::cos(angle) + other * std::sin(angle) + f * 0.35f;
        spike.velocity = glm::normalize(out) * 3.0f;
        spike.position = at + f * 0.05f + spike.velocity * 0.035f;
        spike.stretch = 0.035f;
        spike.size_from = 0.05f;
        spike.size_to = 0.02f;
        spike.color_from = {1.0f, 0.9f, 0.55f, 1.0f};
        spike.color_to = {1.0f, 0.5f, 0.15f, 0.0f};
        field.emit(spike);
    }
}

void impact(ParticleField& field, const glm::vec3& at, const glm::vec3& normal,
            engine::ui::Color surface, bool sparks, double now) {
    const glm::vec3 n = glm::length(normal) > 1e-5f ? glm::normalize(normal) : glm::vec3(0, 1, 0);
    if (sparks) {
        for (int i = 0; i < 6; ++i) {
            Particle s;
            s.look = ParticleLook::Streak;
            s.position = at + n * 0.02f;
            s.born = now;
            s.life = 0.18f + 0.12f * field.random01();
            s.velocity = field.random_direction(n, 0.8f) * (3.0f + 3.0f * field.random01());
            s.drag = 2.0f;
            s.gravity = 9.0f;
            s.stretch = 0.025f;
            s.size_from = 0.035f;
            s.size_to = 0.015f;
            s.color_from = {1.0f, 0.9f, 0.5f, 1.0f};
            s.color_to = {1.0f, 0.4f, 0.1f, 0.0f};
            field.emit(s);
        }
    }
    // Dust of the surface, a little lighter than it, thrown off the face and settling (none off
    // a surface given no colour).
    if (surface.a <= 0.0f) return;
    const engine::ui::Color tone{std::min(1.0f, surface.r * 0.8f + 0.2f),
                                 std::min(1.0f, surface.g * 0.8f + 0.2f),
                                 std::min(1.0f, surface.b * 0.8f + 0.2f), 0.75f};
    for (int i = 0; i < 4; ++i) {
        Particle d;
        d.position = at + n * 0.05f;
        d.born = now;
        d.life = 0.45f + 0.25f * field.random01();
        d.velocity = field.random_direction(n, 0.6f) * (0.6f + 0.8f * field.random01());
        d.drag = 3.0f;
        d.gravity = -0.2f;
        d.size_from = 0.08f + 0.04f * field.random01();
        d.size_to = 0.35f;
        d.color_from = tone;
        d.color_to = {tone.r, tone.g, tone.b, 0.0f};
        d.glow = 0.0f;
        field.emit(d);
    }
}

void hurt(ParticleField& field, const glm::vec3& at, const glm::vec3& away, double now) {
    for (int i = 0; i < 7; ++i) {
        Particle p;
        p.position = at;
        p.born = now;
        p.life = 0.22f + 0.1f * field.random01();
        p.velocity = field.random_direction(away, 0.7f) * (1.0f + 1.6f * field.random01());
        p.drag = 4.0f;
        p.gravity = 4.0f;
        p.size_from = 0.07f + 0.05f * field.random01();
        p.size_to = 0.02f;
        p.color_from = {0.75f, 0.05f, 0.04f, 0.95f};
        p.color_to = {0.45f, 0.02f, 0.02f, 0.0f};
        p.glow = 0.0f;
        field.emit(p);
    }
}

void blast(ParticleField& field, const glm::vec3& at, double now) {
    const glm::vec3 up{0, 1, 0};
    Particle flash;
    flash.position = at + up * 0.4f;
    flash.born = now;
    flash.life = 0.12f;
    flash.size_from = 2.5f;
    flash.size_to = 4.5f;
    flash.color_from = {1.0f, 0.97f, 0.85f, 1.0f};
    flash.color_to = {1.0f, 0.8f, 0.4f, 0.0f};
    field.emit(flash);
    // The ball of fire: puffs that swell and darken from yellow to a deep orange.
    for (int i = 0; i < 16; ++i) {
        Particle f;
        f.position = at + up * 0.3f;
        f.born = now;
        f.life = 0.35f + 0.2f * field.random01();
        f.velocity = field.random_direction(up, 0.9f) * (2.5f + 2.5f * field.random01());
        f.drag = 4.0f;
        f.gravity = -1.5f;
        f.size_from = 0.8f + 0.4f * field.random01();
        f.size_to = 2.0f;
        f.color_from = {1.0f, 0.72f, 0.28f, 0.9f};
        f.color_to = {0.75f, 0.18f, 0.02f, 0.0f};
        field.emit(f);
    }
    // Smoke that rises and thins over about 1.5 s.
    for (int i = 0; i < 18; ++i) {
        Particle s;
        s.position = at + up * 0.3f + glm::vec3(field.random11(), 0, field.random11()) * 0.6f;
        s.born = now + 0.08 * field.random01();
        s.life = 1.3f + 0.4f * field.random01();
        s.velocity = field.random_direction(up, 0.8f) * (1.5f + 1.5f * field.random01());
        s.drag = 1.8f;
        s.gravity = -0.6f;
        s.size_from = 0.7f;
        s.size_to = 2.6f + field.random01();
        const float grey = 0.18f + 0.12f * field.random01();
        s.color_from = {grey, grey * 0.95f, grey * 0.9f, 0.95f};
        s.color_to = {grey + 0.25f, grey + 0.24f, grey + 0.22f, 0.0f};
        s.glow = 0.0f;
        field.emit(s);
    }
    // Debris: dark bits thrown up that fall back.
    for (int i = 0; i < 14; ++i) {
        Particle d;
        d.look = ParticleLook::Streak;
        d.position = at + up * 0.2f;
        d.born = now;
        d.life = 0.8f + 0.5f * field.random01();
        d.velocity = field.random_direction(up, 0.7f) * (5.0f + 5.0f * field.random01());
        d.drag = 0.6f;
        d.gravity = 9.8f;
        d.stretch = 0.02f;
        d.size_from = 0.07f;
        d.size_to = 0.05f;
        d.color_from = {0.2f, 0.17f, 0.14f, 1.0f};
        d.color_to = {0.25f, 0.2f, 0.15f, 0.0f};
        d.glow = 0.0f;
        field.emit(d);
    }
    // Embers on the way out.
    for (int i = 0; i < 10; ++i) {
        Particle e;
        e.look = ParticleLook::Streak;
        e.position = at + up * 0.3f;
        e.born = now;
        e.life = 0.4f + 0.3f * field.random01();
        e.velocity = field.random_direction(up, 1.0f) * (7.0f + 5.0f * field.random01());
        e.drag = 2.5f;
        e.gravity = 6.0f;
        e.stretch = 0.03f;
        e.size_from = 0.06f;
        e.size_to = 0.02f;
        e.color_from = {1.0f, 0.8f, 0.35f, 1.0f};
        e.color_to = {1.0f, 0.35f, 0.05f, 0.0f};
        field.emit(e);
    }
}

void coin(ParticleField& field, const glm::vec3& at, double now) {
    for (int i = 0; i < 10; ++i) {
        Particle g;
        g.look = i % 2 == 0 ? ParticleLook::Streak : ParticleLook::Soft;
        g.position = at;
        g.born = now;
        g.life = 0.35f + 0.2f * field.random01();
        g.velocity = field.random_direction({0, 1, 0}, 0.8f) * (2.0f + 1.5f * field.random01());
        g.drag = 3.0f;
        g.gravity = 2.0f;
        g.stretch = 0.04f;
        g.size_from = 0.09f;
        g.size_to = 0.02f;
        g.color_from = {1.0f, 0.9f, 0.35f, 1.0f};
        g.color_to = {1.0f, 0.7f, 0.1f, 0.0f};
        field.emit(g);
    }
}

void dust(ParticleField& field, const glm::vec3& at, double now) {
    for (int i = 0; i < 8; ++i) {
        Particle d;
        const glm::vec3 out{field.random11(), 0.0f, field.random11()};
        d.position = at + out * 0.3f + glm::vec3(0, 0.1f, 0);
        d.born = now + 0.3;  // as the body comes down
        d.life = 0.8f + 0.3f * field.random01();
        d.velocity = out * 1.2f + glm::vec3(0, 0.3f, 0);
        d.drag = 2.0f;
        d.gravity = -0.1f;
        d.size_from = 0.25f;
        d.size_to = 0.8f;
        d.color_from = {0.62f, 0.57f, 0.5f, 0.45f};
        d.color_to = {0.7f, 0.66f, 0.6f, 0.0f};
        d.glow = 0.0f;
        field.emit(d);
    }
}

void tracer(ParticleField& field, const glm::vec3& from, const glm::vec3& to, float width,
            float seconds, double now) {
    Particle t;
    t.look = ParticleLook::Beam;
    t.position = from;
    t.end = to;
    t.born = now;
    t.life = seconds;
    t.size_from = width;
    t.size_to = width * 0.6f;
    t.color_from = {1.0f, 0.88f, 0.55f, 0.9f};
    t.color_to = {1.0f, 0.7f, 0.35f, 0.0f};
    field.emit(t);
}

}  // namespace bursts

void ParticleBurst::on_enable() {
    ParticleField& field = ParticleField::shared();
    const GameObject& o = game_object();
    const glm::vec3 at = o.position();
    const glm::vec3 along = glm::vec3(o.world_matrix()[2]);
    const double now = o.engine().time().time;
    switch (kind) {
        case Kind::Muzzle:
            bursts::muzzle(field, at, along, now);
            break;
        case Kind::Sparks:
            bursts::impact(field, at, along, engine::ui::kClear, true, now);
            break;
        case Kind::Hurt:
            bursts::hurt(field, at, along, now);
            break;
        case Kind::Blast:
            bursts::blast(field, at, now);
            break;
        case Kind::Coin:
            bursts::coin(field, at, now);
            break;
        case Kind::Dust:
            bursts::dust(field, at, now);
            break;
    }
}

}  // namespace engine::render
