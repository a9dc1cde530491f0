#include "platform/render/scene_draw.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include "platform/engine/engine.h"
#include "platform/render/view.h"

namespace engine::render {

namespace {

// The shaders' text after the version line, which kGlslHeader (gl.h) gives for the build.
// A capsule's caps are the two halves of the unit sphere, pushed apart along y by the shader
// (a_cap says which half a vertex belongs to), so that a long capsule keeps round ends.
constexpr const char* kVertexShader = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in float a_cap;
layout(location = 3) in mat4 i_model;
layout(location = 7) in vec4 i_size;
layout(location = 8) in vec4 i_color;
uniform mat4 u_view_projection;
out vec3 v_normal;
out vec4 v_color;
void main() {
    float ry = 0.5 * min(min(i_size.x, i_size.z), i_size.y);
    vec3 s = vec3(i_size.x, 2.0 * ry, i_size.z);
    float half_length = max(0.5 * i_size.y - ry, 0.0);
    vec3 local = a_position * s + vec3(0.0, a_cap * half_length, 0.0);
    mat3 m = mat3(i_model);
    // The cofactor matrix turns normals like the inverse transpose, without dividing by a
    // determinant that may be zero; its sign is put back so that normals keep pointing out.
    mat3 cofactor = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
    float handed = dot(m[0], cross(m[1], m[2])) < 0.0 ? -1.0 : 1.0;
    v_normal = handed * (cofactor * (a_normal / max(s, vec3(1e-6))));
    v_color = i_color;
    gl_Position = u_view_projection * (i_model * vec4(local, 1.0));
}
)";

constexpr const char* kFragmentShader = R"(
in vec3 v_normal;
in vec4 v_color;
out vec4 o_color;
// Towards the light: high, a little to the right and behind a camera looking along +z, so that
// the faces a player usually sees are lit.
const vec3 kToLight = vec3(0.3990, 0.8479, -0.3491);
void main() {
    float len = length(v_normal);
    vec3 n = len > 1e-8 ? v_normal / len : vec3(0.0, 1.0, 0.0);
    float diffuse = max(dot(n, kToLight), 0.0);
    // A sky-to-ground ambient: faces turned up are a little lighter than those turned down.
    float ambient = mix(0.28, 0.42, n.y * 0.5 + 0.5);
    o_color = vec4(v_color.rgb * (ambient + 0.62 * diffuse), v_color.a);
}
)";

GLuint compile(GLenum type, const char* source, std::string& error) {
    const GLuint shader = glCreateShader(type);
    const char* const parts[] = {kGlslHeader, source};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = std::string("the shape shader does not compile: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Vertex layout: position, normal, cap (7 floats).
struct MeshData {
    std::vector<float> vertices;
    std::vector<unsigned> indices;

    unsigned add(glm::vec3 p, glm::vec3 n, float cap = 0.0f) {
        vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z, cap});
        return static_cast<unsigned>(vertices.size() / 7 - 1);
    }
    // Where the vertex lies with a capsule's caps pushed apart (for the sides' orientation).
    glm::vec3 position(unsigned i) const {
        return {vertices[i * 7], vertices[i * 7 + 1] + 0.5f * vertices[i * 7 + 6],
                vertices[i * 7 + 2]};
    }
    glm::vec3 normal(unsigned i) const {
        return {vertices[i * 7 + 3], vertices[i * 7 + 4], vertices[i * 7 + 5]};
    }
    // Adds a triangle turned so that its front (counter-clockwise seen from outside) faces the
    // way its first vertex's normal points.
    void triangle(unsigned a, unsigned b, unsigned c) {
        const glm::vec3 n = glm::cross(position(b) - position(a), position(c) - position(a));
        if (glm::dot(n, normal(a) + normal(b) + normal(c)) < 0.0f) std::swap(b, c);
        indices.insert(indices.end(), {a, b, c});
    }
    void quad(unsigned a, unsigned b, unsigned c, unsigned d) {
        triangle(a, b, c);
        triangle(a, c, d);
    }
};

MeshData box_mesh() {
    MeshData m;
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-1.0f, 1.0f}) {
            glm::vec3 n(0.0f);
            n[axis] = side;
            const int u = (axis + 1) % 3;
            const int v = (axis + 2) % 3;
            unsigned corner[4];
            const float us[4] = {-0.5f, 0.5f, 0.5f, -0.5f};
            const float vs[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
            for (int i = 0; i < 4; ++i) {
                glm::vec3 p(0.0f);
                p[axis] = 0.5f * side;
                p[u] = us[i];
                p[v] = vs[i];
                corner[i] = m.add(p, n);
            }
            m.quad(corner[0], corner[1], corner[2], corner[3]);
        }
    }
    return m;
}

