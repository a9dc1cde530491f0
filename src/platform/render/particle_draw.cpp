#include "platform/render/particle_draw.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "platform/render/gl_program.h"
#include "platform/render/view.h"

namespace engine::render {

namespace {

constexpr const char* kParticleVertexShader = R"(
layout(location = 0) in vec4 a_clip;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    gl_Position = a_clip;
}
)";

// The colour is premultiplied; its alpha is how much of what lies behind is covered (none for
// a particle that only adds light).
constexpr const char* kParticleFragmentShader = R"(
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_soft;
out vec4 o_color;
void main() {
    o_color = v_color * texture(u_soft, v_uv).r;
}
)";

constexpr int kTextureSize = 64;

// A soft round spot: full in the middle, falling off smoothly to nothing at the rim.
std::vector<unsigned char> soft_spot() {
    std::vector<unsigned char> texels(kTextureSize * kTextureSize);
    for (int y = 0; y < kTextureSize; ++y) {
        for (int x = 0; x < kTextureSize; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f) / kTextureSize * 2.0f - 1.0f;
            const float dy = (static_cast<float>(y) + 0.5f) / kTextureSize * 2.0f - 1.0f;
            const float r2 = std::min(1.0f, dx * dx + dy * dy);
            const float a = std::pow(1.0f - r2, 1.6f);
            texels[static_cast<std::size_t>(y * kTextureSize + x)] =
                static_cast<unsigned char>(std::lround(a * 255.0f));
        }
    }
    return texels;
}

}  // namespace

ParticleRenderer::~ParticleRenderer() {
    if (buffer_ != 0) glDeleteBuffers(1, &buffer_);
    if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
    if (texture_ != 0) glDeleteTextures(1, &texture_);
    if (program_ != 0) glDeleteProgram(program_);
}

