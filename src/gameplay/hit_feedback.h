#pragma once

#include <array>
#include <glm/vec3.hpp>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/combat/kit_hooks.h"
#include "platform/engine/object.h"
#include "platform/ui/glyph.h"
#include "platform/ui/image.h"

namespace kivra {

// What tells the player that shots land, in a level (one on the level's canvas):
// - the hero hurt: a red flash at the four edges of the screen, and an arrow on the side the
//   shot came from (a chevron on a ring around the crosshair, turning with the camera), both
//   fading out;
// - the hero's shot striking an enemy: a hit marker at the crosshair, another for a head hit and
//   one for a kill, each with its own sound;
// - every hitscan shot: a tracer from a little ahead of the drawn muzzle to where it ended
//   (particles: a thin line of constant width on screen), and where it struck something that is
//   not a character, sparks and dust of the surface; each also leaves a pooled copy of its
//   template (where the tracer lay, where the puff is), which goes back on its own.
// The combat kit tells it of each shot (CombatKitHooks::ShotLanded); the hero's health drop tells
// it of every hurt (a shot, a grenade, a script's `hurt`).
class HitFeedback : public engine::Component {
  public:
    enum class Marker { None, Hit, Head, Kill };

    std::array<engine::Ref<engine::ui::Image>, 4> edgeFlash;  // the four edges
    engine::Ref<engine::ui::Glyph> hurtArrow;
    engine::Ref<engine::ui::Glyph> hitMarker;
    engine::Ref<engine::GameObject> tracer;  // template: a thin box along its z
    engine::Ref<engine::GameObject> impact;  // template
    engine::audio::AudioClip hitClip;
    engine::audio::AudioClip headClip;
    engine::audio::AudioClip killClip;

    float flashSeconds = 0.45f;
    float flashAlpha = 0.5f;
    float arrowSeconds = 1.0f;
    float arrowRadius = 170.0f;  // canvas pixels from the screen's centre
    float markerSeconds = 0.3f;
    float tracerSeconds = 0.1f;
    float tracerWidth = 2.0f;  // pixels
    float impactSeconds = 0.35f;

    // ---- State ----
    float flashLeft = 0.0f;  // seconds of the edge flash still to show
    float arrowLeft = 0.0f;
    float markerLeft = 0.0f;
    Marker marker = Marker::None;  // the one showing, or the last one shown

    // The feedback of the active scene, or null.
    static HitFeedback* current();
    void OnShot(const engine::combat::ShotNotice& shot);

    void start() override;
    void update() override;

  private:
    void show();
    float last_health_ = -1.0f;
    glm::vec3 hurt_from_{0.0f};
    bool has_hurt_from_ = false;
};

const char* marker_name(HitFeedback::Marker marker);

// On an effect's template: each time a copy is switched on, it grows from `fromScale` to
// `toScale` (per axis) and its shapes fade from their colour's alpha to nothing over `seconds`
// of game time.
class GrowAndFade : public engine::Component {
  public:
    glm::vec3 fromScale{1.0f};
    glm::vec3 toScale{1.0f};
    float seconds = 0.3f;
    float age = 0.0f;

    void on_enable() override;
    void update() override;

  private:
    void apply();
    float alpha_ = -1.0f;  // the shapes' alpha as made, taken once
};

// On the hero: while a throw is aimed (HeroInput::grenadeAim) and a grenade is left, the dots
// show the lob the throw would take, from the hand to where it comes down to the ground.
class ThrowArc : public engine::Component {
  public:
    std::vector<engine::Ref<engine::GameObject>> dots;  // switched off while no throw is aimed
    float step = 0.08f;                                 // seconds of flight between two dots
    bool shown = false;

    void update() override;
};

// On the grenade's template: its explosion ("OnExplode") shows a flash and a ring of dust on the
// ground where it bursts, pooled copies of the two templates.
class GrenadeBlast : public engine::Component {
  public:
    engine::Ref<engine::GameObject> flash;
    engine::Ref<engine::GameObject> dustRing;

    GrenadeBlast();
    void OnExplode();
};

}  // namespace kivra
