#include "rf/formats/wav.hpp"

#include "base/byte_order.hpp"

namespace rf {
namespace {

void append_tag(std::vector<uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

void append_wav_header(std::vector<uint8_t>& out, uint16_t channels, uint32_t sample_rate, uint32_t data_bytes) {
    constexpr uint16_t kBitsPerSample = 16;
    const uint16_t block_align = static_cast<uint16_t>(channels * (kBitsPerSample / 8));
    append_tag(out, "RIFF");
    base::append_le32(out, data_bytes + 36);
    // The form type every WAV reader requires; anything else is not a WAV file to them.
    append_tag(out, "WAVE");
    append_tag(out, "fmt ");
    base::append_le32(out, 16);
    base::append_le16(out, 1);  // PCM
    base::append_le16(out, channels);
    base::append_le32(out, sample_rate);
    base::append_le32(out, sample_rate * block_align);
    base::append_le16(out, block_align);
    base::append_le16(out, kBitsPerSample);
    append_tag(out, "data");
    base::append_le32(out, data_bytes);
}

}  // namespace rf
