#include "platform/render/scene_draw.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>
#include <glm/trigonometric.hpp>
#include <glm/vec3.hpp>

#include "platform/engine/engine.h"
#include "platform/render/gl_program.h"
#include "platform/render/lighting.h"
#include "platform/render/view.h"

namespace engine::render {

namespace {

// The shaders' text after the version line, which kGlslHeader (gl.h) gives for the build, and
// after the variant's defines (SURFACE, CLEAR, POINTS, SHADOW_PASS; see program_defines()).
//
// What is the same across a face is worked out per vertex: the sun and the sky's light on the
// face, where it lies in the shadow map and how deep in the view. This is exact for the boxes'
// flat faces (and smooth enough on the spheres and capsules), and it leaves each pixel a shadow
// lookup, its surface's detail, the fog and the output encoding. Each surface's detail and the
// rarer extras (point lights, the see-through hero) are a program of their own, so a pixel pays
// only for what it shows.
//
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
#ifndef SHADOW_PASS
uniform mat4 u_shadow_matrix;  // world to the shadow map's texture coordinates and depth
uniform vec3 u_to_sun;
uniform vec3 u_sun;            // linear colour times strength
uniform vec3 u_sky;            // linear, times the ambient strength
uniform vec3 u_ground;
// The fog's ramp as a plane: 0 at the fog's start along the view's forward axis, 1 at its end.
// It is linear in the world, so it interpolates exactly and leaves the pixel only the curve.
uniform vec4 u_fog_plane;
// A box's and the ground's faces are flat, so their light is the same at every vertex of a face
// and needs no interpolating across it.
#if SURFACE > 0
#define FACE flat
#else
#define FACE
#endif
FACE out vec4 v_ambient;       // the albedo in the sky and ground light; the alpha
FACE out vec3 v_direct;        // the albedo in the sun on this face, before its shadow
out vec3 v_shadow;
out float v_fog;
#if SURFACE > 0
out vec2 v_pattern;            // where on the surface's pattern, in world metres
#endif
#if SURFACE > 1
out vec2 v_face;               // from the face's centre, in metres
flat out vec2 v_half;          // half the face's size, in metres
#endif
#ifdef POINTS
out vec3 v_world;
out vec3 v_normal;
out vec3 v_albedo;
#endif
#endif
void main() {
    float ry = 0.5 * min(min(i_size.x, i_size.z), i_size.y);
    vec3 s = vec3(i_size.x, 2.0 * ry, i_size.z);
    float half_length = max(0.5 * i_size.y - ry, 0.0);
    vec3 local = a_position * s + vec3(0.0, a_cap * half_length, 0.0);
    vec4 world = i_model * vec4(local, 1.0);
    gl_Position = u_view_projection * world;
#ifndef SHADOW_PASS
    mat3 m = mat3(i_model);
    // The cofactor matrix turns normals like the inverse transpose, without dividing by a
    // determinant that may be zero; its sign is put back so that normals keep pointing out.
    mat3 cofactor = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
    float handed = dot(m[0], cross(m[1], m[2])) < 0.0 ? -1.0 : 1.0;
    vec3 n = handed * (cofactor * (a_normal / max(s, vec3(1e-6))));
    float len = length(n);
    n = len > 1e-8 ? n / len : vec3(0.0, 1.0, 0.0);
    // Linear light from the sRGB colour (a gamma of 2, close to sRGB's and cheap).
    vec3 albedo = i_color.rgb * i_color.rgb;
    v_ambient = vec4(albedo * mix(u_ground, u_sky, n.y * 0.5 + 0.5), i_color.a);
    v_direct = albedo * u_sun * max(dot(n, u_to_sun), 0.0);
    // Looked up a little off the surface along its normal, so that a face does not shadow
    // itself. The sun's view is orthographic, so this interpolates exactly across the face.
    v_shadow = (u_shadow_matrix * vec4(world.xyz + n * 0.06, 1.0)).xyz;
    v_fog = dot(u_fog_plane.xyz, world.xyz) + u_fog_plane.w;
#if SURFACE > 0
    // Floors take their tiles from above; walls and covers lay theirs across the face, on the
    // tops too.
    vec3 an = abs(n);
    vec2 across = an.x > an.z ? world.zy : world.xy;
    v_pattern = (SURFACE == 1 || an.y > 0.7) ? world.xz : across;
#endif
#if SURFACE > 1
    // The face's own axes, for its edges: the two the local normal does not point along.
    vec3 scale = vec3(length(m[0]), length(m[1]), length(m[2])) * s;
    vec3 ln = abs(a_normal);
    vec3 p = a_position * scale;
    vec2 face = ln.x > 0.5 ? p.yz : (ln.y > 0.5 ? p.xz : p.xy);
    vec2 size = ln.x > 0.5 ? scale.yz : (ln.y > 0.5 ? scale.xz : scale.xy);
    v_face = face;
    v_half = 0.5 * size;
#endif
#ifdef POINTS
    v_world = world.xyz;
    v_normal = n;
    v_albedo = albedo;
#endif
#endif
}
)";

// The depth of the sun's view: nothing to write but depth.
constexpr const char* kShadowFragmentShader = R"(
out vec4 o_color;
void main() { o_color = vec4(1.0); }
)";

