#include "gameplay/hit_feedback.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/trigonometric.hpp>

#include "foundation/main_player_reference.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/gun_effects.h"
#include "platform/combat/hero_controls.h"
#include "platform/combat/third_person_camera.h"
#include "platform/engine/engine.h"
#include "platform/physics/physics_world.h"
#include "platform/render/particles.h"
#include "platform/render/shape.h"
#include "platform/ui/ui_rect.h"

namespace kivra {

namespace {

// Looked up afresh on each call, so callers must handle null when the scene has no player
// reference.
engine::GameObject* hero() {
    auto* reference = engine::Engine::get().find_object_of_type<MainPlayerReference>();
    return reference != nullptr ? reference->GetPlayerGameObject() : nullptr;
}

// Degrees in -180..180.
float wrapped(float degrees) {
    // fmod keeps the sign of its first argument, hence the correction below: -190 gives -10, then
    // 350, and returns 170. An input of exactly 180 comes back as -180.
    float d = std::fmod(degrees + 180.0f, 360.0f);
    if (d < 0.0f) d += 360.0f;
    return d - 180.0f;
}

// Lays a tracer copy from `from` to `to`: its middle between them, its z along the way, its
// depth the distance.
void lay_along(engine::GameObject& copy, const glm::vec3& from, const glm::vec3& to) {
    const glm::vec3 way = to - from;
    const float length = glm::length(way);
    copy.set_position((from + to) * 0.5f);
    // A zero-length way has no direction to normalise, so a shot that ends where it began leaves
    // the copy's rotation alone.
    if (length > 1e-4f) {
        const glm::vec3 dir = way / length;
        // The up vector must not be parallel to the direction, or the look rotation is undefined;
        // nearly vertical shots use the x axis instead.
        const glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
        copy.transform().local_rotation = glm::quatLookAtLH(dir, up);
    }
    copy.transform().local_scale = {1.0f, 1.0f, std::max(length, 0.01f)};
}

// Where a shot's tracer starts: a little ahead of the shooter's drawn muzzle when its gun has
// one, else a little ahead of where the shot left.
glm::vec3 tracer_start(const engine::combat::ShotNotice& shot) {
    glm::vec3 from = shot.from;
    if (const engine::GameObject* shooter = shot.shooter.get()) {
        const auto* motor = shooter->get_component<engine::combat::CharacterMotor>();
        const int current = motor != nullptr ? motor->currentWeapon : 0;
        if (current >= 1 && current <= static_cast<int>(motor->weapons.size())) {
            const engine::GameObject* gun =
                motor->weapons[static_cast<std::size_t>(current - 1)].object.get();
            const auto* effects =
                gun != nullptr ? gun->get_component<engine::combat::GunEffects>() : nullptr;
            const engine::GameObject* drawn = effects != nullptr ? effects->muzzle.get() : nullptr;
            if (drawn != nullptr && drawn->active_in_hierarchy())
                from = glm::vec3(drawn->world_matrix() * glm::vec4(effects->muzzleOffset, 1.0f));
        }
    }
    const glm::vec3 way = shot.point - from;
    const float length = glm::length(way);
    const float ahead = from == shot.from ? 0.8f : 0.3f;
    return length > ahead * 2.0f ? from + way * (ahead / length) : from;
}

// The colour of what a shot struck (its own shape, or its first drawn child's), for its dust.
engine::ui::Color surface_color(const engine::GameObject& struck, bool& hard) {
    const auto* shape = struck.get_component<engine::render::Shape>();
    if (shape == nullptr) {
        for (auto* s : struck.get_components_in_children<engine::render::Shape>(false)) {
            shape = s;
            break;
        }
    }
    if (shape == nullptr) {
        hard = true;
        return {0.6f, 0.6f, 0.6f, 1.0f};
    }
    // Wood gives splinters of dust; stone, tiles and plain hard things sparks too.
    hard = shape->surface != engine::render::Surface::Planks;
    return shape->color;
}

}  // namespace

const char* marker_name(HitFeedback::Marker marker) {
    switch (marker) {
        case HitFeedback::Marker::None:
            return "none";
        case HitFeedback::Marker::Hit:
            return "hit";
        case HitFeedback::Marker::Head:
            return "head";
        case HitFeedback::Marker::Kill:
            return "kill";
    }
    // Reached only by a value outside the enumerators.
    return "none";
}

HitFeedback* HitFeedback::current() {
    engine::Engine* e = engine::Engine::current();
    return e != nullptr ? e->find_object_of_type<HitFeedback>() : nullptr;
}

// With the countdowns at zero this makes the edges, arrow and marker transparent before the first
// update.
void HitFeedback::start() {
    show();
}

void HitFeedback::OnShot(const engine::combat::ShotNotice& shot) {
    if (engine::GameObject* t = tracer.get()) {
        if (engine::GameObject* copy =
                engine::combat::SpawnPooled(t, 24, shot.point, tracerSeconds)) {
            lay_along(*copy, shot.from, shot.point);
        }
    }
    engine::GameObject* struck = shot.target.get();
    const double now = engine().time().time;
    auto& particles = engine::render::ParticleField::shared();
    engine::render::bursts::tracer(particles, tracer_start(shot), shot.point, tracerWidth,
                                   tracerSeconds, now);
    if (struck != nullptr) {
        if (engine::GameObject* puff = impact.get())
            engine::combat::SpawnPooled(puff, 16, shot.point + shot.normal * 0.05f, impactSeconds);
        // A character's hit shows its own sparks and hurt; anything else throws up its dust.
        if (struck->get_component<engine::combat::CharacterHealth>() == nullptr) {
            bool hard = true;
            const engine::ui::Color tone = surface_color(*struck, hard);
            engine::render::bursts::impact(particles, shot.point, shot.normal, tone, hard, now);
        }
    }
    engine::GameObject* me = hero();
    if (me == nullptr || struck == nullptr) return;
    if (struck == me) {
        // The flash comes with the health drop; the arrow needs to know where from.
        const engine::GameObject* shooter = shot.shooter.get();
        hurt_from_ = shooter != nullptr ? shooter->position() : shot.from;
        has_hurt_from_ = true;
        arrowLeft = arrowSeconds;
        show();
        return;
    }
    if (shot.shooter.get() != me ||
        struck->get_component<engine::combat::CharacterHealth>() == nullptr)
        return;
    const Marker next = shot.killed ? Marker::Kill : shot.head ? Marker::Head : Marker::Hit;
    // A kill outranks a head hit, which outranks a hit, while the marker shows (a shotgun's
    // pellets land together).
    if (markerLeft <= 0.0f || next > marker) {
        marker = next;
        const engine::audio::AudioClip& clip = next == Marker::Kill   ? killClip
                                               : next == Marker::Head ? headClip
                                                                      : hitClip;
        if (!clip.empty()) engine::audio::PlayInterfaceClip(clip);
    }
    markerLeft = markerSeconds;
    show();
}

void HitFeedback::update() {
    const float dt = static_cast<float>(engine().time().delta);
    flashLeft = std::max(0.0f, flashLeft - dt);
    arrowLeft = std::max(0.0f, arrowLeft - dt);
    markerLeft = std::max(0.0f, markerLeft - dt);
    if (engine::GameObject* me = hero()) {
        if (const auto* health = me->get_component<engine::combat::CharacterHealth>()) {
            // The negative starting value means the first reading is only recorded, not taken as a
            // drop. The small margin ignores rounding. Setting the flash after the countdown above
            // lets it start at full strength.
            if (last_health_ >= 0.0f && health->currentHealth < last_health_ - 1e-3f)
                flashLeft = flashSeconds;
            last_health_ = health->currentHealth;
        }
    }
    show();
}

void HitFeedback::show() {
    const float flash = flashSeconds > 0.0f ? flashLeft / flashSeconds : 0.0f;
    for (const auto& edge : edgeFlash) {
        if (engine::ui::Image* image = edge.get()) image->color.a = flashAlpha * flash;
    }
    if (engine::ui::Glyph* arrow = hurtArrow.get()) {
        const float fade = arrowSeconds > 0.0f ? arrowLeft / arrowSeconds : 0.0f;
        arrow->color.a = has_hurt_from_ ? std::clamp(fade * 1.5f, 0.0f, 1.0f) : 0.0f;
        const auto* camera = engine().find_object_of_type<engine::combat::ThirdPersonCamera>();
        engine::GameObject* me = hero();
        if (camera != nullptr && me != nullptr && has_hurt_from_) {
            const glm::vec3 to = hurt_from_ - me->position();
            const float bearing = glm::degrees(std::atan2(to.x, to.z));
            arrow->angle = wrapped(bearing - camera->yaw);
        }
        if (auto* rect = arrow->game_object().get_component<engine::ui::UiRect>()) {
            const float a = glm::radians(arrow->angle);
            const glm::vec2 centre{std::sin(a) * arrowRadius, -std::cos(a) * arrowRadius};
            const glm::vec2 half = (rect->offset_max - rect->offset_min) * 0.5f;
            // The ring it sits on goes round the screen's centre.
            if (half.x > 0.0f) arrow->ring = arrowRadius / half.x;
            rect->offset_min = centre - half;
            rect->offset_max = centre + half;
        }
    }
    if (engine::ui::Glyph* glyph = hitMarker.get()) {
        const float fade = markerSeconds > 0.0f ? markerLeft / markerSeconds : 0.0f;
        glyph->color = marker == Marker::Kill   ? engine::ui::Color{1.0f, 0.25f, 0.2f, 1}
                       : marker == Marker::Head ? engine::ui::Color{1.0f, 0.85f, 0.2f, 1}
                                                : engine::ui::Color{1, 1, 1, 1};
        glyph->color.a = std::clamp(fade * 1.5f, 0.0f, 1.0f);
        glyph->kind = marker == Marker::Kill ? engine::ui::Glyph::Kind::RingedCross
                                             : engine::ui::Glyph::Kind::Cross;
        glyph->game_object().transform().local_scale =
            glm::vec3(marker == Marker::Head || marker == Marker::Kill ? 1.35f : 1.0f);
    }
}

// Pooled copies are reused, so the age restarts here, and applying it at once keeps the previous
// run's faded end state from showing.
void GrowAndFade::on_enable() {
    age = 0.0f;
    apply();
}

void GrowAndFade::update() {
    age += static_cast<float>(engine().time().delta);
    apply();
}

void GrowAndFade::apply() {
    // A duration of zero or less goes straight to the end state instead of dividing by zero.
    const float t = seconds > 0.0f ? std::clamp(age / seconds, 0.0f, 1.0f) : 1.0f;
    game_object().transform().local_scale = fromScale + (toScale - fromScale) * t;
    for (auto* shape : game_object().get_components_in_children<engine::render::Shape>(true)) {
        // Read only while still negative, since the next line overwrites the shape's alpha;
        // reading it again after a fade would give zero.
        if (alpha_ < 0.0f) alpha_ = shape->color.a;
        shape->color.a = alpha_ * (1.0f - t);
    }
}

GrenadeBlast::GrenadeBlast() {
    handle_message<&GrenadeBlast::OnExplode>("OnExplode");
}

void GrenadeBlast::OnExplode() {
    const glm::vec3 at = game_object().position();
    if (engine::GameObject* f = flash.get()) {
        // A template without GrowAndFade has no duration to use, so nothing is spawned for it.
        if (const auto* fade = f->get_component<GrowAndFade>())
            engine::combat::SpawnPooled(f, 4, at, fade->seconds);
    }
    if (engine::GameObject* r = dustRing.get()) {
        // The ring takes only x and z from the burst and lies just above height 0, even when the
        // grenade bursts in the air.
        if (const auto* fade = r->get_component<GrowAndFade>())
            engine::combat::SpawnPooled(r, 4, {at.x, 0.05f, at.z}, fade->seconds);
    }
}

void ThrowArc::update() {
    const auto* controls = game_object().get_component<engine::combat::HeroControls>();
    const auto* motor = game_object().get_component<engine::combat::CharacterMotor>();
    shown = controls != nullptr && motor != nullptr && controls->input.grenadeAim &&
            motor->grenadeAmount > 0 && engine().time_scale() > 0.0;
    glm::vec3 at{0.0f};
    glm::vec3 velocity{0.0f};
    if (shown) motor->ThrowPath(at, velocity);
    // Only the size of gravity is taken; the formula below supplies the downward sign.
    const float g = std::abs(engine::physics::PhysicsWorld::of(engine()).gravity().y);
    bool landed = false;
    for (std::size_t i = 0; i < dots.size(); ++i) {
        engine::GameObject* dot = dots[i].get();
        if (dot == nullptr) continue;
        // Counting from i + 1 puts the first dot one step into the flight rather than at the hand.
        const float t = step * static_cast<float>(i + 1);
        const glm::vec3 p = at + velocity * t + glm::vec3(0.0f, -0.5f * g * t * t, 0.0f);
        // Once a point falls below height 0 this stays true, so the later dots go off too.
        landed = landed || p.y < 0.0f;
        const bool on = shown && !landed;
        if (dot->active_self() != on) dot->set_active(on);
        if (on) dot->set_position(p);
    }
}

}  // namespace kivra
