#include "platform/render/ui_gl.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/render/gl_program.h"

namespace engine::render {

namespace {

// Positions in ImGui's coordinates (from the top left) go to clip space by a scale and an offset.
constexpr const char* kUiVertexShader = R"(
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform vec2 u_scale;
uniform vec2 u_offset;
out vec2 v_uv;
out vec4 v_color;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    gl_Position = vec4(a_position * u_scale + u_offset, 0.0, 1.0);
}
)";

// The font texture holds coverage only (one channel); its white pixel fills the solid shapes.
// Solid fills (every vertex at the white pixel) are drawn by a program of their own that
// samples nothing: a software renderer pays for each texture lookup in every pixel, and a
// menu's fills cover most of the screen.
constexpr const char* kUiFragmentShader = R"(
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_font;
out vec4 o_color;
void main() {
#ifdef SOLID
    o_color = v_color;
#else
    o_color = vec4(v_color.rgb, v_color.a * texture(u_font, v_uv).r);
#endif
}
)";

// Undoes the cast set_font makes when it stores the GL texture name as ImGui's opaque id.
GLuint texture_of(ImTextureID id) {
    return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
}

// Points the vertex array's attributes at the vertices from `first` on, in the bound buffer:
// how a command's vertex offset is honoured without a base-vertex draw, which WebGL 2 lacks.
void point_attributes(std::size_t first) {
    // With ImGui's default 20-byte vertex, first = 100 gives base = 2000, so colours are read from
    // byte 2016 on, every 20 bytes.
    constexpr auto kStride = static_cast<GLsizei>(sizeof(ImDrawVert));
    const std::size_t base = first * sizeof(ImDrawVert);
    // While a buffer is bound, GL takes this pointer argument as a byte offset into it.
    const auto at = [base](std::size_t field) {
        return reinterpret_cast<const void*>(base + field);
    };
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kStride, at(offsetof(ImDrawVert, pos)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, at(offsetof(ImDrawVert, uv)));
    // GL_TRUE normalises the packed colour bytes, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, kStride, at(offsetof(ImDrawVert, col)));
}

}  // namespace

UiRenderer::~UiRenderer() {
    if (font_ != 0) glDeleteTextures(1, &font_);
    if (indices_ != 0) glDeleteBuffers(1, &indices_);
    if (vertices_ != 0) glDeleteBuffers(1, &vertices_);
    if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
    for (const Program& program : programs_) {
        if (program.id != 0) glDeleteProgram(program.id);
    }
}

bool UiRenderer::init(std::string& error) {
    for (int solid = 0; solid < 2; ++solid) {
        Program& program = programs_[static_cast<std::size_t>(solid)];
        program.id = link_program(solid != 0 ? "#define SOLID 1\n" : "", kUiVertexShader,
                                  kUiFragmentShader, solid != 0 ? "ui solid" : "ui", error);
        if (program.id == 0) return false;
        program.u_scale = glGetUniformLocation(program.id, "u_scale");
        program.u_offset = glGetUniformLocation(program.id, "u_offset");
        glUseProgram(program.id);
        if (solid == 0) glUniform1i(glGetUniformLocation(program.id, "u_font"), 0);
    }
    glUseProgram(0);

    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vertices_);
    glGenBuffers(1, &indices_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vertices_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);  // kept by the vertex array
    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    point_attributes(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererName = "kivra-ui-gl";
    // Long lists keep 16-bit indices: a command may start its vertices further on.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    return true;
}

void UiRenderer::set_font(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    if (font_ == 0) glGenTextures(1, &font_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, font_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(font_)));
    white_u_ = atlas.TexUvWhitePixel.x;
    white_v_ = atlas.TexUvWhitePixel.y;
}