// The pixel's light in linear space: the sun through its shadow, the sky and ground light, the
// surface's detail, point lights when there are any, and a fog by depth; the result goes out
// gamma-encoded (the frame buffer holds sRGB values) by a square root.
constexpr const char* kFragmentShader = R"(
#if SURFACE > 0
#define FACE flat
#else
#define FACE
#endif
FACE in vec4 v_ambient;
FACE in vec3 v_direct;
in vec3 v_shadow;
in float v_fog;
#if SURFACE > 0
in vec2 v_pattern;
#endif
#if SURFACE > 1
in vec2 v_face;
flat in vec2 v_half;
#endif
#ifdef POINTS
in vec3 v_world;
in vec3 v_normal;
in vec3 v_albedo;
uniform vec4 u_point_position[4];  // xyz, radius
uniform vec4 u_point_color[4];     // linear colour times strength
uniform int u_point_count;
#endif
#ifdef CLEAR
uniform vec4 u_viewport;           // x, y, width, height in pixels
#endif
out vec4 o_color;
uniform vec3 u_fog_color;  // linear
uniform vec3 u_fog;        // start, end, most (only the most is read here)
uniform highp sampler2DShadow u_shadow;

#if SURFACE > 0
float hash(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

// How far (0 to 1) a seam of `width` metres lies from a point `f` of the way across its cell
// (0 to 1 each way) of `cell` metres. The patterns work in cells, so that the cell's number and
// the place in it come from one floor.
float seam(vec2 f, vec2 cell, float width) {
    vec2 d = min(f, 1.0 - f) * cell;
    return smoothstep(0.0, width, min(d.x, d.y));
}
#endif

void main() {
#ifdef CLEAR
    vec2 from_middle = gl_FragCoord.xy - (u_viewport.xy + 0.5 * u_viewport.zw);
    if (dot(from_middle, from_middle) < 0.0196 * u_viewport.w * u_viewport.w &&
        ((int(gl_FragCoord.x) + int(gl_FragCoord.y)) & 1) == 0) discard;
#endif
    // One lookup with the comparison filtered between the four nearest texels: the edge is a
    // smooth ramp a texel wide that does not flicker from frame to frame. The map's outermost
    // texels are kept clear, so that a point outside it reads as lit.
    float lit = texture(u_shadow, vec3(v_shadow.xy, min(v_shadow.z, 1.0)));
    float tone = 1.0;
#if SURFACE == 1
    vec2 cell = floor(v_pattern);
    tone = (0.9 + 0.2 * hash(cell)) * mix(0.55, 1.0, seam(v_pattern - cell, vec2(1.0), 0.03));
#elif SURFACE == 2
    // Bricks of 0.6 by 0.3 m, every other course shifted by half a brick.
    vec2 q = v_pattern * vec2(1.0 / 0.6, 1.0 / 0.3);
    q.x += fract(0.5 * floor(q.y));
    vec2 cell = floor(q);
    tone = (0.88 + 0.24 * hash(cell)) * mix(0.6, 1.0, seam(q - cell, vec2(0.6, 0.3), 0.025));
#elif SURFACE == 3
    float row = floor(v_pattern.y / 0.2);
    float grain = 0.92 + 0.08 * sin(v_pattern.x * 9.0 + hash(vec2(row)) * 20.0);
    vec2 q = vec2(v_pattern.x + row * 0.7, v_pattern.y) * vec2(1.0 / 1.4, 1.0 / 0.2);
    float joint = seam(q - floor(q), vec2(1.4, 0.2), 0.02);
    tone = grain * (0.9 + 0.2 * hash(vec2(row, 3.0))) * mix(0.5, 1.0, joint);
#endif
#if SURFACE > 1
    // A wall's or a cover's edges facing the sun catch a little more of it, so that its shape reads.
    vec2 to_edge = v_half - abs(v_face);
    lit += 0.35 * (1.0 - smoothstep(0.0, 0.07, min(to_edge.x, to_edge.y)));
#endif
    vec3 color = (v_ambient.rgb + v_direct * lit) * tone;
#ifdef POINTS
    vec3 n = normalize(v_normal);
    for (int i = 0; i < 4; ++i) {
        if (i >= u_point_count) break;
        vec3 to = u_point_position[i].xyz - v_world;
        float dist = length(to);
        float fall = clamp(1.0 - dist / u_point_position[i].w, 0.0, 1.0);
        color += v_albedo * tone * u_point_color[i].rgb * fall * fall *
                 max(dot(n, to / max(dist, 1e-4)), 0.0);
    }
#endif
    float fog = u_fog.z * smoothstep(0.0, 1.0, v_fog);
    color = mix(color, u_fog_color, fog);
    o_color = vec4(sqrt(clamp(color, 0.0, 1.0)), v_ambient.a);
}
)";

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

