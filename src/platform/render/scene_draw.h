#pragma once

// The 3D pass of the window (internal to the renderer): lit, coloured shapes from one view.

#include <array>
#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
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

// Draws every visible shape of the loaded scenes, lit by the scene's Lighting (its sun casting
// shadows through a shadow map drawn first) and by up to four PointLights: the opaque ones first,
// near to far, one instanced draw per program, mesh kind and handedness of the placement (so that
// mirrored shapes keep their outside), then the see-through ones far to near with blending and
// without depth writes. Each surface's detail, the see-through-at-the-crosshair look and the
// point lights are programs of their own, so that a pixel runs only what it shows.
class SceneRenderer {
  public:
    SceneRenderer() = default;
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Compiles the shader and makes the meshes; needs the OpenGL context current.
    bool init(std::string& error);
    // A frame in two steps, so that the sun's shadow map can be drawn before the window's frame
    // is begun (a software renderer then does not break the frame in two). prepare() gathers
    // the shapes and draws the shadow map; it leaves the window's frame buffer bound, the
    // scissor test off and the viewport the caller's to set. draw_view() then draws the view
    // into `viewport` (x, y, width, height in the frame buffer), which the caller has set and
    // cleared. Neither reads GL state back: in a browser each read waits for the GPU.
    void prepare(const engine::Engine& engine, const View& view,
                 const std::array<GLint, 4>& viewport);
    void draw_view(const View& view);

    // Draws every program once in every pass it is used in (the shadow map's, the opaque
    // shapes', the see-through ones'), with each mesh either way round, into a single pixel at
    // the bottom left of the bound frame buffer, and gives the instance stream room for a
    // level's shapes: a driver that finishes its programs at their first draw (a browser's, a
    // software one) then does it here, before play, rather than in the frames of a fight. The
    // caller clears that pixel. Leaves the state as draw_view() does.
    void warm_up();
    // Draws in a pass, program or mesh not drawn before (by warm_up() or a frame), and stores
    // of the instance stream grown, other than warm_up()'s own: what frames made at first use.
    int cold_draws() const noexcept { return cold_draws_; }

    // What a frame of `view` may show: what lies inside the view's volume or the sun's shadow
    // map's. A sphere outside both draws nothing and casts no shadow that shows.
    struct Sight {
        std::array<glm::vec4, 6> view{};
        std::array<glm::vec4, 6> shadow{};
        bool may_show(const glm::vec3& center, float radius) const;
    };
    static Sight sight(const engine::Engine& engine, const View& view);

    // What the last frame cost: draw calls and shapes drawn.
    int draw_calls() const noexcept { return draw_calls_; }
    int shapes_drawn() const noexcept { return shapes_drawn_; }

  public:
    // The sun's shadow map: square, of this many texels a side.
    static constexpr int kShadowSize = 1024;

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
    // The programs' variants: one per surface (plain, tiles, courses, planks) and one for the
    // plain shapes drawn see-through at the crosshair.
    static constexpr int kVariants = 5;
    static constexpr int kClearVariant = 4;
    static constexpr int kKinds = 12;  // the meshes (see MeshIndex)
    // A batch: (variant * kKinds + kind) * 2 + mirrored.
    static constexpr int kBatches = kVariants * kKinds * 2;
    struct Transparent {
        float distance_sq;
        std::uint64_t order;
        int batch;
        Instance instance;
    };
    struct Opaque {
        float distance_sq;
        std::uint64_t order;
        Instance instance;
    };

    static constexpr int kMaxPointLights = 4;
    // The frame's light, from the scene's Lighting and PointLights, in linear colours.
    struct Light {
        glm::vec3 to_sun{0, 1, 0};
        glm::vec3 sun{0.0f};
        glm::vec3 sky{0.0f};
        glm::vec3 ground{0.0f};
        glm::vec3 fog_color{0.0f};
        glm::vec3 fog{0.0f};                     // start, end, most
        glm::mat4 shadow_view_projection{1.0f};  // to the shadow map's clip space
        glm::mat4 shadow_texture{1.0f};          // to its texture coordinates and depth
        glm::vec3 shadow_center{0.0f};
        float shadow_extent = 1.0f;
        std::array<glm::vec4, kMaxPointLights> point_position{};
        std::array<glm::vec4, kMaxPointLights> point_color{};
        int point_count = 0;
    };
    static Light scene_light(const engine::Engine& engine, const View& view);

    void make_mesh(Mesh& mesh, const std::vector<float>& vertices,
                   const std::vector<unsigned>& indices);
    // The passes a batch is drawn in, for the warm-up's record of what has been drawn.
    enum Pass { kShadowPass = 0, kOpaquePass = 1, kClearPass = 2 };
    void draw_batch(int batch, std::size_t first, std::size_t count, Pass pass, int program);
    // Leaves the GL state as the ui and the other drawers expect it: no texture, program or
    // vertex array bound, no culling or depth test.
    void leave_gl_state();
    // Grows the instance stream's store to hold `count` instances; counts it cold after warm_up().
    void fit_instances(std::size_t count);

    static constexpr int kUniforms = 14;
    struct Program {
        GLuint id = 0;
        std::array<GLint, kUniforms> uniforms{};
    };
    // Makes the program for a variant, with or without point lights.
    bool make_program(Program& program, int variant, bool points, std::string& error);
    // Uses the program and sets the frame's uniforms on it.
    void use(const Program& program, const Light& light, const View& view,
             const std::array<GLint, 4>& viewport) const;

    std::array<std::array<Program, 2>, kVariants> programs_{};  // [variant][with point lights]
    GLuint shadow_program_ = 0;
    // Two shadow maps: one drawn this frame while the other, drawn the frame before, is read.
    struct ShadowMap {
        GLuint texture = 0;
        GLuint framebuffer = 0;
        glm::vec3 to_sun{0.0f};
        glm::vec3 center{0.0f};
        glm::mat4 texture_matrix{1.0f};
        std::uint64_t frame = 0;  // the draw it was made in; 0: never
    };
    std::array<ShadowMap, 2> shadow_maps_{};
    // Between prepare() and draw_view().
    bool ready_ = false;
    Light light_;
    std::array<GLint, 4> viewport_{};
    std::array<std::size_t, kBatches> first_{};
    std::size_t transparent_first_ = 0;
    GLuint read_texture_ = 0;
    int next_shadow_map_ = 0;
    std::uint64_t frame_ = 0;
    GLint u_shadow_view_projection_ = -1;
    GLuint instance_buffer_ = 0;
    std::size_t instance_capacity_ = 0;  // in instances
    std::array<Mesh, kKinds> meshes_{};
    // Kept between frames so that a frame allocates nothing once the scene has been seen.
    std::array<std::vector<Opaque>, kBatches> opaque_;
    std::array<std::vector<Instance>, kKinds * 2> casters_;  // by kind * 2 + mirrored
    std::vector<Transparent> transparent_;
    std::vector<Instance> stream_;
    int draw_calls_ = 0;
    int shapes_drawn_ = 0;
    // What has been drawn: [pass][program (variant * 2 + point lights; the shadow's 0)][kind *
    // 2 + mirrored].
    static constexpr int kPrograms = kVariants * 2;
    std::array<bool, 3 * kPrograms * kKinds * 2> drawn_{};
    bool warming_ = false;
    int cold_draws_ = 0;
};

}  // namespace engine::render
