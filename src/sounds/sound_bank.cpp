/*
 * Synthesises the game's sound effects and its music loop as PCM. Each recipe function opens a
 * Buffer of fixed length in seconds at the requested rate, adds tones and noise bursts to it, and
 * converts the mix with to_pcm. The kRecipes table ties clip names to recipes: make_clip runs the
 * one that matches, make_sound_bank runs the whole table. Recipes share no state, so they can run
 * in any order. Their layers all end at or before the end of their buffer, so a longer layer needs
 * a longer buffer too.
 */
#include "sounds/sound_bank.h"

#include <cmath>

#include "sounds/clip_names.h"

namespace kivra::sounds {

namespace {

using engine::audio::Pcm;
using engine::audio::synth::Buffer;
using engine::audio::synth::Envelope;
using engine::audio::synth::Noise;
using engine::audio::synth::Tone;
using engine::audio::synth::Wave;

// A voice that starts at once and dies away with the time constant `decay`.
Envelope hit(float decay) {
    // Callers vary the middle value alone. Sounds that swell or hold, such as the minigun's start,
    // spell out their own Envelope instead.
    return {0.001f, decay, 0.01f};
}

// Start and length are in seconds. The pitch moves from `from_hz` to `to_hz` over the tone;
// passing the same value twice holds it steady, as the note() calls in coin do.
Tone tone(float start, float length, float from_hz, float to_hz, float amplitude, Wave wave,
          Envelope envelope) {
    return {start, length, from_hz, to_hz, amplitude, wave, envelope};
}

Noise noise(float start, float length, float amplitude, float from_hz, float to_hz,
            Envelope envelope, std::uint32_t seed) {
    // Each noise call in these recipes has a fixed seed that no other call uses, so layers differ
    // from one another yet repeat exactly. Give a new layer an unused seed.
    return {start, length, amplitude, from_hz, to_hz, envelope, seed};
}

// The frequency of a note, `semitones` from A4.
float note(int semitones) {
    // Twelve semitones double the frequency: note(12) is 880 Hz, note(-12) is 220 Hz, and note(3)
    // is about 523 Hz, the C above A4.
    return 440.0f * std::pow(2.0f, static_cast<float>(semitones) / 12.0f);
}

Pcm pistol(int rate) {
    Buffer b(rate, 0.3f);
    // Three layers start together: a noise burst sweeping down for the crack, a falling sine for
    // the body, and a 20 ms square blip that sharpens the onset.
    b.add(noise(0, 0.3f, 0.9f, 7000, 700, hit(0.035f), 11));
    b.add(tone(0, 0.25f, 190, 55, 0.8f, Wave::Sine, hit(0.05f)));
    b.add(tone(0, 0.02f, 1400, 900, 0.25f, Wave::Square, hit(0.006f)));
    return b.to_pcm(0.9f);
}

Pcm rifle(int rate) {
    Buffer b(rate, 0.22f);
    b.add(noise(0, 0.22f, 1.0f, 9000, 1500, hit(0.022f), 12));
    b.add(tone(0, 0.18f, 280, 90, 0.6f, Wave::Saw, hit(0.03f)));
    return b.to_pcm(0.85f);
}

Pcm shotgun(int rate) {
    Buffer b(rate, 0.6f);
    b.add(noise(0, 0.6f, 1.0f, 4500, 250, hit(0.12f), 13));
    b.add(tone(0, 0.45f, 120, 38, 0.9f, Wave::Sine, hit(0.14f)));
    // The quieter second burst starts 10 ms late and has a longer decay than the first (0.2
    // against 0.12), so it carries the tail.
    b.add(noise(0.01f, 0.4f, 0.4f, 1200, 150, hit(0.2f), 14));
    return b.to_pcm(0.95f);
}

Pcm gatling(int rate) {
    // The shortest of the four shots, at 0.12 s against 0.22 s for the rifle and 0.6 s for the
    // shotgun.
    Buffer b(rate, 0.12f);
    b.add(noise(0, 0.12f, 0.9f, 7500, 2200, hit(0.018f), 15));
    b.add(tone(0, 0.1f, 420, 180, 0.45f, Wave::Square, hit(0.02f)));
    return b.to_pcm(0.75f);
}

Pcm minigun_start(int rate) {
    Buffer b(rate, 0.8f);
    // Comes up over 0.3 s, where hit() takes 1 ms, so the spin-up swells while its pitch climbs.
    const Envelope rise{0.3f, 0.0f, 0.08f};
    b.add(tone(0, 0.8f, 55, 420, 0.5f, Wave::Saw, rise));
    b.add(tone(0, 0.8f, 28, 210, 0.4f, Wave::Square, rise));
    b.add(noise(0, 0.8f, 0.25f, 300, 3000, rise, 16));
    return b.to_pcm(0.6f);
}

Pcm minigun_end(int rate) {
    Buffer b(rate, 0.9f);
    // The layers begin at 420, 210 and 3000 Hz, where those of minigun_start end, so the run-down
    // picks up at the pitch the spin-up reached. Change the two recipes together.
    b.add(tone(0, 0.9f, 420, 45, 0.5f, Wave::Saw, hit(0.35f)));
    b.add(tone(0, 0.9f, 210, 22, 0.4f, Wave::Square, hit(0.3f)));
    b.add(noise(0, 0.9f, 0.25f, 3000, 200, hit(0.25f), 17));
    return b.to_pcm(0.6f);
}

Pcm coin(int rate) {
    Buffer b(rate, 0.4f);
    b.add(tone(0, 0.08f, note(14), note(14), 0.5f, Wave::Square, {0.002f, 0.0f, 0.01f}));
    // Starts at 0.08 s, just as the first note stops: a step from about 988 Hz to about 1319 Hz,
    // five semitones up.
    b.add(tone(0.08f, 0.32f, note(19), note(19), 0.5f, Wave::Square, hit(0.1f)));
    return b.to_pcm(0.55f);
}

Pcm ammo(int rate) {
    Buffer b(rate, 0.32f);
    b.add(noise(0, 0.04f, 0.8f, 0, 0, hit(0.01f), 18));
    b.add(tone(0, 0.06f, 1600, 1200, 0.3f, Wave::Square, hit(0.015f)));
    // The second of two clicks, 0.13 s after the first. Its tone is lower and decays more slowly,
    // so the pair ends on the heavier one.
    b.add(noise(0.13f, 0.05f, 0.9f, 0, 0, hit(0.012f), 19));
    b.add(tone(0.13f, 0.19f, 900, 700, 0.4f, Wave::Triangle, hit(0.05f)));
    return b.to_pcm(0.6f);
}

Pcm weapon(int rate) {
    Buffer b(rate, 0.55f);
    b.add(tone(0, 0.2f, 200, 800, 0.4f, Wave::Saw, {0.01f, 0.0f, 0.03f}));
    // The saw glide ends at 0.2 s, and the click and both notes start there. Move the glide's
    // length and these three starts together.
    b.add(noise(0.2f, 0.05f, 0.7f, 0, 0, hit(0.012f), 20));
    b.add(tone(0.2f, 0.35f, note(12), note(12), 0.5f, Wave::Triangle, hit(0.12f)));
    b.add(tone(0.2f, 0.35f, note(19), note(19), 0.3f, Wave::Triangle, hit(0.1f)));
    return b.to_pcm(0.65f);
}

Pcm health(int rate) {
    Buffer b(rate, 0.65f);
    const int steps[] = {3, 7, 10, 15};  // C, E, G, C
    for (int i = 0; i < 4; ++i) {
        const float at = 0.09f * static_cast<float>(i);
        // Each note lasts to the end of the clip, so the arpeggio builds into a chord. The last
        // one, i = 3, starts at 0.27 s and gets the remaining 0.38 s.
        b.add(tone(at, 0.65f - at, note(steps[i]), note(steps[i]), 0.4f, Wave::Sine, hit(0.15f)));
    }
    return b.to_pcm(0.6f);
}

Pcm hurt(int rate) {
    Buffer b(rate, 0.3f);
    b.add(tone(0, 0.3f, 330, 140, 0.6f, Wave::Square, hit(0.09f)));
    b.add(noise(0, 0.15f, 0.5f, 1500, 500, hit(0.04f), 21));
    return b.to_pcm(0.7f);
}

// Lower and rougher than an enemy's, with a thump: the hero's own hurt.
Pcm hero_hurt(int rate) {
    Buffer b(rate, 0.35f);
    b.add(tone(0, 0.35f, 170, 70, 0.7f, Wave::Saw, hit(0.1f)));
    b.add(tone(0, 0.2f, 90, 50, 0.8f, Wave::Sine, hit(0.07f)));
    b.add(noise(0, 0.12f, 0.35f, 900, 300, hit(0.03f), 26));
    return b.to_pcm(0.75f);
}

// A short bright tick: the hero's shot struck a body.
Pcm hit_marker(int rate) {
    Buffer b(rate, 0.08f);
    b.add(tone(0, 0.08f, 2600, 2400, 0.5f, Wave::Triangle, hit(0.012f)));
    b.add(noise(0, 0.03f, 0.25f, 6000, 4000, hit(0.006f), 27));
    return b.to_pcm(0.5f);
}

// Two quick high notes: a head hit.
Pcm head_hit(int rate) {
    Buffer b(rate, 0.16f);
    b.add(tone(0, 0.07f, note(27), note(27), 0.5f, Wave::Triangle, hit(0.02f)));
    b.add(tone(0.06f, 0.1f, note(34), note(34), 0.5f, Wave::Triangle, hit(0.03f)));
    return b.to_pcm(0.5f);
}

// A falling chime with a low knock under it: the shot that killed.
Pcm kill_confirm(int rate) {
    Buffer b(rate, 0.4f);
    b.add(tone(0, 0.4f, note(24), note(19), 0.5f, Wave::Sine, hit(0.12f)));
    b.add(tone(0, 0.15f, 140, 80, 0.6f, Wave::Sine, hit(0.05f)));
    return b.to_pcm(0.55f);
}

Pcm death(int rate) {
    Buffer b(rate, 1.0f);
    b.add(tone(0, 1.0f, 300, 45, 0.6f, Wave::Saw, hit(0.4f)));
    b.add(tone(0, 0.8f, 150, 30, 0.4f, Wave::Square, hit(0.3f)));
    b.add(noise(0, 0.7f, 0.5f, 900, 100, hit(0.25f), 22));
    return b.to_pcm(0.75f);
}

Pcm grenade_throw(int rate) {
    Buffer b(rate, 0.4f);
    // Sweeps upward with a slow 0.15 s rise, unlike the falling bursts of the shots, which gives a
    // whoosh rather than a bang.
    b.add(noise(0, 0.4f, 0.8f, 400, 3500, {0.15f, 0.12f, 0.05f}, 23));
    b.add(tone(0, 0.03f, 700, 500, 0.3f, Wave::Triangle, hit(0.01f)));  // the pin
    return b.to_pcm(0.55f);
}

Pcm explosion(int rate) {
    Buffer b(rate, 1.8f);
    b.add(noise(0, 1.8f, 1.0f, 3500, 120, hit(0.35f), 24));
    b.add(tone(0, 1.2f, 75, 28, 0.9f, Wave::Sine, hit(0.45f)));
    // A low rumble under the blast: it rises more slowly and has twice the decay of the first
    // burst (0.7 against 0.35), so it is what remains at the end.
    b.add(noise(0.02f, 1.7f, 0.6f, 400, 80, {0.05f, 0.7f, 0.2f}, 25));
    return b.to_pcm(0.95f);
}

Pcm ui_click(int rate) {
    Buffer b(rate, 0.06f);
    b.add(tone(0, 0.06f, 1800, 1500, 0.4f, Wave::Square, hit(0.008f)));
    b.add(tone(0, 0.06f, 900, 900, 0.5f, Wave::Sine, hit(0.015f)));
    return b.to_pcm(0.45f);
}

Pcm health_bar_full(int rate) {
    Buffer b(rate, 0.5f);
    b.add(tone(0, 0.5f, note(7), note(7), 0.5f, Wave::Triangle, hit(0.12f)));
    b.add(tone(0.1f, 0.4f, note(14), note(14), 0.5f, Wave::Triangle, hit(0.14f)));
    return b.to_pcm(0.5f);
}

// Eight seconds at 120 beats a minute: one bar of drums tiled under four bars of bass and
// arpeggio (A minor, F, C, G).
Pcm music(int rate) {
    constexpr float kBeat = 0.5f;
    constexpr float kBar = 4 * kBeat;
    Buffer drums(rate, kBar);
    for (int beat = 0; beat < 4; ++beat) {
        const float at = kBeat * static_cast<float>(beat);
        // Beats 0 and 2 get the low drum, beats 1 and 3 the noise hit; the short tick below falls
        // a quarter of a second after each beat.
        if (beat % 2 == 0) drums.add(tone(at, 0.3f, 120, 45, 0.7f, Wave::Sine, hit(0.08f)));
        if (beat % 2 == 1) drums.add(noise(at, 0.2f, 0.35f, 2500, 800, hit(0.06f), 30 + beat));
        drums.add(noise(at + kBeat / 2, 0.06f, 0.15f, 0, 0, hit(0.015f), 40 + beat));
    }
    // Tiling comes before the bass and arpeggio are added, because the drums repeat each bar while
    // the harmony changes. Four bars of 2 s give the 8 s loop.
    Buffer loop = drums.tiled(4);
    const int roots[] = {-12, -16, -9, -14};  // A3, F3, C4, G3
    // Semitones above the bar's root. The first row has a third of 3 semitones, which makes it
    // minor; the others have 4 and are major.
    const int chords[4][3] = {{0, 3, 7}, {0, 4, 7}, {0, 4, 7}, {0, 4, 7}};
    for (int bar = 0; bar < 4; ++bar) {
        const float start = kBar * static_cast<float>(bar);
        const int root = roots[bar];
        for (int beat = 0; beat < 4; ++beat) {
            const float at = start + kBeat * static_cast<float>(beat);
            // The bass plays an octave below the root, so bar 0 is note(-24), 110 Hz. Each note
            // fills 0.45 s of its 0.5 s beat, leaving a gap before the next.
            loop.add(tone(at, kBeat * 0.9f, note(root - 12), note(root - 12), 0.45f, Wave::Triangle,
                          {0.005f, 0.3f, 0.05f}));
        }
        for (int step = 0; step < 8; ++step) {
            const float at = start + kBeat / 2 * static_cast<float>(step);
            // Eight steps cycle through three chord notes as 0 1 2 0 1 2 0 1 and start over with
            // each bar. In bar 0 the pitches are note(0), note(3) and note(7). The last step ends
            // at 7.95 s, so no note is cut where the loop joins.
            const int pitch = root + 12 + chords[bar][step % 3];
            loop.add(tone(at, kBeat / 2 * 0.8f, note(pitch), note(pitch), 0.12f, Wave::Square,
                          hit(0.08f)));
        }
    }
    return loop.to_pcm(0.5f);
}

using Recipe = Pcm (*)(int);
struct Entry {
    std::string_view name;
    Recipe make;
};

// A clip name without a row here gets an empty clip from make_clip and is absent from the bank.
// The rows' order is also the bank's order.
constexpr Entry kRecipes[] = {
    {clips::kShotPistol, pistol},
    {clips::kShotRifle, rifle},
    {clips::kShotShotgun, shotgun},
    {clips::kShotGatling, gatling},
    {clips::kMinigunStart, minigun_start},
    {clips::kMinigunEnd, minigun_end},
    {clips::kPickupCoin, coin},
    {clips::kPickupAmmo, ammo},
    {clips::kPickupWeapon, weapon},
    {clips::kPickupHealth, health},
    {clips::kHurt, hurt},
    {clips::kHeroHurt, hero_hurt},
    {clips::kHitMarker, hit_marker},
    {clips::kHeadHit, head_hit},
    {clips::kKillConfirm, kill_confirm},
    {clips::kDeath, death},
    {clips::kGrenadeThrow, grenade_throw},
    {clips::kGrenadeExplosion, explosion},
    {clips::kUiClick, ui_click},
    {clips::kHealthBarFull, health_bar_full},
    {clips::kMusicLoop, music},
};

}  // namespace

// Synthesises the clip anew on each call. An unknown name is no error: the result has the
// requested rate and no samples.
Pcm make_clip(std::string_view name, int sample_rate) {
    for (const Entry& e : kRecipes) {
        if (e.name == name) return e.make(sample_rate);
    }
    return Pcm{sample_rate, {}};
}

// Renders the entire table at once, music included, and copies the names into strings that the
// bank owns.
std::vector<std::pair<std::string, Pcm>> make_sound_bank(int sample_rate) {
    std::vector<std::pair<std::string, Pcm>> bank;
    bank.reserve(std::size(kRecipes));
    for (const Entry& e : kRecipes) bank.emplace_back(std::string(e.name), e.make(sample_rate));
    return bank;
}

}  // namespace kivra::sounds