bool ParticleRenderer::init(std::string& error) {
    program_ = link_program("", kParticleVertexShader, kParticleFragmentShader, "particle", error);
    if (program_ == 0) return false;
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "u_soft"), 0);
    glUseProgram(0);

    const std::vector<unsigned char> texels = soft_spot();
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kTextureSize, kTextureSize, 0, GL_RED, GL_UNSIGNED_BYTE,
                 texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);

    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &buffer_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    constexpr auto kStride = static_cast<GLsizei>(sizeof(Vertex));
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, kStride,
                          reinterpret_cast<const void*>(offsetof(Vertex, clip)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride,
                          reinterpret_cast<const void*>(offsetof(Vertex, uv)));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, kStride,
                          reinterpret_cast<const void*>(offsetof(Vertex, color)));
    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void ParticleRenderer::draw(ParticleField& field, const View& view, double now,
                            std::array<int, 2> size) {
    draw_calls_ = 0;
    drawn_ = 0;
    field.live(now, live_);
    if (live_.empty() || program_ == 0) return;
    const glm::mat4 to_clip = view.view_projection();
    const glm::vec3 eye = view.eye;
    const glm::vec3 forward = glm::normalize(view.forward);
    const glm::vec3 right{view.view[0][0], view.view[1][0], view.view[2][0]};
    const glm::vec3 up{view.view[0][1], view.view[1][1], view.view[2][1]};
    const glm::vec2 pixels{static_cast<float>(std::max(size[0], 1)),
                           static_cast<float>(std::max(size[1], 1))};

    order_.clear();
    for (std::size_t i = 0; i < live_.size(); ++i) {
        const LiveParticle& p = live_[i];
        const glm::vec3 mid =
            p.look == ParticleLook::Beam ? (p.position + p.end) * 0.5f : p.position;
        const float depth = glm::dot(mid - eye, forward);
        if (p.look != ParticleLook::Beam && depth < kNearClip) continue;
        order_.push_back({depth, i});
    }
    std::sort(order_.begin(), order_.end(),
              [](const Sorted& a, const Sorted& b) { return a.depth > b.depth; });

    vertices_.clear();
    const auto colour = [](const LiveParticle& p, float fade) {
        const float a = std::clamp(p.color.a * fade, 0.0f, 1.0f);
        return glm::vec4(p.color.r * a, p.color.g * a, p.color.b * a, a * (1.0f - p.glow));
    };
    const auto push = [this](const glm::vec4& clip, float u, float v, const glm::vec4& c) {
        vertices_.push_back({{clip.x, clip.y, clip.z, clip.w}, {u, v}, {c.r, c.g, c.b, c.a}});
    };
    // Two triangles of a quad given in clip space, corners in the order around it.
    const auto quad = [&push](const std::array<glm::vec4, 4>& q, const glm::vec4& c) {
        push(q[0], 0, 0, c);
        push(q[1], 1, 0, c);
        push(q[2], 1, 1, c);
        push(q[0], 0, 0, c);
        push(q[2], 1, 1, c);
        push(q[3], 0, 1, c);
    };
    const auto world_quad = [&](const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                                const glm::vec3& d, const glm::vec4& col) {
        quad({to_clip * glm::vec4(a, 1), to_clip * glm::vec4(b, 1), to_clip * glm::vec4(c, 1),
              to_clip * glm::vec4(d, 1)},
             col);
    };
    for (const Sorted& s : order_) {
        const LiveParticle& p = live_[s.index];
        if (p.look == ParticleLook::Beam) {
            // Clipped to what lies at least kNearClip ahead of the eye, then drawn as a line
            // of constant width on screen.
            glm::vec3 a = p.position;
            glm::vec3 b = p.end;
            const float da = glm::dot(a - eye, forward);
            const float db = glm::dot(b - eye, forward);
            if (da < kNearClip && db < kNearClip) continue;
            if (da < kNearClip) a = a + (b - a) * ((kNearClip - da) / (db - da));
            if (db < kNearClip) b = b + (a - b) * ((kNearClip - db) / (da - db));
            const glm::vec4 ca = to_clip * glm::vec4(a, 1);
            const glm::vec4 cb = to_clip * glm::vec4(b, 1);
            const glm::vec2 na = glm::vec2(ca) / ca.w;
            const glm::vec2 nb = glm::vec2(cb) / cb.w;
            glm::vec2 along = (nb - na) * pixels * 0.5f;
            const float length = glm::length(along);
            if (length < 0.5f) continue;
            along /= length;
            // Half the width each side, in clip units (2 across the whole view).
            const glm::vec2 side = glm::vec2(-along.y, along.x) * (p.size + 1.0f) / pixels;
            const glm::vec4 c = colour(p, 1.0f);
            quad({glm::vec4(ca.x - side.x * ca.w, ca.y - side.y * ca.w, ca.z, ca.w),
                  glm::vec4(cb.x - side.x * cb.w, cb.y - side.y * cb.w, cb.z, cb.w),
                  glm::vec4(cb.x + side.x * cb.w, cb.y + side.y * cb.w, cb.z, cb.w),
                  glm::vec4(ca.x + side.x * ca.w, ca.y + side.y * ca.w, ca.z, ca.w)},
                 c);
            // Sampled along its middle row: the soft spot's profile across the line.
            for (std::size_t v = vertices_.size() - 6; v < vertices_.size(); ++v)
                vertices_[v].uv[0] = 0.5f;
            ++drawn_;
            continue;
        }
        // Soft particles fade out over the metre beyond the near limit.
        const glm::vec4 c = colour(p, std::clamp(s.depth - kNearClip, 0.0f, 1.0f));
        const float half = p.size * 0.5f;
        const float speed = glm::length(p.velocity);
        if (p.look == ParticleLook::Streak && speed > 1e-3f) {
            const glm::vec3 dir = p.velocity / speed;
            glm::vec3 across = glm::cross(dir, p.position - eye);
            const float across_length = glm::length(across);
            if (across_length > 1e-4f) {
                across *= half / across_length;
                const glm::vec3 head = p.position + dir * half;
                const glm::vec3 tail = p.position - dir * (speed * p.stretch + half);
                world_quad(tail - across, head - across, head + across, tail + across, c);
                ++drawn_;
                continue;
            }
        }
        const glm::vec3 r = right * half;
        const glm::vec3 u = up * half;
        world_quad(p.position - r - u, p.position + r - u, p.position + r + u, p.position - r + u,
                   c);
        ++drawn_;
    }
    if (vertices_.empty()) return;
    if (!used_) ++cold_draws_;
    submit();
}

void ParticleRenderer::warm_up() {
    vertices_.clear();
    const float c[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    for (const auto& [x, y] : {std::pair{-0.5f, -0.5f}, std::pair{0.5f, -0.5f},
                               std::pair{0.5f, 0.5f}, std::pair{-0.5f, -0.5f},
                               std::pair{0.5f, 0.5f}, std::pair{-0.5f, 0.5f}}) {
        vertices_.push_back({{x, y, 0.0f, 1.0f}, {x + 0.5f, y + 0.5f}, {c[0], c[1], c[2], c[3]}});
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glViewport(0, 0, 1, 1);
    submit();
    glDisable(GL_SCISSOR_TEST);
    vertices_.clear();
}

void ParticleRenderer::submit() {
    used_ = true;
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vertex)),
                 vertices_.data(), GL_STREAM_DRAW);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Premultiplied: light adds, cover blends, and the frame's alpha is left as it was.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glUseProgram(program_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size()));
    ++draw_calls_;
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
}

}  // namespace engine::render