const std::vector<UiRenderer::Run>& UiRenderer::runs(const ImDrawList& list, const ImDrawCmd& cmd,
                                                     float screen_area) {
    // A stretch of fills is drawn apart only when it covers a good part of the screen: every
    // draw has its own cost, and small fills cost next to nothing through the textured
    // program. An opaque stretch (a menu's backdrop) skips blending when it is larger still.
    const float solid_worth = screen_area / 16.0f;
    const float opaque_worth = screen_area / 32.0f;
    const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
    const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
    const auto kind_of = [&](const ImDrawVert& v) {
        if (v.uv.x != white_u_ || v.uv.y != white_v_) return Kind::Textured;
        return (v.col >> IM_COL32_A_SHIFT & 0xFF) == 0xFF ? Kind::Opaque : Kind::Solid;
    };
    // The triangles' own kinds (textured if any vertex samples the font, blended if any is
    // see-through), in stretches of one kind with the area they cover.
    raw_.clear();
    for (std::size_t i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const ImDrawVert& a = vtx[idx[i]];
        const ImDrawVert& b = vtx[idx[i + 1]];
        const ImDrawVert& c = vtx[idx[i + 2]];
        const Kind k = std::min({kind_of(a), kind_of(b), kind_of(c)});
        const float area = k == Kind::Textured
                               ? 0.0f
                               : 0.5f * std::abs((b.pos.x - a.pos.x) * (c.pos.y - a.pos.y) -
                                                 (c.pos.x - a.pos.x) * (b.pos.y - a.pos.y));
        if (raw_.empty() || raw_.back().kind != k) raw_.push_back({0, k, 0.0f});
        raw_.back().count += 3;
        raw_.back().area += area;
    }
    // A fill and its soft edge (opaque inside, see-through at the rim) are one stretch of
    // fills; too small a one is drawn with its neighbours, and an opaque part too small to
    // gain from skipping the blend blends.
    for (std::size_t i = 0; i < raw_.size();) {
        if (raw_[i].kind == Kind::Textured) {
            ++i;
            continue;
        }
        std::size_t end = i;
        float area = 0.0f;
        while (end < raw_.size() && raw_[end].kind != Kind::Textured) area += raw_[end++].area;
        for (; i < end; ++i) {
            if (area < solid_worth) {
                raw_[i].kind = Kind::Textured;
            } else if (raw_[i].kind == Kind::Opaque && raw_[i].area < opaque_worth) {
                raw_[i].kind = Kind::Solid;
            }
        }
    }
    runs_.clear();
    for (const Stretch& r : raw_) {
        if (!runs_.empty() && runs_.back().kind == r.kind) {
            runs_.back().count += r.count;
        } else {
            runs_.push_back({r.count, r.kind});
        }
    }
    // Indices past the last whole triangle, if any, go with the last run as before.
    const std::size_t whole = cmd.ElemCount - cmd.ElemCount % 3;
    if (whole != cmd.ElemCount) {
        if (runs_.empty()) runs_.push_back({0, Kind::Textured});
        runs_.back().count += cmd.ElemCount - whole;
    }
    return runs_;
}

