// IQ capture formats: every capture the system reads (a file, an rtl_tcp stream, its own
// synthesis) is decoded here into packed samples on one common 12-bit scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/positioned_reader.hpp"

namespace rf {

enum class IqCaptureFormat { CU8_OFFSET, CS8_SIGNED, CI16_LE, WAV_IQ_STEREO, WAV_IQ_STEREO_U8 };

// The format's name, the text a decoded capture carries ("CU8_OFFSET", ...).
std::string_view iq_capture_format_name(IqCaptureFormat format);

constexpr size_t MAX_IQ_SAMPLES = 16384;

struct DecodedIq {
    std::string format;  // one of the five format names
    IqCaptureFormat format_kind = IqCaptureFormat::CU8_OFFSET;
    std::vector<int32_t> samples;  // (Q' << 16) | (I' & 0xFFFF), at most MAX_IQ_SAMPLES
};

// One sample word from I' and Q' (each within the signed 16-bit range).
constexpr int32_t pack_iq(int32_t i, int32_t q) {
    return static_cast<int32_t>((static_cast<uint32_t>(q) << 16) | (static_cast<uint32_t>(i) & 0xFFFFu));
}
constexpr int32_t unpack_i(int32_t word) { return static_cast<int16_t>(static_cast<uint32_t>(word) & 0xFFFFu); }
constexpr int32_t unpack_q(int32_t word) { return word >> 16; }

// A RIFF/WAVE buffer is read as WAV whatever the hint says; any other buffer as raw
// interleaved I/Q in the format the hint names (trimmed, lower-cased): "ci16", "sigmf" or
// "i16" give signed 16-bit, "cs8" or "s8" signed 8-bit, anything else unsigned 8-bit.
// Never fails: an unusable buffer gives no samples.
DecodedIq decode_iq_capture(std::span<const uint8_t> bytes, std::string_view hint);

// The bytes of a capture that decode_iq_capture reads, laid out as a capture of their own
// that decodes to the same format and samples for every hint, so a capture of any size
// costs only what its decoding uses: a raw capture's first 4 * MAX_IQ_SAMPLES bytes (all of
// a shorter one); for a WAV, a plain header with the used channel layout and the used bytes
// of each sample frame. Empty exactly when the capture is. A short read ends the capture.
std::vector<uint8_t> extract_iq_capture(const base::PositionedReader& reader);

}  // namespace rf
