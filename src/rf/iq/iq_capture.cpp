#include "rf/iq/iq_capture.hpp"

#include <algorithm>

#include "base/byte_order.hpp"
#include "base/text.hpp"

namespace rf {
namespace {

constexpr std::string_view kFormatNames[] = {"CU8_OFFSET", "CS8_SIGNED", "CI16_LE", "WAV_IQ_STEREO",
                                             "WAV_IQ_STEREO_U8"};

constexpr size_t kWavMinBytes = 44;

int32_t le16_signed(std::span<const uint8_t> b, uint64_t at) { return static_cast<int16_t>(base::load_le16(b, at)); }

bool tag_at(std::span<const uint8_t> b, uint64_t at, std::string_view tag) {
    return std::equal(tag.begin(), tag.end(), b.begin() + static_cast<ptrdiff_t>(at),
                      [](char t, uint8_t v) { return static_cast<uint8_t>(t) == v; });
}

void set_format(DecodedIq& out, IqCaptureFormat format) {
    out.format_kind = format;
    out.format = std::string(iq_capture_format_name(format));
}

// What the chunk walk of a WAV capture settles on: the channels and bits of its last
// "fmt " chunk before "data" (2 and 16 when there is none), and where the "data" chunk's
// content lies (empty when there is none), cut at the bytes' end.
struct WavLayout {
    uint32_t channels = 2;
    uint32_t bits = 16;
    uint64_t data_at = 0;
    uint64_t data_len = 0;
};

// Walks the chunks after the 12-byte RIFF/WAVE head; only chunk heads and the format's
// fields are read, so a capture need not be held to be walked. Positions are 64-bit: a
// content end of p + 8 + 0xFFFFFFFF must not wrap.
WavLayout walk_wav(const base::PositionedReader& reader) {
    WavLayout layout;
    const uint64_t len = reader.size;
    uint64_t p = 12;
    while (p + 8 <= len) {
        const std::span<const uint8_t> head = reader.read_at(p, 8);
        if (head.size() < 8) break;
        const uint64_t size = base::load_le32(head, 4);
        const uint64_t c = p + 8;
        const uint64_t e = std::min(c + size, len);
        if (tag_at(head, 0, "fmt ")) {
            if (e >= p + 24) {
                const std::span<const uint8_t> fmt = reader.read_at(c, 16);
                if (fmt.size() < 16) break;
                layout.channels = base::load_le16(fmt, 2);
                layout.bits = base::load_le16(fmt, 14);
            }
        } else if (tag_at(head, 0, "data")) {
            layout.data_at = c;
            layout.data_len = e - c;
            break;
        }
        p = e + (size & 1);
    }
    return layout;
}

void decode_wav(std::span<const uint8_t> b, DecodedIq& out) {
    const WavLayout layout = walk_wav(base::reader_of(b));
    const uint32_t channels = layout.channels;
    const uint32_t bits = layout.bits;
    const std::span<const uint8_t> data = b.subspan(layout.data_at, layout.data_len);

    if (bits == 8 && channels >= 2) {
        set_format(out, IqCaptureFormat::WAV_IQ_STEREO_U8);
        const size_t frame = channels;
        const size_t count = std::min(data.size() / frame, MAX_IQ_SAMPLES);
        out.samples.reserve(count);
        for (size_t k = 0; k < count; ++k) {
            const uint8_t* f = data.data() + k * frame;
            out.samples.push_back(pack_iq((f[0] - 128) * 16, (f[1] - 128) * 16));
        }
        return;
    }
    // Every other width is read as 16-bit samples; a single (or zero) channel has Q' = 0.
    set_format(out, IqCaptureFormat::WAV_IQ_STEREO);
    const size_t frame = 2 * static_cast<size_t>(std::max<uint32_t>(channels, 1));
    const size_t count = std::min(data.size() / frame, MAX_IQ_SAMPLES);
    out.samples.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        const uint64_t at = k * frame;
        const int32_t i = le16_signed(data, at) / 16;
        const int32_t q = channels >= 2 ? le16_signed(data, at + 2) / 16 : 0;
        out.samples.push_back(pack_iq(i, q));
    }
}

// The most bytes a raw capture's decoding reads: MAX_IQ_SAMPLES samples of 16-bit I and Q.
constexpr uint64_t kRawUsedBytes = 4 * MAX_IQ_SAMPLES;

void put_tag(std::vector<uint8_t>& out, std::string_view tag) { out.insert(out.end(), tag.begin(), tag.end()); }

// decode_wav's walk through the reader: the channels and bits it settles on, then the
// bytes it reads of each frame of the data chunk, as a WAV with one "fmt " and one "data"
// chunk. More than two channels become two (only the first two are read); one or none,
// and the bits, stay as they are, so the same branch decodes the same samples.
std::vector<uint8_t> extract_wav(const base::PositionedReader& reader) {
    const auto [channels, bits, data_at, data_len] = walk_wav(reader);

    const bool u8 = bits == 8 && channels >= 2;
    const uint64_t frame = u8 ? channels : 2 * uint64_t{std::max<uint32_t>(channels, 1)};
    const uint64_t used = u8 || channels < 2 ? 2 : 4;
    const uint64_t count = std::min<uint64_t>(data_len / frame, MAX_IQ_SAMPLES);

    std::vector<uint8_t> out;
    out.reserve(kWavMinBytes + count * used);
    put_tag(out, "RIFF");
    base::append_le32(out, 0);  // set below
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    base::append_le32(out, 16);
    base::append_le16(out, 1);  // PCM
    base::append_le16(out, static_cast<uint16_t>(std::min<uint32_t>(channels, 2)));
    base::append_le32(out, 0);  // rate and byte rate: not read
    base::append_le32(out, 0);
    base::append_le16(out, static_cast<uint16_t>(used));
    base::append_le16(out, static_cast<uint16_t>(bits));
    put_tag(out, "data");
    base::append_le32(out, 0);  // set below
    for (uint64_t k = 0; k < count; ++k) {
        const std::span<const uint8_t> f = reader.read_at(data_at + k * frame, used);
        if (f.size() < used) break;
        out.insert(out.end(), f.begin(), f.end());
        // Only whole frames count: where the size is not known up front, the frame's last
        // byte must be there too.
        if (frame > used && reader.read_at(data_at + (k + 1) * frame - 1, 1).empty()) {
            out.resize(out.size() - used);
            break;
        }
    }
    const uint32_t data_bytes = static_cast<uint32_t>(out.size() - kWavMinBytes);
    base::store_le32(out, 4, data_bytes + 36);
    base::store_le32(out, 40, data_bytes);
    return out;
}

}  // namespace