void UiRenderer::draw(const ImDrawData& data) {
    const ImVec2 scale = data.FramebufferScale;
    const float fb_width = data.DisplaySize.x * scale.x;
    const float fb_height = data.DisplaySize.y * scale.y;
    if (fb_width <= 0.0f || fb_height <= 0.0f || data.TotalIdxCount == 0) return;

    // Every list goes into one buffer of each kind, given fresh storage each frame so that the
    // upload never waits for last frame's drawing.
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vertices_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.TotalVtxCount) * sizeof(ImDrawVert),
                 nullptr, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(data.TotalIdxCount) * sizeof(ImDrawIdx), nullptr,
                 GL_STREAM_DRAW);
    std::size_t vtx_at = 0;
    std::size_t idx_at = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(vtx_at * sizeof(ImDrawVert)),
                        static_cast<GLsizeiptr>(list.VtxBuffer.Size) * sizeof(ImDrawVert),
                        list.VtxBuffer.Data);
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(idx_at * sizeof(ImDrawIdx)),
                        static_cast<GLsizeiptr>(list.IdxBuffer.Size) * sizeof(ImDrawIdx),
                        list.IdxBuffer.Data);
        vtx_at += static_cast<std::size_t>(list.VtxBuffer.Size);
        idx_at += static_cast<std::size_t>(list.IdxBuffer.Size);
    }

    bool textured = true;  // which program is in use
    const auto set_state = [&] {
        glViewport(0, 0, static_cast<GLsizei>(fb_width), static_cast<GLsizei>(fb_height));
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_SCISSOR_TEST);
        const ImVec2 pos = data.DisplayPos;
        const ImVec2 size = data.DisplaySize;
        for (const Program& program : programs_) {
            glUseProgram(program.id);
            glUniform2f(program.u_scale, 2.0f / size.x, -2.0f / size.y);
            glUniform2f(program.u_offset, -1.0f - 2.0f * pos.x / size.x,
                        1.0f + 2.0f * pos.y / size.y);
        }
        glUseProgram(programs_[0].id);
        textured = true;
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(vao_);
    };
    set_state();

    constexpr GLenum kIndexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    std::size_t bound_vertices = static_cast<std::size_t>(-1);
    GLuint bound_texture = 0;
    bool texture_known = false;
    vtx_at = 0;
    idx_at = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback != nullptr) {
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
                    set_state();
                    texture_known = false;
                } else {
                    cmd.UserCallback(&list, &cmd);
                }
                continue;
            }
            // The clip rectangle in frame-buffer pixels, from the bottom left as GL counts.
            const float x0 = (cmd.ClipRect.x - data.DisplayPos.x) * scale.x;
            const float y0 = (cmd.ClipRect.y - data.DisplayPos.y) * scale.y;
            const float x1 = (cmd.ClipRect.z - data.DisplayPos.x) * scale.x;
            const float y1 = (cmd.ClipRect.w - data.DisplayPos.y) * scale.y;
            if (x1 <= x0 || y1 <= y0 || cmd.ElemCount == 0) continue;
            glScissor(static_cast<GLint>(x0), static_cast<GLint>(fb_height - y1),
                      static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));
            const GLuint texture = texture_of(cmd.GetTexID());
            if (!texture_known || texture != bound_texture) {
                glBindTexture(GL_TEXTURE_2D, texture);
                bound_texture = texture;
                texture_known = true;
            }
            const std::size_t first = vtx_at + cmd.VtxOffset;
            if (first != bound_vertices) {
                point_attributes(first);
                bound_vertices = first;
            }
            // Large fills sample no texture, and large opaque ones (solid fills of full alpha:
            // a menu's backdrop) are drawn without blending, which a software renderer pays
            // for in every pixel; the rest blends. The picture is the same: the white pixel
            // reads as 1, and a solid fill of full alpha blends to itself.
            const std::size_t begin = idx_at + cmd.IdxOffset;
            std::size_t drawn = 0;
            for (const Run& run : runs(list, cmd, data.DisplaySize.x * data.DisplaySize.y)) {
                const bool want_textured = run.kind == Kind::Textured;
                if (want_textured != textured) {
                    glUseProgram(programs_[want_textured ? 0 : 1].id);
                    textured = want_textured;
                }
                if (run.kind == Kind::Opaque) glDisable(GL_BLEND);
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(run.count), kIndexType,
                               reinterpret_cast<const void*>((begin + drawn) * sizeof(ImDrawIdx)));
                if (run.kind == Kind::Opaque) glEnable(GL_BLEND);
                drawn += run.count;
            }
        }
        vtx_at += static_cast<std::size_t>(list.VtxBuffer.Size);
        idx_at += static_cast<std::size_t>(list.IdxBuffer.Size);
    }

    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
}

}  // namespace engine::render
