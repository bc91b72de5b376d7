// libFuzzer target: any bytes as an IQ capture through decoding, analysis and audio
// demodulation. The first byte picks the hint, the mode and the switches; the rest is
// the capture.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "rf/iq/audio_demod.hpp"
#include "rf/iq/iq_analysis.hpp"
#include "rf/iq/iq_capture.hpp"

namespace {

// The masks below index these tables unchecked, so this one and the modes must keep eight entries
// and the rates four.
constexpr std::string_view kHints[] = {"cu8", "cs8", "ci16", "sigmf", "wav", "", " CS8 ", "i16"};
constexpr std::string_view kModes[] = {"nbfm", "wbfm", "am", "usb", "lsb", "cw", "afsk1200", "x"};
constexpr uint32_t kRates[] = {0, 8000, 32000, 1'024'000};

// A trap, unlike assert, also fires in builds with NDEBUG.
void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An input of one byte goes on with an empty capture, so every check below must hold for that
    // too.
    if (size == 0) return 0;
    // The fields overlap: 0x5A gives hint 2 (ci16), analysis rate 3 (1024000), switches off and
    // on, mode 5 (cw) and audio rate 1 (8000).
    const uint8_t pick = data[0];
    const std::span<const uint8_t> capture(data + 1, size - 1);
    const std::string_view hint = kHints[pick & 7];

    const rf::DecodedIq decoded = rf::decode_iq_capture(capture, hint);
    check(decoded.samples.size() <= rf::MAX_IQ_SAMPLES);
    check(decoded.samples.size() <= capture.size() / 2);
    // What a file reader holds of the capture decodes as the whole does.
    const std::vector<uint8_t> extract = rf::extract_iq_capture(base::reader_of(capture));
    const rf::DecodedIq from_extract = rf::decode_iq_capture(extract, hint);
    check(from_extract.format == decoded.format && from_extract.samples == decoded.samples);

    const rf::IqAnalysis a = rf::analyze_iq_buffer(capture, hint, kRates[(pick >> 3) & 3], 915'000'000,
                                                   (pick & 0x20) != 0, (pick & 0x40) != 0);
    check(a.samples == decoded.samples.size());
    check(a.spectrum.size() == rf::IQ_SPECTRUM_BINS);
    // Even an empty capture must give one row.
    check(a.waterfall.size() >= 1 && a.waterfall.size() <= rf::IQ_WATERFALL_MAX_ROWS);
    for (const auto& row : a.waterfall) check(row.size() == rf::IQ_WATERFALL_BINS);
    check(std::all_of(a.spectrum.begin(), a.spectrum.end(), [](int32_t v) { return v >= -11500 && v <= 0; }));
    check(a.peak_bin < rf::IQ_SPECTRUM_BINS);
    check(a.iq_balance_x1000 >= 500 && a.iq_balance_x1000 <= 2000);

    const rf::AudioDemodResult r = rf::run_audio_demod(capture, hint, kModes[(pick >> 4) & 7], kRates[(pick >> 6) & 3]);
    // A 44-byte WAV header, then two bytes a sample: 100 samples make 244 bytes, and 488 hex
    // digits.
    check(r.wav.size() == 44 + 2 * r.audio_samples);
    check(r.wav_hex.size() == 2 * r.wav.size());
    check(r.preview.size() <= 128);
    check(r.snr_x10 >= 45 && r.snr_x10 <= 311);
    return 0;
}