std::vector<uint8_t> extract_iq_capture(const base::PositionedReader& reader) {
    const std::span<const uint8_t> head = reader.read_at(0, kRawUsedBytes);
    std::vector<uint8_t> prefix(head.begin(), head.end());
    // Only a capture of at least the WAV header's size tagged RIFF/WAVE is walked as WAV.
    const bool wav = reader.size >= kWavMinBytes && prefix.size() >= kWavMinBytes && tag_at(prefix, 0, "RIFF") &&
                     tag_at(prefix, 8, "WAVE");
    if (!wav) return prefix;
    return extract_wav(reader);
}

std::string_view iq_capture_format_name(IqCaptureFormat format) { return kFormatNames[static_cast<size_t>(format)]; }

DecodedIq decode_iq_capture(std::span<const uint8_t> bytes, std::string_view hint) {
    DecodedIq out;
    // Every WAV reader requires the form type "WAVE": only such a file is read as WAV.
    if (bytes.size() >= kWavMinBytes && tag_at(bytes, 0, "RIFF") && tag_at(bytes, 8, "WAVE")) {
        decode_wav(bytes, out);
        return out;
    }

    const std::string h = base::normalize_choice(hint);
    const auto has = [&h](std::string_view s) { return base::contains(h, s); };
    if (has("ci16") || has("sigmf") || has("i16")) {
        set_format(out, IqCaptureFormat::CI16_LE);
        const size_t count = std::min(bytes.size() / 4, MAX_IQ_SAMPLES);
        out.samples.reserve(count);
        for (size_t k = 0; k < count; ++k)
            out.samples.push_back(pack_iq(le16_signed(bytes, 4 * k) / 16, le16_signed(bytes, 4 * k + 2) / 16));
        return out;
    }
    const bool signed8 = has("cs8") || has("s8");
    set_format(out, signed8 ? IqCaptureFormat::CS8_SIGNED : IqCaptureFormat::CU8_OFFSET);
    const size_t count = std::min(bytes.size() / 2, MAX_IQ_SAMPLES);
    out.samples.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        const uint8_t i = bytes[2 * k];
        const uint8_t q = bytes[2 * k + 1];
        if (signed8) out.samples.push_back(pack_iq(static_cast<int8_t>(i) * 16, static_cast<int8_t>(q) * 16));
        else out.samples.push_back(pack_iq((i - 127) * 16, (q - 127) * 16));  // offset 127, as captured
    }
    return out;
}

}  // namespace rf
