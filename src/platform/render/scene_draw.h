#pragma once

// The 3D pass of the window (internal to the renderer): lit, coloured shapes from one view.

#include <array>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <string>
#include <vector>

#include "platform/render/gl.h"
#include "platform/render/shape.h"

namespace engine {
class Engine;
}

namespace engine::render {

struct View;

// Draws every visible shape of the loaded scenes: the opaque ones first, one instanced draw per
// mesh kind (and per handedness of the placement, so that mirrored shapes keep their outside),
// then the see-through ones far to near with blending and without depth writes.
class SceneRenderer {
  public:
    SceneRenderer() = default;
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Compiles the shader and makes the meshes; needs the OpenGL context current.
    bool init(std::string& error);
    // Draws into the current viewport (which the caller has cleared).
    void draw(const engine::Engine& engine, const View& view);

    // What the last frame cost: draw calls and shapes drawn.
    int draw_calls() const noexcept { return draw_calls_; }
    int shapes_drawn() const noexcept { return shapes_drawn_; }

  private:
    struct Instance {
        glm::mat4 model;  // the object's placement; with the shape's size for all but capsules
        glm::vec4 size;   // a capsule's size (its caps keep their roundness); 1 for the others
        glm::vec4 color;
    };
    struct Mesh {
        GLuint vao = 0;
        GLuint vertices = 0;
        GLuint indices = 0;
        GLsizei index_count = 0;
    };
    struct Transparent {
        float distance_sq;
        std::uint64_t order;
        int batch;  // kind * 2 + mirrored
        Instance instance;
    };
    static constexpr int kKinds = 4;
    static constexpr int kBatches = kKinds * 2;

    void make_mesh(Mesh& mesh, const std::vector<float>& vertices,
                   const std::vector<unsigned>& indices);
    void draw_batch(int batch, std::size_t first, std::size_t count);

    GLuint program_ = 0;
    GLint u_view_projection_ = -1;
    GLuint instance_buffer_ = 0;
    std::size_t instance_capacity_ = 0;  // in instances
    std::array<Mesh, kKinds> meshes_{};
    // Kept between frames so that a frame allocates nothing once the scene has been seen.
    std::array<std::vector<Instance>, kBatches> opaque_;
    std::vector<Transparent> transparent_;
    std::vector<Instance> stream_;
    int draw_calls_ = 0;
    int shapes_drawn_ = 0;
};

}  // namespace engine::render