// The meshes: a box, a plane, and the round shapes each in a fine, a middle, a coarse, a tiny
// make and a dot.
enum MeshIndex {
    kBoxMesh,
    kPlaneMesh,
    kFineSphere,
    kMidSphere,
    kCoarseSphere,
    kTinySphere,
    kDotSphere,
    kFineCapsule,
    kMidCapsule,
    kCoarseCapsule,
    kTinyCapsule,
    kDotCapsule
};

// How finely a round shape is made, by how many pixels its outline spans across its radius: a
// polygon of n sides misses the circle by r (1 - cos(pi / n)), and each make is used only where
// that stays under about a pixel (the coarse one's 10 sides up to 20 pixels, the middle one's 20
// up to 64, the fine one's 28 up to some 160; a sphere's outline seen from the side is its
// stacks' rings, so each has half as many stacks as sides). Near figures (the hero's head and
// body, a close enemy) get round outlines; the many small and far shapes stay cheap. The coarse
// capsule keeps 8 sides: the far figures' limbs are most of what a level draws, and they are
// thin, a few pixels across.
constexpr float kFineFromPixels = 64.0f;
constexpr float kMidFromPixels = 20.0f;
// Below this many pixels of radius a round shape is a dot of a few pixels (a far figure's
// limbs): six sides are as round as its pixels can show, and a far crowd costs few vertices.
constexpr float kTinyBelowPixels = 2.5f;
// Below a pixel of radius a round shape lights a pixel or four: four sides (a sphere an
// octahedron, a capsule a square rod with pointed ends, 8 and 16 triangles against the tiny
// make's 24) cover the same pixels, and most of a large level's far crowd is that small.
constexpr float kDotBelowPixels = 1.0f;

int mesh_index(ShapeKind kind, float pixels) {
    const int detail = pixels >= kFineFromPixels    ? 0
                       : pixels >= kMidFromPixels   ? 1
                       : pixels >= kTinyBelowPixels ? 2
                       : pixels >= kDotBelowPixels  ? 3
                                                    : 4;
    switch (kind) {
        case ShapeKind::Box:
            return kBoxMesh;
        case ShapeKind::Sphere:
            return kFineSphere + detail;
        case ShapeKind::Capsule:
            return kFineCapsule + detail;
        case ShapeKind::Plane:
            return kPlaneMesh;
    }
    return kBoxMesh;
}

// The mesh a shape's shadow is cast with: the coarse make of a round one. The shadow map's
// texels are some 3.5 cm wide, so its sides miss a figure's head or body (half a metre across
// at most) by under a texel; and as its faces lie inside the round surface, they never shadow
// the surface they stand for.
int shadow_mesh(int mesh) {
    if (mesh == kFineSphere || mesh == kMidSphere) return kCoarseSphere;
    if (mesh == kFineCapsule || mesh == kMidCapsule) return kCoarseCapsule;
    return mesh;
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

glm::vec3 linear(const engine::ui::Color& c) {
    const glm::vec3 v{std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f),
                      std::clamp(c.b, 0.0f, 1.0f)};
    return v * v;
}

// Depth-tested, depth-writing, back faces culled, no blending: how the shadow map and the
// opaque shapes are drawn.
void opaque_state() {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
}

// How deep the sun's view is, in metres along its rays, centred on the map's focus.
constexpr float kShadowDepth = 160.0f;

// Whether a sphere's shadow can fall on anything in view: the sphere swept away from the sun
// (`along`, as long as the shadow map is deep) reaches into the view's frustum, as far as its
// planes one by one can tell. A caster whose shadow falls only where the view does not look
// (behind the eye, off to a side) costs the shadow map's every vertex for nothing.
bool shadow_reaches(const std::array<glm::vec4, 6>& planes, const glm::vec3& center, float radius,
                    const glm::vec3& along) {
    for (const glm::vec4& p : planes) {
        const glm::vec3 n(p);
        const float near_end = glm::dot(n, center) + p.w;
        const float far_end = near_end + glm::dot(n, along);
        if (near_end < -radius && far_end < -radius) return false;
    }
    return true;
}

// The six planes (inward normal, offset) of what a view-projection matrix sees.
std::array<glm::vec4, 6> frustum_planes(const glm::mat4& m) {
    const glm::vec4 row0{m[0][0], m[1][0], m[2][0], m[3][0]};
    const glm::vec4 row1{m[0][1], m[1][1], m[2][1], m[3][1]};
    const glm::vec4 row2{m[0][2], m[1][2], m[2][2], m[3][2]};
    const glm::vec4 row3{m[0][3], m[1][3], m[2][3], m[3][3]};
    std::array<glm::vec4, 6> planes{row3 + row0, row3 - row0, row3 + row1,
                                    row3 - row1, row3 + row2, row3 - row2};
    for (glm::vec4& p : planes) {
        const float length = glm::length(glm::vec3(p));
        if (length > 0.0f) p /= length;
    }
    return planes;
}

