// IQ capture decoding: sample mappings, hints, and chunk walks over hand-built WAV files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_order.hpp"
#include "rf/formats/wav.hpp"
#include "rf/iq/iq_capture.hpp"

namespace {
namespace iq_capture_test {

using Bytes = std::vector<uint8_t>;

void put_tag(Bytes& b, std::string_view tag) { b.insert(b.end(), tag.begin(), tag.end()); }

// "RIFF" size "WAVE" followed by the given chunks.
Bytes riff(const Bytes& chunks) {
    Bytes b;
    put_tag(b, "RIFF");
    base::append_le32(b, static_cast<uint32_t>(chunks.size() + 4));
    put_tag(b, "WAVE");
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

// A chunk whose size field is `size` (not necessarily its real length), with `content`.
Bytes chunk(std::string_view id, uint32_t size, const Bytes& content) {
    Bytes b;
    put_tag(b, id);
    base::append_le32(b, size);
    b.insert(b.end(), content.begin(), content.end());
    return b;
}

Bytes fmt_content(uint16_t channels, uint16_t bits) {
    Bytes b;
    base::append_le16(b, 1);
    base::append_le16(b, channels);
    base::append_le32(b, 8000);
    base::append_le32(b, 8000u * channels * bits / 8);
    base::append_le16(b, static_cast<uint16_t>(channels * bits / 8));
    base::append_le16(b, bits);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes le16s(std::initializer_list<int16_t> values) {
    Bytes b;
    for (int16_t v : values) base::append_le16(b, static_cast<uint16_t>(v));
    return b;
}

struct Sample {
    int32_t i;
    int32_t q;
};

std::vector<Sample> unpack(const rf::DecodedIq& d) {
    std::vector<Sample> out;
    for (int32_t w : d.samples) out.push_back({rf::unpack_i(w), rf::unpack_q(w)});
    return out;
}

void expect_samples(const rf::DecodedIq& d, std::string_view format, const std::vector<Sample>& want) {
    EXPECT_EQ(d.format, format);
    EXPECT_EQ(rf::iq_capture_format_name(d.format_kind), format);
    const auto got = unpack(d);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].i, want[k].i) << "sample " << k;
        EXPECT_EQ(got[k].q, want[k].q) << "sample " << k;
    }
}

TEST(IqCapture, RawSampleMappings) {
    struct Case {
        Bytes bytes;
        std::string_view hint;
        std::string_view format;
        std::vector<Sample> samples;
    };
    const Case kCases[] = {
        {{0x7F, 0x7F}, "cu8", "CU8_OFFSET", {{0, 0}}},  // the zero point is 127
        {{0x80, 0x80}, "cu8", "CU8_OFFSET", {{16, 16}}},
        {{0x00, 0xFF}, "", "CU8_OFFSET", {{-2032, 2048}}},
        {{0x80, 0x7F, 0x01}, "cu8", "CU8_OFFSET", {{16, 0}}},  // trailing odd byte ignored
        {{0x80, 0x7F}, "cs8", "CS8_SIGNED", {{-2048, 2032}}},
        {le16s({-1, -17}), "ci16", "CI16_LE", {{0, -1}}},  // truncation toward zero
        {le16s({32767, -32768, 16, 15}), "ci16", "CI16_LE", {{2047, -2048}, {1, 0}}},
        {le16s({160, 320, 5}), "ci16", "CI16_LE", {{10, 20}}},  // short trailing bytes ignored
        {{0x7F}, "cu8", "CU8_OFFSET", {}},                      // too short for a sample
        {{}, "ci16", "CI16_LE", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.hint) + " " + std::to_string(c.bytes.size()));
        expect_samples(rf::decode_iq_capture(c.bytes, c.hint), c.format, c.samples);
    }
    EXPECT_EQ(rf::decode_iq_capture(Bytes{0x80, 0x80}, "cu8").samples[0], 0x00100010);
}

