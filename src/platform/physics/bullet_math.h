#pragma once

// Conversions between the engine's GLM types and Bullet's, and the placement of a scene object
// as Bullet sees it. Internal to the physics piece.

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace engine::physics::detail {

inline btVector3 to_bt(const glm::vec3& v) {
    return btVector3(v.x, v.y, v.z);
}
inline glm::vec3 to_glm(const btVector3& v) {
    return glm::vec3(v.x(), v.y(), v.z());
}
inline btQuaternion to_bt(const glm::quat& q) {
    return btQuaternion(q.x, q.y, q.z, q.w);
}
inline glm::quat to_glm(const btQuaternion& q) {
    return glm::quat(q.w(), q.x(), q.y(), q.z());
}

inline bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A world matrix taken apart into position, rotation and (absolute) scale.
struct Pose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};

inline Pose decompose(const glm::mat4& m) {
    Pose p;
    p.position = glm::vec3(m[3]);
    glm::vec3 axes[3] = {glm::vec3(m[0]), glm::vec3(m[1]), glm::vec3(m[2])};
    const glm::vec3 fallback[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    glm::mat3 r(1.0f);
    for (int i = 0; i < 3; ++i) {
        float length = glm::length(axes[i]);
        p.scale[i] = length;
        r[i] = length > 1e-12f ? axes[i] / length : fallback[i];
    }
    p.rotation = glm::normalize(glm::quat_cast(r));
    return p;
}

// The transform of a shape whose centre sits at `offset` in the object's own (scaled) frame.
inline btTransform transform_of(const Pose& pose, const glm::vec3& offset) {
    glm::vec3 origin = pose.position + pose.rotation * (offset * pose.scale);
    return btTransform(to_bt(pose.rotation), to_bt(origin));
}

// Whether two scales differ by more than rounding (rotation changes the last bits).
inline bool scale_changed(const glm::vec3& a, const glm::vec3& b) {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(a[i] - b[i]) > 1e-5f * std::fmax(1.0f, std::fabs(b[i]))) return true;
    }
    return false;
}

}  // namespace engine::physics::detail
