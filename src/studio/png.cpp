#include "studio/png.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

namespace studio {
namespace {

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// PNG lengths and sizes are at most 2^31 - 1.
constexpr uint64_t kPngMax = 0x7FFFFFFF;
// A stored deflate block holds at most this many bytes.
constexpr size_t kStoredBlockMax = 65535;
constexpr uint8_t kFilterSub = 1;

void put_u32_be(std::vector<uint8_t>& out, uint32_t v) {
    out.insert(out.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                           static_cast<uint8_t>(v)});
}

// Appends a chunk whose data was already written at out[data_at...]: the length and
// type go in front (reserved by begin_chunk), the CRC over type and data behind.
size_t begin_chunk(std::vector<uint8_t>& out, const char (&type)[5]) {
    put_u32_be(out, 0);
    out.insert(out.end(), type, type + 4);
    return out.size();
}

void end_chunk(std::vector<uint8_t>& out, size_t data_at) {
    const size_t length = out.size() - data_at;
    const uint32_t len32 = static_cast<uint32_t>(length);
    uint8_t* head = out.data() + data_at - 8;
    head[0] = static_cast<uint8_t>(len32 >> 24);
    head[1] = static_cast<uint8_t>(len32 >> 16);
    head[2] = static_cast<uint8_t>(len32 >> 8);
    head[3] = static_cast<uint8_t>(len32);
    put_u32_be(out, static_cast<uint32_t>(libdeflate_crc32(0, out.data() + data_at - 4, length + 4)));
}

// The rows with their filter bytes, each filtered with Sub: every byte minus the byte
// one pixel (4 bytes) to its left, the first pixel as it is.
void filter_sub_rows(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, std::vector<uint8_t>& out) {
    const size_t row_bytes = size_t{width} * 4;
    out.resize((row_bytes + 1) * height);
    uint8_t* dst = out.data();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = rgba.data() + row_bytes * y;
        *dst++ = kFilterSub;
        std::copy(src, src + 4, dst);
        for (size_t i = 4; i < row_bytes; ++i) dst[i] = static_cast<uint8_t>(src[i] - src[i - 4]);
        dst += row_bytes;
    }
}

size_t stored_zlib_size(size_t n) {
    const size_t blocks = n == 0 ? 1 : (n + kStoredBlockMax - 1) / kStoredBlockMax;
    return 2 + blocks * 5 + n + 4;
}

// The zlib stream of `data` in stored (uncompressed) deflate blocks.
void append_stored_zlib(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
    out.push_back(0x78);  // deflate, 32 KiB window
    out.push_back(0x01);  // fastest; 0x7801 is a multiple of 31
    size_t pos = 0;
    do {
        const size_t n = std::min(kStoredBlockMax, data.size() - pos);
        const bool last = pos + n == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                   data.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < data.size());
    put_u32_be(out, libdeflate_adler32(1, data.data(), data.size()));
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

PngEncoding encode_png_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
    PngEncoding result;
    if (width == 0 || height == 0 || width > kPngMax || height > kPngMax) {
        result.error = fmt::format("image size {}x{} is outside 1..{} pixels a side", width, height, kPngMax);
        return result;
    }
    const uint64_t expected = uint64_t{width} * height * 4;
    if (expected / 4 / width != height || rgba.size() != expected) {
        result.error = fmt::format("pixel buffer holds {} bytes, {}x{} RGBA needs {}", rgba.size(), width, height,
                                   expected);
        return result;
    }

    std::vector<uint8_t> filtered;
    filter_sub_rows(width, height, rgba, filtered);

    std::vector<uint8_t>& out = result.png;
    const size_t stored = stored_zlib_size(filtered.size());
    out.reserve(kSignature.size() + 25 + stored + 12 * (stored / kPngMax + 1) + 12);
    out.insert(out.end(), kSignature.begin(), kSignature.end());

    size_t at = begin_chunk(out, "IHDR");
    put_u32_be(out, width);
    put_u32_be(out, height);
    out.insert(out.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    end_chunk(out, at);

    // The zlib stream goes straight behind the IDAT head; it is shorter than the stored
    // form or it is not used.
    at = begin_chunk(out, "IDAT");
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(1));
    size_t packed = 0;
    if (compressor) {
        out.resize(at + stored);
        packed = libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(), out.data() + at, stored);
        out.resize(at + packed);
    }
    if (packed == 0) append_stored_zlib(filtered, out);

    const size_t zlib_size = out.size() - at;
    if (zlib_size <= kPngMax) {
        end_chunk(out, at);
    } else {
        // Beyond one chunk's length limit: cut the stream over consecutive IDAT chunks.
        std::vector<uint8_t> stream(out.begin() + static_cast<std::ptrdiff_t>(at), out.end());
        out.resize(at - 8);
        for (size_t pos = 0; pos < stream.size(); pos += kPngMax) {
            const size_t n = std::min<size_t>(kPngMax, stream.size() - pos);
            const size_t chunk_at = begin_chunk(out, "IDAT");
            out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(pos),
                       stream.begin() + static_cast<std::ptrdiff_t>(pos + n));
            end_chunk(out, chunk_at);
        }
    }

    at = begin_chunk(out, "IEND");
    end_chunk(out, at);
    return result;
}

}  // namespace studio