// Rings of a sphere of diameter 1 from the top pole down; with `capsule`, the equator ring is
// doubled (the upper copy belongs to the top cap, the lower to the bottom one) and the band
// between the copies becomes the capsule's straight side.
MeshData round_mesh(int slices, int stacks, bool capsule) {
    MeshData m;
    std::vector<std::vector<unsigned>> rings;
    const float pi = 3.14159265358979f;
    for (int i = 0; i <= stacks; ++i) {
        const float theta = pi * static_cast<float>(i) / static_cast<float>(stacks);
        const float y = std::cos(theta);
        const float r = std::sin(theta);
        const bool equator = capsule && 2 * i == stacks;
        for (int copy = 0; copy < (equator ? 2 : 1); ++copy) {
            float cap = 0.0f;
            if (capsule) cap = (2 * i < stacks || (equator && copy == 0)) ? 1.0f : -1.0f;
            std::vector<unsigned> ring;
            for (int j = 0; j <= slices; ++j) {
                const float phi = 2.0f * pi * static_cast<float>(j) / static_cast<float>(slices);
                const glm::vec3 n{r * std::cos(phi), y, r * std::sin(phi)};
                ring.push_back(m.add(n * 0.5f, n, cap));
            }
            rings.push_back(std::move(ring));
        }
    }
    for (std::size_t i = 0; i + 1 < rings.size(); ++i) {
        for (int j = 0; j < slices; ++j) {
            const unsigned a = rings[i][j], b = rings[i][j + 1];
            const unsigned c = rings[i + 1][j + 1], d = rings[i + 1][j];
            // At the poles two corners meet; one triangle is enough there.
            if (i == 0) {
                m.triangle(a, c, d);
            } else if (i + 2 == rings.size()) {
                m.triangle(a, b, d);
            } else {
                m.quad(a, b, c, d);
            }
        }
    }
    return m;
}

// A square in x and z, one face up and one down, so that it shows from both sides.
MeshData plane_mesh() {
    MeshData m;
    for (float side : {1.0f, -1.0f}) {
        const glm::vec3 n{0.0f, side, 0.0f};
        const unsigned a = m.add({-0.5f, 0.0f, -0.5f}, n);
        const unsigned b = m.add({0.5f, 0.0f, -0.5f}, n);
        const unsigned c = m.add({0.5f, 0.0f, 0.5f}, n);
        const unsigned d = m.add({-0.5f, 0.0f, 0.5f}, n);
        m.quad(a, b, c, d);
    }
    return m;
}

int kind_index(ShapeKind kind) {
    switch (kind) {
        case ShapeKind::Box:
            return 0;
        case ShapeKind::Sphere:
            return 1;
        case ShapeKind::Capsule:
            return 2;
        case ShapeKind::Plane:
            return 3;
    }
    return 0;
}

glm::vec4 color_of(const engine::ui::Color& c) {
    return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
            std::clamp(c.a, 0.0f, 1.0f)};
}

bool finite(const glm::mat4& m) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (!std::isfinite(m[i][j])) return false;
        }
    }
    return true;
}

}  // namespace

SceneRenderer::~SceneRenderer() {
    for (Mesh& mesh : meshes_) {
        if (mesh.vao != 0) glDeleteVertexArrays(1, &mesh.vao);
        if (mesh.vertices != 0) glDeleteBuffers(1, &mesh.vertices);
        if (mesh.indices != 0) glDeleteBuffers(1, &mesh.indices);
    }
    if (instance_buffer_ != 0) glDeleteBuffers(1, &instance_buffer_);
    if (program_ != 0) glDeleteProgram(program_);
}

bool SceneRenderer::init(std::string& error) {
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader, error);
    if (vs == 0) return false;
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader, error);
    if (fs == 0) {
        glDeleteShader(vs);
        return false;
    }
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        glGetProgramInfoLog(program_, sizeof log, nullptr, log);
        error = std::string("the shape shader does not link: ") + log;
        return false;
    }
    u_view_projection_ = glGetUniformLocation(program_, "u_view_projection");

    glGenBuffers(1, &instance_buffer_);
    const MeshData box = box_mesh();
    const MeshData sphere = round_mesh(20, 10, false);
    const MeshData capsule = round_mesh(20, 10, true);
    const MeshData plane = plane_mesh();
    make_mesh(meshes_[0], box.vertices, box.indices);
    make_mesh(meshes_[1], sphere.vertices, sphere.indices);
    make_mesh(meshes_[2], capsule.vertices, capsule.indices);
    make_mesh(meshes_[3], plane.vertices, plane.indices);
    if (glGetError() != GL_NO_ERROR) {
        error = "the shape meshes could not be made";
        return false;
    }
    return true;
}

void SceneRenderer::make_mesh(Mesh& mesh, const std::vector<float>& vertices,
                              const std::vector<unsigned>& indices) {
    glGenVertexArrays(1, &mesh.vao);
    glBindVertexArray(mesh.vao);
    glGenBuffers(1, &mesh.vertices);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                 vertices.data(), GL_STATIC_DRAW);
    const GLsizei stride = 7 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(6 * sizeof(float)));
    glGenBuffers(1, &mesh.indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(indices.size() * sizeof(unsigned)), indices.data(),
                 GL_STATIC_DRAW);
    mesh.index_count = static_cast<GLsizei>(indices.size());
    // The per-instance attributes (model matrix columns, size, colour) are pointed into the
    // instance stream at each draw.
    for (GLuint a = 3; a <= 8; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }
    glBindVertexArray(0);
}