// Whether a sphere reaches inside the planes (it may still lie just outside a corner).
bool inside(const std::array<glm::vec4, 6>& planes, const glm::vec3& center, float radius) {
    for (const glm::vec4& p : planes) {
        if (glm::dot(glm::vec3(p), center) + p.w < -radius) return false;
    }
    return true;
}

float finite_or(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

}  // namespace

SceneRenderer::Light SceneRenderer::scene_light(const engine::Engine& engine, const View& view) {
    static const Lighting kDefault;
    const Lighting* lighting = &kDefault;
    for (const Lighting* l : engine.find_objects_of_type<Lighting>()) {
        if (l->enabled()) {
            lighting = l;
            break;
        }
    }
    Light out;
    glm::vec3 to_sun = lighting->sun_direction;
    const float length = glm::length(to_sun);
    to_sun = std::isfinite(length) && length > 1e-6f ? to_sun / length : glm::vec3(0, 1, 0);
    out.to_sun = to_sun;
    out.sun = linear(lighting->sun_color) * std::max(finite_or(lighting->sun_strength, 0.0f), 0.0f);
    const float ambient = std::max(finite_or(lighting->ambient_strength, 0.0f), 0.0f);
    out.sky = linear(lighting->sky_color) * ambient;
    out.ground = linear(lighting->ground_color) * ambient;
    out.fog_color = linear(view.background);
    const float fog_start = std::max(finite_or(lighting->fog_start, 1e4f), 0.0f);
    out.fog = {fog_start, std::max(finite_or(lighting->fog_end, 1e4f), fog_start + 1e-3f),
               std::clamp(finite_or(lighting->fog_max, 0.0f), 0.0f, 1.0f)};

    // The shadow map: an orthographic view along the sun's rays of a square around the focus.
    // Its centre moves in whole texels of the map, so that the shadows' edges stay put while
    // the view moves.
    const float extent = std::clamp(finite_or(lighting->shadow_extent, 36.0f), 4.0f, 400.0f);
    glm::vec3 center = view.eye + view.forward * (extent / 3.0f);
    if (const engine::GameObject* focus = lighting->focus.get();
        focus != nullptr && focus->active_in_hierarchy()) {
        center = focus->position();
    }
    out.shadow_center = center;
    out.shadow_extent = extent;
    const glm::vec3 up = std::abs(to_sun.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    const glm::mat4 light_view = glm::lookAtRH(glm::vec3(0.0f), -to_sun, up);
    glm::vec3 c = glm::vec3(light_view * glm::vec4(center, 1.0f));
    const float texel = extent / static_cast<float>(kShadowSize);
    c.x = std::floor(c.x / texel) * texel;
    c.y = std::floor(c.y / texel) * texel;
    const float half = extent * 0.5f;
    const float depth = kShadowDepth * 0.5f;  // in front of and behind the centre
    const glm::mat4 projection =
        glm::orthoRH_NO(c.x - half, c.x + half, c.y - half, c.y + half, -c.z - depth, -c.z + depth);
    out.shadow_view_projection = projection * light_view;
    // From clip space's -1..1 to the texture's 0..1, in x, y and depth.
    const glm::mat4 to_texture =
        glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f)), glm::vec3(0.5f));
    out.shadow_texture = to_texture * out.shadow_view_projection;

    // The point lights nearest the eye.
    struct Near {
        float distance_sq;
        const PointLight* light;
    };
    std::array<Near, kMaxPointLights> nearest{};
    int count = 0;
    for (const PointLight* p : engine.find_objects_of_type<PointLight>()) {
        if (!p->enabled() || !(p->radius > 0.0f) || !(p->strength > 0.0f)) continue;
        const glm::vec3 at = p->game_object().position();
        const glm::vec3 d = at - view.eye;
        const float dsq = glm::dot(d, d);
        if (!std::isfinite(dsq)) continue;
        if (count < kMaxPointLights) {
            nearest[static_cast<std::size_t>(count++)] = {dsq, p};
        } else {
            auto far = std::max_element(
                nearest.begin(), nearest.end(),
                [](const Near& a, const Near& b) { return a.distance_sq < b.distance_sq; });
            if (dsq < far->distance_sq) *far = {dsq, p};
        }
    }
    out.point_count = count;
    for (int i = 0; i < count; ++i) {
        const PointLight& p = *nearest[static_cast<std::size_t>(i)].light;
        out.point_position[static_cast<std::size_t>(i)] =
            glm::vec4(p.game_object().position(), std::min(p.radius, 100.0f));
        out.point_color[static_cast<std::size_t>(i)] =
            glm::vec4(linear(p.color) * std::min(p.strength, 50.0f), 0.0f);
    }
    return out;
}

bool SceneRenderer::Sight::may_show(const glm::vec3& center, float radius) const {
    return inside(view, center, radius) || inside(shadow, center, radius);
}

