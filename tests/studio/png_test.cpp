/*
 * Tests the PNG encoder by taking its output apart again with independent code. read_chunks splits
 * the file and checks its framing, decode inflates the single IDAT with zlib and undoes the row
 * filter, and the tests compare the pixels with what went in. They also pin down when the data is
 * stored instead of compressed, the exact stored size, that a reused workspace gives the same
 * bytes as a fresh call, and which sizes are refused. The helpers record failures without
 * stopping, returning what they have so far.
 */
#include "studio/png.hpp"

#include <gtest/gtest.h>
#include <zlib.h>
#include <algorithm>

#include <random>
#include <string>
#include <tuple>

#include "base/crc.hpp"
#include "studio/rasterize.hpp"

namespace studio {
namespace {
namespace png_test {

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

// PNG stores its integers with the high byte first. The casts widen each byte before shifting, so
// a top byte of 0x80 or more does not run into the sign bit of an int.
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Splits a PNG into its chunks, checking the signature, lengths and every CRC.
std::vector<Chunk> read_chunks(const std::vector<uint8_t>& png) {
    static constexpr uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Chunk> chunks;
    EXPECT_GE(png.size(), 8u);
    if (png.size() < 8 || !std::equal(kSig, kSig + 8, png.begin())) {
        ADD_FAILURE() << "bad signature";
        return chunks;
    }
    size_t pos = 8;
    while (pos < png.size()) {
        // A chunk with no data still takes 12 bytes: 4 of length, 4 of type and 4 of CRC. This
        // check must come first, because the subtraction below would wrap with fewer bytes left.
        if (png.size() - pos < 12) {
            ADD_FAILURE() << "truncated chunk at " << pos;
            return chunks;
        }
        const uint32_t len = be32(&png[pos]);
        // The length is compared with what remains, not added to pos, so a huge value read from
        // the file cannot wrap past the check.
        if (png.size() - pos - 12 < len) {
            ADD_FAILURE() << "chunk overruns the file at " << pos;
            return chunks;
        }
        Chunk c{std::string(png.begin() + pos + 4, png.begin() + pos + 8),
                std::vector<uint8_t>(png.begin() + pos + 8, png.begin() + pos + 8 + len)};
        const uint32_t crc = be32(&png[pos + 8 + len]);
        // The CRC covers the type and the data but not the length field, hence the start at pos +
        // 4 and the len + 4 bytes.
        EXPECT_EQ(crc, base::crc32_iso_hdlc(std::span(png).subspan(pos + 4, len + 4))) << c.type << " CRC";
        chunks.push_back(std::move(c));
        pos += 12 + len;
    }
    return chunks;
}

struct Decoded {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> zlib;
};

// Decodes the PNG form the encoder promises: IHDR, one IDAT, IEND, Sub on every row.
Decoded decode(const std::vector<uint8_t>& png) {
    Decoded out;
    const auto chunks = read_chunks(png);
    EXPECT_EQ(chunks.size(), 3u);
    // The indexing below needs three chunks. Returning early leaves the size at 0 and rgba empty,
    // so the caller's comparisons fail as well.
    if (chunks.size() != 3) return out;
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].data.empty());
    const auto& ihdr = chunks[0].data;
    EXPECT_EQ(ihdr.size(), 13u);
    if (ihdr.size() != 13) return out;
    out.width = be32(&ihdr[0]);
    out.height = be32(&ihdr[4]);
    // The last five header bytes are bit depth 8, colour type 6 (RGBA), then compression, filter
    // and interlace methods, all 0.
    EXPECT_EQ(std::vector<uint8_t>(ihdr.begin() + 8, ihdr.end()), (std::vector<uint8_t>{8, 6, 0, 0, 0}));
    out.zlib = chunks[1].data;

    const size_t row_bytes = size_t{out.width} * 4;
    // Each row carries one filter byte in front of its pixels. A 1x1 image inflates to 5 bytes, so
    // the buffer has 6 and raw_len must come back as 5; a stream one byte too long would give 6.
    std::vector<uint8_t> raw((row_bytes + 1) * out.height + 1);  // one spare byte proves the end
    uLongf raw_len = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &raw_len, out.zlib.data(), out.zlib.size()), Z_OK);
    EXPECT_EQ(raw_len, raw.size() - 1);
    if (raw_len != raw.size() - 1) return out;
    out.rgba.resize(row_bytes * out.height);
    for (uint32_t y = 0; y < out.height; ++y) {
        const uint8_t* src = raw.data() + y * (row_bytes + 1);
        EXPECT_EQ(src[0], 1) << "row " << y << " filter";
        uint8_t* dst = out.rgba.data() + y * row_bytes;
        // Sub stores the difference from the same channel of the pixel to the left, 4 bytes back,
        // modulo 256. The loop must run upwards because it adds the already restored dst value,
        // and the first pixel has no left neighbour, so it is taken as it is.
        for (size_t i = 0; i < row_bytes; ++i) dst[i] = static_cast<uint8_t>(src[1 + i] + (i >= 4 ? dst[i - 4] : 0));
    }
    return out;
}

// A deflate stream whose first block is stored has BTYPE 00 in bits 1-2 of its first byte.
bool first_block_stored(const std::vector<uint8_t>& zlib) { return zlib.size() > 2 && (zlib[2] >> 1 & 3) == 0; }

