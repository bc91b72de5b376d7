// The studio's named colours, packed as the scene expects them.
#pragma once

#include <cstdint>

#include "studio/sdf_scene.hpp"

namespace studio {

inline constexpr uint32_t CYAN = pack_rgba(34, 211, 238, 255);
inline constexpr uint32_t AMBER = pack_rgba(245, 158, 11, 255);
inline constexpr uint32_t GREEN = pack_rgba(52, 211, 153, 255);
inline constexpr uint32_t WHITE = pack_rgba(242, 247, 255, 255);
inline constexpr uint32_t GREY = pack_rgba(154, 174, 204, 255);
inline constexpr uint32_t WELL = pack_rgba(7, 11, 20, 255);
inline constexpr uint32_t TRANSPARENT = 0;

}  // namespace studio
