// The 44-byte header of a 16-bit PCM WAV file, shared by every WAV the system writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rf {

constexpr size_t WAV_HEADER_BYTES = 44;

// Appends "RIFF" (data + 36), "WAVE", a 16-byte "fmt " chunk (PCM, 16 bits per sample,
// the channel count and rate given) and the "data" chunk header, all little-endian.
void append_wav_header(std::vector<uint8_t>& out, uint16_t channels, uint32_t sample_rate, uint32_t data_bytes);

// Little-endian appenders of the WAV sample and header words.
inline void append_le16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void append_le32(std::vector<uint8_t>& out, uint32_t v) {
    append_le16(out, static_cast<uint16_t>(v));
    append_le16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace rf