TEST(IqCapture, HintsPickTheRawFormat) {
    const Bytes bytes(40000, 0x7F);
    struct Case {
        std::string_view hint;
        std::string_view format;
    };
    const Case kCases[] = {
        {"cu8", "CU8_OFFSET"}, {" CS8 ", "CS8_SIGNED"}, {"sigmf", "CI16_LE"},
        {"I16", "CI16_LE"},    {"cs16", "CU8_OFFSET"},  {"s8", "CS8_SIGNED"},
        {"wav", "CU8_OFFSET"}, {"", "CU8_OFFSET"},      {"sigmf-data", "CI16_LE"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.hint);
        const rf::DecodedIq d = rf::decode_iq_capture(bytes, c.hint);
        EXPECT_EQ(d.format, c.format);
        // 40,000 bytes hold more than the cap in every 2-byte format, exactly 10,000 in CI16.
        EXPECT_EQ(d.samples.size(), c.format == "CI16_LE" ? 10000u : rf::MAX_IQ_SAMPLES);
    }
}

TEST(IqCapture, WavSampleMappings) {
    struct Case {
        Bytes file;
        std::string_view format;
        std::vector<Sample> samples;
    };
    const Case kCases[] = {
        // 8-bit stereo: zero point 128.
        {riff(cat({chunk("fmt ", 16, fmt_content(2, 8)), chunk("data", 4, {0x80, 0x80, 0x00, 0xFF})})),
         "WAV_IQ_STEREO_U8",
         {{0, 0}, {-2048, 2032}}},
        // 8-bit with 3 channels: I and Q are the first two bytes of each 3-byte frame.
        {riff(
             cat({chunk("fmt ", 16, fmt_content(3, 8)), chunk("data", 7, {0x90, 0x70, 0x00, 0x81, 0x82, 0x00, 0x11})})),
         "WAV_IQ_STEREO_U8",
         {{256, -256}, {16, 32}}},
        // 16-bit stereo divides by 16 toward zero.
        {riff(cat({chunk("fmt ", 16, fmt_content(2, 16)), chunk("data", 8, le16s({-17, 17, 32767, -32768}))})),
         "WAV_IQ_STEREO",
         {{-1, 1}, {2047, -2048}}},
        // 8-bit mono is read as 16-bit samples with Q' = 0.
        {riff(cat({chunk("fmt ", 16, fmt_content(1, 8)), chunk("data", 4, {0x00, 0x01, 0x20, 0x00})})),
         "WAV_IQ_STEREO",
         {{16, 0}, {2, 0}}},
        // Zero channels: 2-byte frames, Q' = 0.
        {riff(cat({chunk("fmt ", 16, fmt_content(0, 16)), chunk("data", 4, le16s({160, -160}))})),
         "WAV_IQ_STEREO",
         {{10, 0}, {-10, 0}}},
        // 24 bits: still read as 16-bit stereo frames.
        {riff(cat({chunk("fmt ", 16, fmt_content(2, 24)), chunk("data", 6, le16s({32, 48, 64}))})),
         "WAV_IQ_STEREO",
         {{2, 3}}},
        // An empty data chunk in a 44-byte file.
        {riff(cat({chunk("fmt ", 16, fmt_content(2, 16)), chunk("data", 0, {})})), "WAV_IQ_STEREO", {}},
    };
    for (size_t k = 0; k < std::size(kCases); ++k) {
        SCOPED_TRACE(k);
        expect_samples(rf::decode_iq_capture(kCases[k].file, "cu8"), kCases[k].format, kCases[k].samples);
    }
    EXPECT_EQ(kCases[6].file.size(), 44u);
}

