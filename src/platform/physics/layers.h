#pragma once

#include <cstdint>
#include <initializer_list>

namespace engine::physics {

// The layer a collider is on. A pair of colliders touches only when each one's layer is in the
// other's mask; a query sees a collider only when its layer is in the query's mask.
enum class Layer : std::uint8_t {
    Default = 0,
    World,  // walls, cover, ground
    Hero,
    Enemy,
    Trigger,  // zones; note that trigger colliders are never hit by rays on any layer
    Projectile,
    Pickup,
};

// A set of layers, one bit per layer.
using LayerMask = std::uint32_t;

inline constexpr LayerMask kAllLayers = 0xffffffffu;
inline constexpr LayerMask kNoLayers = 0;

constexpr LayerMask layer_bit(Layer layer) noexcept {
    return LayerMask{1} << static_cast<unsigned>(layer);
}

constexpr LayerMask layer_mask(std::initializer_list<Layer> layers) noexcept {
    LayerMask mask = 0;
    for (Layer l : layers) mask |= layer_bit(l);
    return mask;
}

// Every layer but those given.
constexpr LayerMask all_layers_except(std::initializer_list<Layer> layers) noexcept {
    return kAllLayers & ~layer_mask(layers);
}

}  // namespace engine::physics