TEST(Png, RoundTripsARenderedFrameCompressed) {
    SdfScene scene;
    push_rect(scene, SdfRect{.x = 12,
                             .y = 12,
                             .w = 600,
                             .h = 46,
                             .radius = 10,
                             .fill = pack_rgba(13, 20, 36, 245),
                             .border = pack_rgba(41, 61, 95, 255),
                             .border_width = 1.2f});
    push_bitmap_text(scene, 28, 30, pack_rgba(34, 211, 238, 255), "ZORVIKMESA RUZA");
    const auto rgba = rasterize_scene(scene, 640, 480);
    const PngEncoding png = encode_png_rgba(640, 480, rgba);
    ASSERT_TRUE(png.ok()) << png.error();
    const Decoded d = decode(png.value());
    EXPECT_EQ(d.width, 640u);
    EXPECT_EQ(d.height, 480u);
    EXPECT_TRUE(std::ranges::equal(d.rgba, rgba));
    EXPECT_FALSE(first_block_stored(d.zlib));
    // The raw frame is 640 * 480 * 4 = 1228800 bytes, so the file has to stay under 122880.
    EXPECT_LT(png.value().size(), rgba.size() / 10);
}

TEST(Png, RandomContentTakesTheStoredForm) {
    // The fixed seed gives the same noise on each run; noise does not compress, which forces the
    // stored form.
    std::mt19937 rng(7);
    for (const auto& [w, h] : {std::pair{1u, 1u}, {3u, 2u}, {200u, 100u}, {300u, 300u}}) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h);
        std::vector<uint8_t> rgba(size_t{w} * h * 4);
        for (auto& b : rgba) b = static_cast<uint8_t>(rng());
        const PngEncoding png = encode_png_rgba(w, h, rgba);
        ASSERT_TRUE(png.ok()) << png.error();
        const Decoded d = decode(png.value());
        EXPECT_EQ(d.rgba, rgba);
        EXPECT_TRUE(first_block_stored(d.zlib));
        // Stored: zlib header, 5 bytes a block of at most 65535, the data, Adler-32.
        const size_t n = (size_t{w} * 4 + 1) * h;
        // For 300x300, n is 1201 * 300 = 360300, which needs 6 blocks, so the stream is 2 + 30 +
        // 360300 + 4 = 360336 bytes. For 1x1, n is 5 and the stream is 16 bytes.
        EXPECT_EQ(d.zlib.size(), 2 + 5 * ((n + 65534) / 65535) + n + 4);
        // Signature 8, IHDR 12 + 13 = 25, then 12 bytes of framing each for IDAT and IEND. The 1x1
        // file is 73 bytes.
        EXPECT_EQ(png.value().size(), 8 + 25 + 12 + d.zlib.size() + 12);
    }
}

TEST(Png, WorkspaceServesFramesOfAnySize) {
    // Large then small, stored then compressed: leftovers of an earlier frame must not
    // leak into a later one.
    std::mt19937 rng(11);
    PngWorkspace ws;
    for (const auto& [w, h, noisy] :
         {std::tuple{300u, 200u, true}, {40u, 30u, false}, {41u, 7u, true}, {640u, 480u, false}}) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h);
        std::vector<uint8_t> rgba;
        if (noisy) {
            rgba.resize(size_t{w} * h * 4);
            for (auto& b : rgba) b = static_cast<uint8_t>(rng());
        } else {
            SdfScene scene;
            push_bitmap_text(scene, 3, 3, pack_rgba(200, 100, 50, 255), "RUZA 0123");
            const auto frame = rasterize_scene(scene, w, h);
            rgba.assign(frame.begin(), frame.end());
        }
        const PngEncoding png = encode_png_rgba(w, h, rgba, ws);
        ASSERT_TRUE(png.ok()) << png.error();
        // A call without a workspace is the yardstick: any byte left over from the previous,
        // larger frame would make the two differ.
        EXPECT_EQ(png.value(), encode_png_rgba(w, h, rgba).value());
        const Decoded d = decode(png.value());
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, h);
        EXPECT_EQ(d.rgba, rgba);
        EXPECT_EQ(first_block_stored(d.zlib), noisy);
    }
}

TEST(Png, SameFrameSameBytes) {
    const auto rgba = rasterize_scene(SdfScene{}, 640, 480);
    EXPECT_EQ(encode_png_rgba(640, 480, rgba).value(), encode_png_rgba(640, 480, rgba).value());
}

TEST(Png, RejectsBadSizes) {
    const std::vector<uint8_t> four(4);
    struct Case {
        uint32_t w, h;
        size_t bytes;
    };
    // The zero sizes come with an empty buffer, so the byte count matches and the size itself must
    // be refused. In the last row, 0xFFFFFFFF squared is 1 in 32 bits, and times 4 gives 4, just
    // the buffer's length, so a check done in 32 bits would accept it.
    constexpr Case kCases[] = {
        {0, 1, 0},            // zero width
        {1, 0, 0},            // zero height
        {1, 1, 3},            // short buffer
        {1, 1, 5},            // long buffer
        {0x80000000u, 1, 4},  // beyond the PNG size limit
        {0xFFFFFFFFu, 0xFFFFFFFFu, 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " " << c.bytes);
        std::vector<uint8_t> buf(c.bytes);
        const PngEncoding png = encode_png_rgba(c.w, c.h, buf);
        EXPECT_FALSE(png.ok());
    }
    // The same call with a matching size succeeds, which shows that the refusals above come from
    // the sizes.
    EXPECT_TRUE(encode_png_rgba(1, 1, four).ok());
}

}  // namespace png_test
}  // namespace
}  // namespace studio