SceneRenderer::Sight SceneRenderer::sight(const engine::Engine& engine, const View& view) {
    Sight out;
    out.view = frustum_planes(view.view_projection());
    out.shadow = frustum_planes(scene_light(engine, view).shadow_view_projection);
    return out;
}

SceneRenderer::~SceneRenderer() {
    for (Mesh& mesh : meshes_) {
        if (mesh.vao != 0) glDeleteVertexArrays(1, &mesh.vao);
        if (mesh.vertices != 0) glDeleteBuffers(1, &mesh.vertices);
        if (mesh.indices != 0) glDeleteBuffers(1, &mesh.indices);
    }
    if (instance_buffer_ != 0) glDeleteBuffers(1, &instance_buffer_);
    for (auto& variant : programs_) {
        for (Program& program : variant) {
            if (program.id != 0) glDeleteProgram(program.id);
        }
    }
    if (shadow_program_ != 0) glDeleteProgram(shadow_program_);
    for (ShadowMap& map : shadow_maps_) {
        if (map.framebuffer != 0) glDeleteFramebuffers(1, &map.framebuffer);
        if (map.texture != 0) glDeleteTextures(1, &map.texture);
    }
}

bool SceneRenderer::make_program(Program& program, int variant, bool points, std::string& error) {
    std::string defines =
        "#define SURFACE " + std::to_string(variant == kClearVariant ? 0 : variant) + "\n";
    if (variant == kClearVariant) defines += "#define CLEAR 1\n";
    if (points) defines += "#define POINTS 1\n";
    program.id = link_program(defines, kVertexShader, kFragmentShader, "shape", error);
    if (program.id == 0) return false;
    const char* const names[kUniforms] = {
        "u_view_projection", "u_to_sun",      "u_sun",         "u_sky",           "u_ground",
        "u_fog_plane",     "u_fog_color",   "u_fog",         "u_shadow_matrix", "u_shadow",
        "u_point_position",  "u_point_color", "u_point_count", "u_viewport"};
    for (int i = 0; i < kUniforms; ++i) {
        program.uniforms[static_cast<std::size_t>(i)] = glGetUniformLocation(program.id, names[i]);
    }
    return true;
}

void SceneRenderer::use(const Program& program, const Light& light, const View& view,
                        const std::array<GLint, 4>& viewport) const {
    const auto& u = program.uniforms;
    glUseProgram(program.id);
    glUniformMatrix4fv(u[0], 1, GL_FALSE, glm::value_ptr(view.view_projection()));
    glUniform3fv(u[1], 1, glm::value_ptr(light.to_sun));
    glUniform3fv(u[2], 1, glm::value_ptr(light.sun));
    glUniform3fv(u[3], 1, glm::value_ptr(light.sky));
    glUniform3fv(u[4], 1, glm::value_ptr(light.ground));
    // The fog's ramp: the depth along the view's axis, from the fog's start, over its length.
    const glm::vec3 forward = glm::normalize(view.forward);
    const float ramp = 1.0f / std::max(light.fog.y - light.fog.x, 1e-3f);
    const glm::vec3 across = forward * ramp;
    glUniform4f(u[5], across.x, across.y, across.z,
                (-glm::dot(forward, view.eye) - light.fog.x) * ramp);
    glUniform3fv(u[6], 1, glm::value_ptr(light.fog_color));
    glUniform3fv(u[7], 1, glm::value_ptr(light.fog));
    glUniformMatrix4fv(u[8], 1, GL_FALSE, glm::value_ptr(light.shadow_texture));
    glUniform1i(u[9], 0);
    if (u[10] >= 0) {
        glUniform4fv(u[10], kMaxPointLights, glm::value_ptr(light.point_position[0]));
        glUniform4fv(u[11], kMaxPointLights, glm::value_ptr(light.point_color[0]));
        glUniform1i(u[12], light.point_count);
    }
    if (u[13] >= 0) {
        glUniform4f(u[13], static_cast<float>(viewport[0]), static_cast<float>(viewport[1]),
                    static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));
    }
}

