#pragma once

// Draws the ui's ImGui draw lists with OpenGL. It sets every piece of GL state it draws with and
// reads none back: in a browser each such read waits for the GPU process to finish what was
// asked before it, which cost more than the whole ui.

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
    // A stretch of one command's triangles, drawn with blending or (opaque) without.
    struct Run {
        std::size_t count;
        bool opaque;
    };
    const std::vector<Run>& runs(const ImDrawList& list, const ImDrawCmd& cmd, float screen_area);

    std::vector<Run> runs_;
    float white_u_ = -1.0f, white_v_ = -1.0f;  // the atlas's white pixel, which solid fills sample
    GLuint program_ = 0;
    GLint u_scale_ = -1;
    GLint u_offset_ = -1;
    GLuint vao_ = 0;
    GLuint vertices_ = 0;
    GLuint indices_ = 0;
    GLuint font_ = 0;
};

}  // namespace engine::render
