#pragma once

// The particles of the window's 3D view (internal to the renderer).

#include <array>
#include <string>
#include <vector>

#include "platform/render/gl.h"
#include "platform/render/particles.h"

namespace engine::render {

struct View;

// Draws the live particles of a ParticleField over the 3D view in one draw call: camera-facing
// quads (soft blobs, streaks along their motion, tracers of constant width on screen) built on
// the CPU in clip space, sorted far to near, from one soft round texture made at start-up. The
// colours are premultiplied, so that glowing particles (their light added) and covering ones
// (smoke, dust) blend in the same draw. The depth test keeps them behind what is nearer; they
// write no depth. Nothing within `kNearClip` metres of the eye is drawn, and soft particles
// fade out as they come that near, so that none fills the screen.
class ParticleRenderer {
  public:
    static constexpr float kNearClip = 1.0f;

    ParticleRenderer() = default;
    ~ParticleRenderer();
    ParticleRenderer(const ParticleRenderer&) = delete;
    ParticleRenderer& operator=(const ParticleRenderer&) = delete;

    bool init(std::string& error);
    // Into the view's viewport (set by the caller), `size` its width and height in pixels.
    void draw(ParticleField& field, const View& view, double now, std::array<int, 2> size);

    // Draws the program once into a single pixel at the bottom left of the bound frame buffer
    // (the caller clears it), so that a driver finishing it at its first draw does that before
    // play. Leaves the state as draw() does.
    void warm_up();
    // Draws that were the program's first, other than warm_up()'s: 0 once it has been warmed up.
    int cold_draws() const noexcept { return cold_draws_; }

    int draw_calls() const noexcept { return draw_calls_; }
    int particles_drawn() const noexcept { return drawn_; }

  private:
    struct Vertex {
        float clip[4];
        float uv[2];
        float color[4];
    };
    struct Sorted {
        float depth;
        std::size_t index;
    };
    // Uploads vertices_ and draws them in the particles' state.
    void submit();

    GLuint program_ = 0;
    GLuint texture_ = 0;
    GLuint vao_ = 0;
    GLuint buffer_ = 0;
    std::vector<LiveParticle> live_;
    std::vector<Sorted> order_;
    std::vector<Vertex> vertices_;
    int draw_calls_ = 0;
    int drawn_ = 0;
    bool used_ = false;  // drawn at least once (by warm_up() or a frame)
    int cold_draws_ = 0;
};

}  // namespace engine::render
