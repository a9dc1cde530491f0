#pragma once

// Draws the ui's ImGui draw lists with OpenGL. It sets every piece of GL state it draws with and
// reads none back: in a browser each such read waits for the GPU process to finish what was
// asked before it, which cost more than the whole ui.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/render/gl.h"

struct ImDrawCmd;
struct ImDrawData;
struct ImDrawList;
struct ImFontAtlas;

namespace engine::render {

class UiRenderer {
  public:
    UiRenderer() = default;
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    // Makes the program, the buffers and the vertex array, and tells ImGui what this renderer
    // can draw. False, with `error`, when the shaders fail.
    bool init(std::string& error);

    // Uploads the atlas's glyphs as the font texture (replacing the one before) and gives the
    // atlas its id, which the draw lists then name.
    void set_font(ImFontAtlas& atlas);

    // Draws the lists over what is in the frame, alpha-blended, each command clipped to its
    // rectangle. Leaves blending and the scissor test off, and no program or vertex array bound.
    void draw(const ImDrawData& data);

  private:
    // How a stretch of triangles is drawn: sampling the font and blending, a fill blending
    // without sampling, or a fill of full alpha neither sampling nor blending. In that order,
    // each kind can draw what the ones after it can.
    enum class Kind { Textured, Solid, Opaque };
    // A stretch of one command's triangles, drawn as one kind.
    struct Run {
        std::size_t count;
        Kind kind;
    };
    const std::vector<Run>& runs(const ImDrawList& list, const ImDrawCmd& cmd, float screen_area);

    struct Stretch {
        std::size_t count;
        Kind kind;
        float area;
    };
    std::vector<Stretch> raw_;
    std::vector<Run> runs_;
    float white_u_ = -1.0f, white_v_ = -1.0f;  // the atlas's white pixel, which solid fills sample
    struct Program {
        GLuint id = 0;
        GLint u_scale = -1;
        GLint u_offset = -1;
    };
    std::array<Program, 2> programs_{};  // textured, solid
    GLuint vao_ = 0;
    GLuint vertices_ = 0;
    GLuint indices_ = 0;
    GLuint font_ = 0;
};

}  // namespace engine::render
