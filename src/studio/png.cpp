#include "studio/png.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

#include "base/byte_order.hpp"
#include "studio/large_buffer.hpp"

namespace studio {
namespace {

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// PNG lengths and sizes are at most 2^31 - 1.
constexpr uint64_t kPngMax = 0x7FFFFFFF;
// A stored deflate block holds at most this many bytes.
constexpr size_t kStoredBlockMax = 65535;
constexpr uint8_t kFilterSub = 1;
// libdeflate's level 2 (greedy, one pass): on studio frames it runs about twice as fast
// as its level 1, whose match finder stalls on the long zero runs of Sub-filtered rows,
// and beats zlib's level 1 on both time and size (bench/studio_render_bench.cpp).
constexpr int kDeflateLevel = 2;

// Appends a chunk whose data was already written at out[data_at...]: the length and
// type go in front (reserved by begin_chunk), the CRC over type and data behind.
size_t begin_chunk(std::vector<uint8_t>& out, const char (&type)[5]) {
    base::append_be32(out, 0);
    out.insert(out.end(), type, type + 4);
    return out.size();
}

void end_chunk(std::vector<uint8_t>& out, size_t data_at) {
    const size_t length = out.size() - data_at;
    const uint32_t len32 = static_cast<uint32_t>(length);
    base::store_be32(out, data_at - 8, len32);
    base::append_be32(out, static_cast<uint32_t>(libdeflate_crc32(0, out.data() + data_at - 4, length + 4)));
}

// The rows with their filter bytes, each filtered with Sub: every byte minus the byte
// one pixel (4 bytes) to its left, the first pixel as it is.
void filter_sub_rows(uint32_t width, uint32_t height, const uint8_t* rgba, uint8_t* out) {
    const size_t row_bytes = size_t{width} * 4;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* __restrict src = rgba + row_bytes * y;
        uint8_t* __restrict dst = out + (row_bytes + 1) * y;
        dst[0] = kFilterSub;
        std::copy(src, src + 4, dst + 1);
        for (size_t i = 4; i < row_bytes; ++i) dst[1 + i] = static_cast<uint8_t>(src[i] - src[i - 4]);
    }
}

size_t stored_zlib_size(size_t n) {
    const size_t blocks = n == 0 ? 1 : (n + kStoredBlockMax - 1) / kStoredBlockMax;
    return 2 + blocks * 5 + n + 4;
}

// Writes the zlib stream of `data` in stored (uncompressed) deflate blocks to `out`,
// which holds stored_zlib_size(data.size()) bytes.
void write_stored_zlib(std::span<const uint8_t> data, uint8_t* out) {
    *out++ = 0x78;  // deflate, 32 KiB window
    *out++ = 0x01;  // fastest; 0x7801 is a multiple of 31
    size_t pos = 0;
    do {
        const size_t n = std::min(kStoredBlockMax, data.size() - pos);
        const bool last = pos + n == data.size();
        std::array<uint8_t, 5> head{static_cast<uint8_t>(last ? 1 : 0)};
        base::store_le16(head, 1, static_cast<uint16_t>(n));
        base::store_le16(head, 3, static_cast<uint16_t>(~n));
        out = std::copy(head.begin(), head.end(), out);
        out = std::copy(data.data() + pos, data.data() + pos + n, out);
        pos += n;
    } while (pos < data.size());
    const uint32_t adler = static_cast<uint32_t>(libdeflate_adler32(1, data.data(), data.size()));
    std::array<uint8_t, 4> tail{};
    base::store_be32(tail, 0, adler);
    std::copy(tail.begin(), tail.end(), out);
}

// The zlib stream as IDAT data: one chunk, or consecutive chunks past the length limit.
void append_idat(std::vector<uint8_t>& out, std::span<const uint8_t> stream) {
    size_t pos = 0;
    do {
        const size_t n = std::min<size_t>(kPngMax, stream.size() - pos);
        const size_t at = begin_chunk(out, "IDAT");
        out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(pos),
                   stream.begin() + static_cast<std::ptrdiff_t>(pos + n));
        end_chunk(out, at);
        pos += n;
    } while (pos < stream.size());
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// A buffer that only grows and is never zero-filled: a fresh one costs no more memory
// than the encoder writes into it, and a reused one is ready at once. Frame-sized ones
// are huge-page mappings (large_buffer.hpp).
struct ByteBuffer {
    uint8_t* data = nullptr;
    size_t size = 0;

    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer() { release_large_buffer(data, size); }

    uint8_t* at_least(size_t n) {
        if (size < n) {
            release_large_buffer(data, size);
            data = nullptr;
            size = 0;
            data = static_cast<uint8_t*>(allocate_large_buffer(n));
            size = n;
        }
        return data;
    }
};

}  // namespace

struct PngScratch {
    ByteBuffer filtered;
    ByteBuffer stream;  // sized for the stored form; the compressor fills only its output
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
};

PngWorkspace::PngWorkspace() : scratch(std::make_unique<PngScratch>()) {}
PngWorkspace::~PngWorkspace() = default;
PngWorkspace::PngWorkspace(PngWorkspace&&) noexcept = default;
PngWorkspace& PngWorkspace::operator=(PngWorkspace&&) noexcept = default;

PngEncoding encode_png_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
    PngWorkspace workspace;
    return encode_png_rgba(width, height, rgba, workspace);
}

PngEncoding encode_png_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, PngWorkspace& workspace) {
    if (width == 0 || height == 0 || width > kPngMax || height > kPngMax)
        return PngEncoding::failure(
            fmt::format("image size {}x{} is outside 1..{} pixels a side", width, height, kPngMax));
    const uint64_t expected = uint64_t{width} * height * 4;
    if (expected / 4 / width != height || rgba.size() != expected) {
        return PngEncoding::failure(
            fmt::format("pixel buffer holds {} bytes, {}x{} RGBA needs {}", rgba.size(), width, height, expected));
    }
    if (!workspace.scratch) workspace.scratch = std::make_unique<PngScratch>();
    PngScratch& ws = *workspace.scratch;

    const size_t filtered_size = (size_t{width} * 4 + 1) * height;
    uint8_t* filtered = ws.filtered.at_least(filtered_size);
    filter_sub_rows(width, height, rgba.data(), filtered);

    // The compressor writes at most the stored form's size: a stream that would be
    // longer does not fit, and the stored form is written instead.
    const size_t stored_size = stored_zlib_size(filtered_size);
    uint8_t* stream = ws.stream.at_least(stored_size);
    if (!ws.compressor) ws.compressor.reset(libdeflate_alloc_compressor(kDeflateLevel));
    size_t stream_size = 0;
    if (ws.compressor) {
        stream_size = libdeflate_zlib_compress(ws.compressor.get(), filtered, filtered_size, stream, stored_size);
    }
    if (stream_size == 0) {
        write_stored_zlib({filtered, filtered_size}, stream);
        stream_size = stored_size;
    }

    std::vector<uint8_t> out;
    const size_t idat_chunks = stream_size / kPngMax + 1;
    out.reserve(kSignature.size() + 25 + 12 * idat_chunks + stream_size + 12);
    out.insert(out.end(), kSignature.begin(), kSignature.end());
    const size_t at = begin_chunk(out, "IHDR");
    base::append_be32(out, width);
    base::append_be32(out, height);
    out.insert(out.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    end_chunk(out, at);
    append_idat(out, {stream, stream_size});
    end_chunk(out, begin_chunk(out, "IEND"));
    return out;
}

}  // namespace studio