bool SceneRenderer::init(std::string& error) {
    for (int v = 0; v < kVariants; ++v) {
        for (int points = 0; points < 2; ++points) {
            if (!make_program(
                    programs_[static_cast<std::size_t>(v)][static_cast<std::size_t>(points)], v,
                    points == 1, error)) {
                return false;
            }
        }
    }
    shadow_program_ = link_program("#define SHADOW_PASS 1\n", kVertexShader, kShadowFragmentShader,
                                   "shadow", error);
    if (shadow_program_ == 0) return false;
    u_shadow_view_projection_ = glGetUniformLocation(shadow_program_, "u_view_projection");

    // The sun's depth: depth textures compared in the lookup, filtered between their texels.
    for (ShadowMap& map : shadow_maps_) {
        glGenTextures(1, &map.texture);
        glBindTexture(GL_TEXTURE_2D, map.texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0,
                     GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &map.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, map.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, map.texture, 0);
        const GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete) {
            error = "the shadow map's frame buffer is not complete";
            return false;
        }
    }

    glGenBuffers(1, &instance_buffer_);
    const MeshData box = box_mesh();
    const MeshData plane = plane_mesh();
    const MeshData fine_sphere = round_mesh(28, 14, false);
    const MeshData mid_sphere = round_mesh(20, 10, false);
    const MeshData coarse_sphere = round_mesh(10, 6, false);
    const MeshData fine_capsule = round_mesh(28, 14, true);
    const MeshData mid_capsule = round_mesh(20, 10, true);
    const MeshData coarse_capsule = round_mesh(8, 4, true);
    const MeshData tiny_sphere = round_mesh(6, 3, false);
    const MeshData tiny_capsule = round_mesh(6, 2, true);
    const MeshData dot_sphere = round_mesh(4, 2, false);
    const MeshData dot_capsule = round_mesh(4, 2, true);
    make_mesh(meshes_[kBoxMesh], box.vertices, box.indices);
    make_mesh(meshes_[kPlaneMesh], plane.vertices, plane.indices);
    make_mesh(meshes_[kFineSphere], fine_sphere.vertices, fine_sphere.indices);
    make_mesh(meshes_[kMidSphere], mid_sphere.vertices, mid_sphere.indices);
    make_mesh(meshes_[kCoarseSphere], coarse_sphere.vertices, coarse_sphere.indices);
    make_mesh(meshes_[kFineCapsule], fine_capsule.vertices, fine_capsule.indices);
    make_mesh(meshes_[kMidCapsule], mid_capsule.vertices, mid_capsule.indices);
    make_mesh(meshes_[kCoarseCapsule], coarse_capsule.vertices, coarse_capsule.indices);
    make_mesh(meshes_[kTinySphere], tiny_sphere.vertices, tiny_sphere.indices);
    make_mesh(meshes_[kTinyCapsule], tiny_capsule.vertices, tiny_capsule.indices);
    make_mesh(meshes_[kDotSphere], dot_sphere.vertices, dot_sphere.indices);
    make_mesh(meshes_[kDotCapsule], dot_capsule.vertices, dot_capsule.indices);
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

