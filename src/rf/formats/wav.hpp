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

}  // namespace rf
