// The tile rasterizer: turns an SdfScene into RGBA8 pixels over a background, in single
// precision with a fixed operation order, so the same scene and size give the same bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "studio/large_buffer.hpp"

#include "studio/sdf_scene.hpp"

namespace studio {

// Frames are cut into square tiles of this many pixels; each tile draws only the
// primitives whose grown bounds touch it.
inline constexpr uint32_t kTileSize = 16;

struct RasterScratch;

// What the rasterizer keeps from frame to frame (tile bins, prepared primitives, column
// tables); keep one per rendering thread so that frames allocate nothing.
struct RasterWorkspace {
    RasterWorkspace();
    ~RasterWorkspace();
    RasterWorkspace(RasterWorkspace&&) noexcept;
    RasterWorkspace& operator=(RasterWorkspace&&) noexcept;

    std::unique_ptr<RasterScratch> scratch;
};

// Rasterizes into `rgba`, which must hold exactly width * height * 4 bytes (rows top to
// bottom, each pixel R, G, B, 255); returns false, writing nothing, when it does not.
bool rasterize_scene_into(const SdfScene& scene, uint32_t width, uint32_t height, RasterWorkspace& workspace,
                          std::span<uint8_t> rgba);

// The same into a new buffer of width * height * 4 bytes; empty when that size does not
// fit in memory's address range. Callers bound frame sizes before rendering.
PixelBytes rasterize_scene(const SdfScene& scene, uint32_t width, uint32_t height);

}  // namespace studio