void SceneRenderer::draw_batch(int batch, std::size_t first, std::size_t count, Pass pass,
                               int program) {
    if (count == 0) return;
    bool& drawn = drawn_[static_cast<std::size_t>((pass * kPrograms + program) * kKinds * 2 +
                                                  batch % (kKinds * 2))];
    if (!drawn && !warming_) ++cold_draws_;
    drawn = true;
    const Mesh& mesh = meshes_[static_cast<std::size_t>((batch / 2) % kKinds)];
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

void SceneRenderer::prepare(const engine::Engine& engine, const View& view,
                            const std::array<GLint, 4>& viewport) {
    draw_calls_ = 0;
    shapes_drawn_ = 0;
    ready_ = false;

    viewport_ = viewport;
    for (auto& batch : opaque_) batch.clear();
    for (auto& batch : casters_) batch.clear();
    transparent_.clear();

    // Only what the view or the sun's map can show goes to the GPU: every vertex costs,
    // whether or not it ends up on screen.
    light_ = scene_light(engine, view);
    Light& light = light_;
    const std::array<glm::vec4, 6> in_view = frustum_planes(view.view_projection());
    const std::array<glm::vec4, 6> in_shadow = frustum_planes(light.shadow_view_projection);
    const glm::vec3 shadow_sweep = -light.to_sun * kShadowDepth;
    // Pixels per metre of radius at one metre from the eye, for the round shapes' meshes.
    const float fov = std::clamp(finite_or(view.field_of_view, 60.0f), 1.0f, 179.0f);
    const float pixels_per_radian =
        0.5f * static_cast<float>(viewport[3]) / std::tan(glm::radians(fov) * 0.5f);

    for (const Shape* shape : engine.find_objects_of_type<Shape>()) {
        if (!shape->enabled() || !shape->visible || shape->color.a <= 0.0f) continue;
        const engine::GameObject& object = shape->game_object();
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
        // The shape's placed extent along each of its axes; a sphere around it: half their sum
        // bounds every corner.
        const glm::vec3 extent = glm::vec3(glm::length(glm::vec3(instance.model[0])),
                                           glm::length(glm::vec3(instance.model[1])),
                                           glm::length(glm::vec3(instance.model[2]))) *
                                 glm::vec3(instance.size);
        const glm::vec3 center(world[3]);
        const float radius = 0.5f * (extent.x + extent.y + extent.z);
        const bool seen = inside(in_view, center, radius);
        const bool casts = shape->casts_shadow && shape->kind != ShapeKind::Plane &&
                           shape->color.a >= 1.0f && inside(in_shadow, center, radius) &&
                           shadow_reaches(in_view, center, radius, shadow_sweep);
        if (!seen && !casts) continue;
        const glm::vec3 d = center - view.eye;
        const float distance_sq = glm::dot(d, d);
        const float distance = std::max(std::sqrt(distance_sq), 1e-3f);
        // The round shapes' outline: a sphere's smallest extent, a capsule's across its length.
        const float across =
            0.5f * (shape->kind == ShapeKind::Capsule ? std::min(extent.x, extent.z)
                                                      : std::min({extent.x, extent.y, extent.z}));
        const int kind = mesh_index(shape->kind, across / distance * pixels_per_radian);
        instance.color = color_of(shape->color);
        // Only boxes have the faces and edges a surface's detail is laid out on; the plane
        // (the ground) takes tiles.
        const bool detailed = shape->kind == ShapeKind::Box || shape->kind == ShapeKind::Plane;
        int variant = detailed ? std::clamp(static_cast<int>(shape->surface), 0, 3) : 0;
        if (shape->clear_at_crosshair && variant == 0) variant = kClearVariant;
        const glm::mat3 m(instance.model);
        const bool mirrored = glm::dot(m[0], glm::cross(m[1], m[2])) < 0.0f;
        const int batch = (variant * kKinds + kind) * 2 + (mirrored ? 1 : 0);
        // The shadow pass draws every caster with one program: by mesh and handedness only.
        if (casts)
            casters_[static_cast<std::size_t>(shadow_mesh(kind) * 2 + (mirrored ? 1 : 0))]
                .push_back(instance);
        if (!seen) continue;
        if (instance.color.a < 1.0f) {
            transparent_.push_back({distance_sq, object.creation_number(), batch, instance});
        } else {
            opaque_[static_cast<std::size_t>(batch)].push_back(
                {distance_sq, object.creation_number(), instance});
        }
    }
    std::sort(transparent_.begin(), transparent_.end(),
              [](const Transparent& a, const Transparent& b) {
                  if (a.distance_sq != b.distance_sq) return a.distance_sq > b.distance_sq;
                  return a.order < b.order;
              });

    // One stream for the frame: the opaque batches near to far (so that the depth test spares
    // the pixels hidden behind), the shadow casters, then the see-through shapes in their order.
    stream_.clear();
    std::array<std::size_t, kBatches>& first = first_;
    for (int b = 0; b < kBatches; ++b) {
        auto& batch = opaque_[static_cast<std::size_t>(b)];
        std::sort(batch.begin(), batch.end(), [](const Opaque& x, const Opaque& y) {
            if (x.distance_sq != y.distance_sq) return x.distance_sq < y.distance_sq;
            return x.order < y.order;
        });
        first[static_cast<std::size_t>(b)] = stream_.size();
        for (const Opaque& o : batch) stream_.push_back(o.instance);
    }
    std::array<std::size_t, kKinds * 2> casters_first{};
    for (std::size_t b = 0; b < casters_.size(); ++b) {
        casters_first[b] = stream_.size();
        stream_.insert(stream_.end(), casters_[b].begin(), casters_[b].end());
    }
    transparent_first_ = stream_.size();
    for (const Transparent& t : transparent_) stream_.push_back(t.instance);
    shapes_drawn_ = static_cast<int>(transparent_.size());
    for (const auto& batch : opaque_) shapes_drawn_ += static_cast<int>(batch.size());
    if (stream_.empty()) return;

    fit_instances(stream_.size());
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(stream_.size() * sizeof(Instance)),
                    stream_.data());

    opaque_state();

    // The sun's depth, into the shadow map. Its outermost texels stay clear (far), so that
    // lookups beyond the map read as lit.
    ShadowMap& target = shadow_maps_[static_cast<std::size_t>(next_shadow_map_)];
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, kShadowSize, kShadowSize);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 1, kShadowSize - 2, kShadowSize - 2);
    glUseProgram(shadow_program_);
    glUniformMatrix4fv(u_shadow_view_projection_, 1, GL_FALSE,
                       glm::value_ptr(light.shadow_view_projection));
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.0f);
    for (std::size_t b = 0; b < casters_.size(); ++b) {
        draw_batch(static_cast<int>(b), casters_first[b], casters_[b].size(), kShadowPass, 0);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);

    // The map drawn now is read from the next frame on; this frame reads the one drawn in the
    // last, while it still fits (the same sun, the focus moved little). A software renderer
    // then draws the new map while the view is drawn, rather than waiting for it in between;
    // the casters' shadows lag one frame. After a cut or on the first frame, the new map is
    // read at once.
    ++frame_;
    target.to_sun = light.to_sun;
    target.center = light.shadow_center;
    target.texture_matrix = light.shadow_texture;
    target.frame = frame_;
    const ShadowMap& last = shadow_maps_[static_cast<std::size_t>(1 - next_shadow_map_)];
    const bool last_fits =
        last.frame + 1 == frame_ && last.to_sun == light.to_sun &&
        glm::distance(last.center, light.shadow_center) < light.shadow_extent / 8.0f;
    const ShadowMap& read = last_fits ? last : target;
    light.shadow_texture = read.texture_matrix;
    read_texture_ = read.texture;
    next_shadow_map_ = 1 - next_shadow_map_;
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
    ready_ = true;
}

