// PNG form of studio frames: 8-bit RGBA, no interlace, no ancillary chunks, the Sub
// filter on every row, one zlib stream from a fast single-pass deflate (or stored
// blocks when those are shorter) in one IDAT chunk.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/expected.hpp"

namespace studio {

// The whole file.
using PngEncoding = base::Expected<std::vector<uint8_t>>;

struct PngScratch;

// The filtered rows, the compressor and its output, kept between frames; keep one per
// thread that encodes frames repeatedly so that a frame allocates only its PNG bytes.
struct PngWorkspace {
    PngWorkspace();
    ~PngWorkspace();
    PngWorkspace(PngWorkspace&&) noexcept;
    PngWorkspace& operator=(PngWorkspace&&) noexcept;

    std::unique_ptr<PngScratch> scratch;
};

// Encodes width x height RGBA8 pixels (rows top to bottom, width * height * 4 bytes).
// Fails on a zero or over-large side and on a pixel buffer of the wrong length.
PngEncoding encode_png_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
PngEncoding encode_png_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, PngWorkspace& workspace);

}  // namespace studio