void SceneRenderer::draw_batch(int batch, std::size_t first, std::size_t count) {
    if (count == 0) return;
    const Mesh& mesh = meshes_[static_cast<std::size_t>(batch / 2)];
    glFrontFace(batch % 2 == 0 ? GL_CW : GL_CCW);
    glBindVertexArray(mesh.vao);
    glBindBuffer(GL_ARRAY_BUFFER, instance_buffer_);
    const GLsizei stride = sizeof(Instance);
    const std::size_t base = first * sizeof(Instance);
    for (GLuint column = 0; column < 4; ++column) {
        glVertexAttribPointer(3 + column, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(base + offsetof(Instance, model) +
                                                            column * sizeof(glm::vec4)));
    }
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(base + offsetof(Instance, size)));
    glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(base + offsetof(Instance, color)));
    glDrawElementsInstanced(GL_TRIANGLES, mesh.index_count, GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(count));
    ++draw_calls_;
}

void SceneRenderer::draw(const engine::Engine& engine, const View& view) {
    draw_calls_ = 0;
    shapes_drawn_ = 0;
    for (auto& batch : opaque_) batch.clear();
    transparent_.clear();

    for (const Shape* shape : engine.find_objects_of_type<Shape>()) {
        if (!shape->enabled() || !shape->visible || shape->color.a <= 0.0f) continue;
        const engine::GameObject& object = shape->game_object();
        const int kind = kind_index(shape->kind);
        const glm::mat4 world = object.world_matrix();
        Instance instance;
        if (shape->kind == ShapeKind::Capsule) {
            instance.model = world;
            instance.size = glm::vec4(shape->size, 1.0f);
        } else {
            instance.model = glm::scale(world, shape->size);
            instance.size = glm::vec4(1.0f);
        }
        if (!finite(instance.model) || !std::isfinite(instance.size.x) ||
            !std::isfinite(instance.size.y) || !std::isfinite(instance.size.z)) {
            continue;
        }
        instance.color = color_of(shape->color);
        const glm::mat3 m(instance.model);
        const bool mirrored = glm::dot(m[0], glm::cross(m[1], m[2])) < 0.0f;
        const int batch = kind * 2 + (mirrored ? 1 : 0);
        if (instance.color.a < 1.0f) {
            const glm::vec3 d = glm::vec3(world[3]) - view.eye;
            transparent_.push_back({glm::dot(d, d), object.creation_number(), batch, instance});
        } else {
            opaque_[static_cast<std::size_t>(batch)].push_back(instance);
        }
    }
    std::sort(transparent_.begin(), transparent_.end(),
              [](const Transparent& a, const Transparent& b) {
                  if (a.distance_sq != b.distance_sq) return a.distance_sq > b.distance_sq;
                  return a.order < b.order;
              });

    // One stream for the frame: the opaque batches, then the see-through shapes in their order.
    stream_.clear();
    std::array<std::size_t, kBatches> first{};
    for (int b = 0; b < kBatches; ++b) {
        first[static_cast<std::size_t>(b)] = stream_.size();
        const auto& batch = opaque_[static_cast<std::size_t>(b)];
        stream_.insert(stream_.end(), batch.begin(), batch.end());
    }
    const std::size_t transparent_first = stream_.size();
    for (const Transparent& t : transparent_) stream_.push_back(t.instance);
    if (stream_.empty()) return;
    shapes_drawn_ = static_cast<int>(stream_.size());

    glBindBuffer(GL_ARRAY_BUFFER, instance_buffer_);
    if (stream_.size() > instance_capacity_) {
        instance_capacity_ = std::max<std::size_t>(stream_.size() * 3 / 2, 256);
    }
    // A fresh store each frame (the driver hands a new one while the last frame's is in use).
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instance_capacity_ * sizeof(Instance)),
                 nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(stream_.size() * sizeof(Instance)),
                    stream_.data());

    glUseProgram(program_);
    glUniformMatrix4fv(u_view_projection_, 1, GL_FALSE, glm::value_ptr(view.view_projection()));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    for (int b = 0; b < kBatches; ++b) {
        draw_batch(b, first[static_cast<std::size_t>(b)],
                   opaque_[static_cast<std::size_t>(b)].size());
    }

    if (!transparent_.empty()) {
        glEnable(GL_BLEND);
        // The colour blends; the frame's alpha stays opaque (screenshots are opaque).
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        glDepthMask(GL_FALSE);
        // Runs of the same mesh in the far-to-near order share one draw.
        std::size_t run = 0;
        for (std::size_t i = 1; i <= transparent_.size(); ++i) {
            if (i == transparent_.size() || transparent_[i].batch != transparent_[run].batch) {
                draw_batch(transparent_[run].batch, transparent_first + run, i - run);
                run = i;
            }
        }
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace engine::render