void SceneRenderer::draw_view(const View& view) {
    if (!ready_) return;
    ready_ = false;
    const Light& light = light_;
    const std::array<GLint, 4>& viewport = viewport_;
    const std::array<std::size_t, kBatches>& first = first_;
    const std::size_t transparent_first = transparent_first_;
    opaque_state();
    glBindBuffer(GL_ARRAY_BUFFER, instance_buffer_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, read_texture_);
    const std::size_t points = light.point_count > 0 ? 1 : 0;
    const int program_points = static_cast<int>(points);
    int used = -1;
    const auto use_variant = [&](int variant) {
        if (variant == used) return;
        use(programs_[static_cast<std::size_t>(variant)][points], light, view, viewport);
        used = variant;
    };
    // The near, small things first and the ground last, so that the depth test spares the
    // pixels of what lies behind: the see-through hero, the other plain shapes (the figures),
    // the covers, the walls, the ground.
    constexpr std::array<int, kVariants> kOrder = {kClearVariant, 0, 3, 2, 1};
    for (int i = 0; i < kBatches; ++i) {
        const int b =
            kOrder[static_cast<std::size_t>(i / (kKinds * 2))] * kKinds * 2 + i % (kKinds * 2);
        const std::size_t count = opaque_[static_cast<std::size_t>(b)].size();
        if (count == 0) continue;
        use_variant(b / (kKinds * 2));
        draw_batch(b, first[static_cast<std::size_t>(b)], count, kOpaquePass,
                   used * 2 + program_points);
    }

    if (!transparent_.empty()) {
        glEnable(GL_BLEND);
        // The colour blends; the frame's alpha stays opaque (screenshots are opaque).
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        glDepthMask(GL_FALSE);
        // Runs of the same mesh and program in the far-to-near order share one draw.
        std::size_t run = 0;
        for (std::size_t i = 1; i <= transparent_.size(); ++i) {
            if (i == transparent_.size() || transparent_[i].batch != transparent_[run].batch) {
                use_variant(transparent_[run].batch / (kKinds * 2));
                draw_batch(transparent_[run].batch, transparent_first + run, i - run, kClearPass,
                           used * 2 + program_points);
                run = i;
            }
        }
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    leave_gl_state();
}

}  // namespace engine::render

namespace engine::render {

void SceneRenderer::leave_gl_state() {
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
}

void SceneRenderer::fit_instances(std::size_t count) {
    glBindBuffer(GL_ARRAY_BUFFER, instance_buffer_);
    if (count > instance_capacity_) {
        if (!warming_) ++cold_draws_;
        instance_capacity_ = std::max<std::size_t>(count * 3 / 2, 256);
    }
    // A fresh store each frame (the driver hands a new one while the last frame's is in use).
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instance_capacity_ * sizeof(Instance)),
                 nullptr, GL_STREAM_DRAW);
}

void SceneRenderer::warm_up() {
    // Room for a busy level's shapes and their shadows' casters, so that the stream's store
    // does not grow in the first frames of a fight.
    constexpr std::size_t kWarmInstances = 4096;
    warming_ = true;
    // One small shape in the middle of the view (the identity's clip space) and of the sun's.
    Instance instance{};
    instance.model = glm::mat4(0.5f);
    instance.model[3][3] = 1.0f;
    instance.size = glm::vec4(1.0f);
    instance.color = glm::vec4(0.5f, 0.5f, 0.5f, 0.5f);
    fit_instances(kWarmInstances);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(Instance), &instance);
    const View view{};
    Light light;
    light.point_count = 1;
    light.point_color[0] = glm::vec4(1.0f);
    light.fog = glm::vec3(10.0f, 20.0f, 0.5f);
    const std::array<GLint, 4> pixel = {0, 0, 1, 1};

    opaque_state();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.0f);
    glUseProgram(shadow_program_);
    glUniformMatrix4fv(u_shadow_view_projection_, 1, GL_FALSE, glm::value_ptr(glm::mat4(1.0f)));
    for (ShadowMap& map : shadow_maps_) {
        glBindFramebuffer(GL_FRAMEBUFFER, map.framebuffer);
        glViewport(0, 0, 1, 1);
        for (int b = 0; b < kKinds * 2; ++b) draw_batch(b, 0, 1, kShadowPass, 0);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 1, 1);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadow_maps_[0].texture);
    for (int pass = kOpaquePass; pass <= kClearPass; ++pass) {
        if (pass == kClearPass) {
            glEnable(GL_BLEND);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
            glDepthMask(GL_FALSE);
        }
        for (int variant = 0; variant < kVariants; ++variant) {
            for (int points = 0; points < 2; ++points) {
                use(programs_[static_cast<std::size_t>(variant)][static_cast<std::size_t>(points)],
                    light, view, pixel);
                for (int b = 0; b < kKinds * 2; ++b) {
                    draw_batch(variant * kKinds * 2 + b, 0, 1, static_cast<Pass>(pass),
                               variant * 2 + points);
                }
            }
        }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    leave_gl_state();
    warming_ = false;
}

}  // namespace engine::render
