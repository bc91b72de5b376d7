// Audio demodulation of IQ captures to 8 kHz 16-bit mono PCM and a WAV file image: SSB
// (upper, lower), AM, a CW beat against 700 Hz, and an FM discriminator (narrow, wide,
// AFSK 1200) on an integer rational arctangent. Integer arithmetic; results are exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

// Captures shorter than this are replaced by the mode's test capture.
constexpr size_t MIN_DEMOD_IQ_BYTES = 32;
constexpr uint32_t DEMOD_AUDIO_RATE = 8000;
constexpr size_t DEMOD_TEST_CAPTURE_SAMPLES = 3840;
constexpr size_t DEMOD_PREVIEW_SAMPLES = 128;

// The demodulator modes. Usb, Lsb, Am and Cw have demodulators of their own; the others
// share the FM discriminator: Nbfm, Wbfm, Afsk1200 and Fm, which every name outside the
// table stands for too.
enum class DemodMode : uint8_t { Usb, Lsb, Am, Cw, Nbfm, Wbfm, Afsk1200, Fm };

inline constexpr std::string_view kDemodModeTexts[] = {"usb", "lsb", "am", "cw", "nbfm", "wbfm", "afsk1200", "fm"};

constexpr std::string_view demod_mode_text(DemodMode mode) { return kDemodModeTexts[static_cast<size_t>(mode)]; }

// The mode a name selects, trimmed and lower-cased; Fm for a name outside the table.
DemodMode demod_mode_of(std::string_view name);

struct AudioDemodResult {
    std::string mode;              // trimmed, lower-cased
    std::string format;            // the decoded capture format's name
    std::string text;              // the decoded text
    std::vector<int16_t> preview;  // at most 128 audio samples, every s-th from the first
    std::string wav_hex;           // the WAV image in lower-case hex
    std::vector<uint8_t> wav;      // the WAV image itself, 44 + 2n bytes
    std::string summary;
    uint64_t iq_samples = 0;
    uint64_t audio_samples = 0;
    uint64_t wav_bytes = 0;
    uint32_t audio_rate = DEMOD_AUDIO_RATE;
    uint32_t snr_x10 = 45;
    uint16_t rms = 0;
    bool ok = true;
};

// Demodulates in the mode the name selects (demod_mode_of); the name itself, trimmed and
// lower-cased, is what the result carries and prints. The hint is passed to
// decode_iq_capture. Never fails.
AudioDemodResult run_audio_demod(std::span<const uint8_t> iq, std::string_view hint, std::string_view mode,
                                 uint32_t sample_rate);

// The built-in test capture of the mode a name selects: 3840 CU8 sample pairs (7680 bytes).
std::vector<uint8_t> synthesize_demod_test_capture(std::string_view mode);

}  // namespace rf