TEST(IqCapture, WavIsRecognisedWhateverTheHint) {
    const Bytes file = riff(cat({chunk("fmt ", 16, fmt_content(2, 16)), chunk("data", 4, le16s({320, -320}))}));
    for (std::string_view hint : {"ci16", "cs8", "cu8", ""})
        expect_samples(rf::decode_iq_capture(file, hint), "WAV_IQ_STEREO", {{20, -20}});
    // Without the WAVE form type the same bytes are raw unsigned 8-bit IQ.
    Bytes other = file;
    other[8] = 'R';
    EXPECT_EQ(rf::decode_iq_capture(other, "cu8").format, "CU8_OFFSET");
    EXPECT_EQ(rf::decode_iq_capture(other, "cu8").samples.size(), other.size() / 2);
    // A 43-byte RIFF/WAVE buffer is too short to be a WAV file.
    Bytes short_file = file;
    short_file.resize(43);
    EXPECT_EQ(rf::decode_iq_capture(short_file, "ci16").format, "CI16_LE");
}

TEST(IqCapture, ChunkWalks) {
    const Bytes fmt16 = chunk("fmt ", 16, fmt_content(2, 16));
    const Bytes data = chunk("data", 4, le16s({160, 320}));
    const Bytes mono8 = fmt_content(1, 8);
    struct Case {
        std::string_view name;
        Bytes file;
        std::string_view format;
        std::vector<Sample> samples;
    };
    const Case kCases[] = {
        // An odd-sized chunk is padded to an even length before the next one.
        {"odd LIST", riff(cat({chunk("LIST", 3, {1, 2, 3, 0}), fmt16, data})), "WAV_IQ_STEREO", {{10, 20}}},
        // A "fmt " chunk shorter than 16 bytes is ignored: 16-bit stereo stays.
        {"short fmt",
         riff(cat({chunk("fmt ", 14, Bytes(mono8.begin(), mono8.begin() + 14)), chunk("data", 4, le16s({160, 320})),
                   Bytes(8, 0)})),
         "WAV_IQ_STEREO",
         {{10, 20}}},
        // A data size of 0xFFFFFFFF reaches to the end of the buffer.
        {"huge data",
         riff(cat({fmt16, chunk("data", 0xFFFFFFFF, le16s({160, 320, 16, 32, 5}))})),
         "WAV_IQ_STEREO",
         {{10, 20}, {1, 2}}},
        // A huge size in another chunk runs the walk off the end: no data.
        {"huge LIST", riff(cat({fmt16, chunk("LIST", 0xFFFFFFFF, Bytes(8, 0)), data})), "WAV_IQ_STEREO", {}},
        // An odd huge size: the padding byte lies beyond the end.
        {"odd huge", riff(cat({chunk("LIST", 0xFFFFFFFF, Bytes(40, 0))})), "WAV_IQ_STEREO", {}},
        // Fewer than 8 bytes left after a chunk: the walk ends without data.
        {"trailing", riff(cat({chunk("LIST", 16, Bytes(16, 0)), fmt_content(2, 8), Bytes(4, 0)})), "WAV_IQ_STEREO", {}},
        // "fmt " with 8-bit stereo after the data chunk does not count.
        {"fmt after data",
         riff(cat({data, chunk("fmt ", 16, fmt_content(2, 8)), Bytes(8, 0)})),
         "WAV_IQ_STEREO",
         {{10, 20}}},
        // 65535 channels of 8 bits: frames of 65535 bytes, none complete.
        {"65535 channels",
         riff(cat({chunk("fmt ", 16, fmt_content(65535, 8)), chunk("data", 40, Bytes(40, 0x90))})),
         "WAV_IQ_STEREO_U8",
         {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.file.size(), 44u);
        expect_samples(rf::decode_iq_capture(c.file, "cu8"), c.format, c.samples);
    }
}

TEST(IqCapture, WavSampleCountIsCapped) {
    Bytes content(4 * (rf::MAX_IQ_SAMPLES + 10), 0x10);
    const Bytes file = riff(
        cat({chunk("fmt ", 16, fmt_content(2, 16)), chunk("data", static_cast<uint32_t>(content.size()), content)}));
    EXPECT_EQ(rf::decode_iq_capture(file, "").samples.size(), rf::MAX_IQ_SAMPLES);
}

TEST(IqCapture, PackedWords) {
    EXPECT_EQ(rf::pack_iq(-1, 0), 0x0000FFFF);
    EXPECT_EQ(rf::pack_iq(0, -1), static_cast<int32_t>(0xFFFF0000u));
    EXPECT_EQ(rf::unpack_i(rf::pack_iq(-2048, 2047)), -2048);
    EXPECT_EQ(rf::unpack_q(rf::pack_iq(-2048, -2047)), -2047);
}

// The extracted bytes decode as the whole capture does, for every hint, and hold no more
// than the decoding reads.
TEST(IqCapture, ExtractDecodesAsTheWhole) {
    Bytes ramp(200000);
    for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<uint8_t>(k * 7 + k / 251);
    const Bytes frames(ramp.begin(), ramp.begin() + 6000);
    struct Case {
        std::string_view name;
        Bytes file;
        size_t max_bytes;
    };
    const Case kCases[] = {
        {"empty", {}, 0},
        {"raw short", Bytes(ramp.begin(), ramp.begin() + 31), 31},
        {"raw over the sample cap", ramp, 4 * rf::MAX_IQ_SAMPLES},
        {"RIFF under 44 B: raw", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 12},
        {"8-bit, 5 channels", riff(cat({chunk("fmt ", 16, fmt_content(5, 8)), chunk("data", 6000, frames)})),
         44 + 2 * 1200},
        {"16-bit, 3 channels", riff(cat({chunk("fmt ", 16, fmt_content(3, 16)), chunk("data", 6000, frames)})),
         44 + 4 * 1000},
        {"16-bit mono", riff(cat({chunk("fmt ", 16, fmt_content(1, 16)), chunk("data", 6000, frames)})), 44 + 2 * 3000},
        {"no channels", riff(cat({chunk("fmt ", 16, fmt_content(0, 8)), chunk("data", 6000, frames)})), 44 + 2 * 3000},
        {"odd chunk, huge data", riff(cat({chunk("LIST", 3, {1, 2, 3, 0}), chunk("data", 0xFFFFFFFF, frames)})),
         44 + 4 * 1500},
        // The last 6-byte frame holds its 4 used bytes but not its last one: not counted.
        {"last frame cut short",
         riff(cat(
             {chunk("fmt ", 16, fmt_content(3, 16)), chunk("data", 6000, Bytes(frames.begin(), frames.end() - 2))})),
         44 + 4 * 999},
        {"no data chunk", riff(cat({chunk("fmt ", 16, fmt_content(2, 8)), Bytes(4, 0)})), 44},
        {"over the sample cap", riff(cat({chunk("data", 0xFFFFFFFF, ramp)})), 44 + 4 * rf::MAX_IQ_SAMPLES},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The size known up front (a file), and not (a stream: reads end where the bytes do).
        base::PositionedReader stream = base::reader_of(c.file);
        stream.size = base::UNKNOWN_READER_SIZE;
        for (const base::PositionedReader& reader : {base::reader_of(c.file), stream}) {
            const Bytes extract = rf::extract_iq_capture(reader);
            EXPECT_LE(extract.size(), c.max_bytes);
            EXPECT_EQ(extract.empty(), c.file.empty());
            for (const std::string_view hint : {"cu8", "cs8", "ci16"}) {
                const rf::DecodedIq whole = rf::decode_iq_capture(c.file, hint);
                const rf::DecodedIq part = rf::decode_iq_capture(extract, hint);
                EXPECT_EQ(part.format, whole.format) << hint << " size " << reader.size;
                EXPECT_EQ(part.samples, whole.samples) << hint << " size " << reader.size;
            }
        }
    }
}

}  // namespace iq_capture_test
}  // namespace
