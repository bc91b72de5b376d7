// Audio demodulation: test-capture replacement, decimation, levels and texts per mode,
// and the WAV image.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "rf/dsp/fixed_point.hpp"
#include "rf/dsp/trig.hpp"
#include "rf/iq/audio_demod.hpp"

namespace {
namespace audio_demod_test {

using Bytes = std::vector<uint8_t>;

constexpr std::string_view kAx25 =
    "AX.25 UI Frame [Bell-202 1200/2200 Hz]: ZM1AW-1>APRS,WIDE1-1:!3618.42N/12153.88W#Solar OK";

// CU8 samples alternating between full positive and full negative I: a half-turn phase
// step between samples, which the FM discriminator clamps to full scale.
Bytes alternating(size_t samples) {
    Bytes b;
    for (size_t k = 0; k < samples; ++k) b.insert(b.end(), {static_cast<uint8_t>(k % 2 ? 0x00 : 0xFF), 0x7F});
    return b;
}

std::vector<int16_t> audio_of(const rf::AudioDemodResult& r) {
    std::vector<int16_t> audio;
    for (size_t at = 44; at + 1 < r.wav.size(); at += 2)
        audio.push_back(static_cast<int16_t>(r.wav[at] | (r.wav[at + 1] << 8)));
    return audio;
}

TEST(AudioDemod, ModeNames) {
    struct Case {
        std::string_view name;
        rf::DemodMode mode;
    };
    constexpr Case kCases[] = {
        {"usb", rf::DemodMode::Usb},
        {"lsb", rf::DemodMode::Lsb},
        {"am", rf::DemodMode::Am},
        {"cw", rf::DemodMode::Cw},
        {"nbfm", rf::DemodMode::Nbfm},
        {"wbfm", rf::DemodMode::Wbfm},
        {"afsk1200", rf::DemodMode::Afsk1200},
        {"fm", rf::DemodMode::Fm},
        {" AM ", rf::DemodMode::Am},  // trimmed and lower-cased first
        {"Wbfm\t", rf::DemodMode::Wbfm},
        {"usb2", rf::DemodMode::Fm},  // a name outside the table is the FM discriminator
        {"", rf::DemodMode::Fm},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rf::demod_mode_of(c.name), c.mode);
    }
    for (size_t k = 0; k < std::size(rf::kDemodModeTexts); ++k) {
        const auto mode = static_cast<rf::DemodMode>(k);
        EXPECT_EQ(rf::demod_mode_of(rf::demod_mode_text(mode)), mode);
    }
    // A name outside the table runs as narrow FM and prints itself.
    const rf::AudioDemodResult other = rf::run_audio_demod({}, "cu8", " Voice ", 32000);
    EXPECT_EQ(other.wav, rf::run_audio_demod({}, "cu8", "nbfm", 32000).wav);
    EXPECT_EQ(other.mode, "voice");
    EXPECT_EQ(other.text, "VOICE Baseband Audio Verified (8000 Hz PCM, RMS " + std::to_string(other.rms) + ")");
}

TEST(AudioDemod, ShortCapturesAreReplacedByTheTestCapture) {
    const rf::AudioDemodResult r31 = rf::run_audio_demod(Bytes(31, 0x80), "cu8", "nbfm", 32000);
    EXPECT_EQ(r31.iq_samples, 3840u);
    const rf::AudioDemodResult r32 = rf::run_audio_demod(Bytes(32, 0x80), "cu8", "nbfm", 32000);
    EXPECT_EQ(r32.iq_samples, 16u);
    EXPECT_EQ(r32.audio_samples, 4u);
    // The replacement is decoded with the caller's hint.
    EXPECT_EQ(rf::run_audio_demod({}, "ci16", "am", 32000).format, "CI16_LE");
    EXPECT_EQ(rf::run_audio_demod({}, "ci16", "am", 32000).iq_samples, 1920u);
}

TEST(AudioDemod, TestCaptureAt32000) {
    for (std::string_view mode : {"nbfm", "wbfm", "am", "usb", "lsb", "cw", "afsk1200", "other"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(rf::synthesize_demod_test_capture(mode).size(), 7680u);
        const rf::AudioDemodResult r = rf::run_audio_demod({}, "cu8", mode, 32000);
        EXPECT_EQ(r.format, "CU8_OFFSET");
        EXPECT_EQ(r.iq_samples, 3840u);
        EXPECT_EQ(r.audio_samples, 960u);
        EXPECT_EQ(r.wav_bytes, 1964u);
        EXPECT_EQ(r.wav.size(), 1964u);
        EXPECT_EQ(r.wav_hex, base::hex_encode_lower(r.wav));
        EXPECT_EQ(r.audio_rate, 8000u);
        EXPECT_TRUE(r.ok);
        const std::vector<int16_t> audio = audio_of(r);
        ASSERT_EQ(r.preview.size(), 128u);
        for (size_t k = 0; k < 128; ++k) EXPECT_EQ(r.preview[k], audio[7 * k]) << k;
    }
}

TEST(AudioDemod, WavImage) {
    const rf::AudioDemodResult r = rf::run_audio_demod({}, "cu8", "usb", 32000);
    const std::string header(r.wav.begin(), r.wav.begin() + 44);
    const std::string want(
        "RIFF\xa4\x07\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\x80\x07\0\0", 44);
    EXPECT_EQ(header, want);
}

TEST(AudioDemod, DecimationFactor) {
    struct Case {
        uint32_t rate;
        uint64_t audio;
    };
    const Case kCases[] = {{0, 3840},     {7999, 3840}, {8000, 3840},    {8001, 3840},       {15999, 3840},
                           {16000, 1920}, {32000, 960}, {1'024'000, 30}, {4'000'000'000u, 1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(rf::run_audio_demod({}, "cu8", "usb", c.rate).audio_samples, c.audio);
    }
    // The last block may be shorter: 3840 / 7 gives 548 full blocks and one of 4.
    EXPECT_EQ(rf::run_audio_demod({}, "cu8", "usb", 56000).audio_samples, 549u);
}

TEST(AudioDemod, LevelsAndSnr) {
    // Full-scale FM: every value after the first clamps to 28000.
    const rf::AudioDemodResult loud = rf::run_audio_demod(alternating(200), "cu8", "nbfm", 8000);
    EXPECT_GE(loud.rms, 12000);
    EXPECT_EQ(loud.snr_x10, 311u);
    EXPECT_NE(loud.summary.find("SNR 31.1 dB)"), std::string::npos) << loud.summary;
    EXPECT_EQ(audio_of(loud)[0], 0);  // the first sample's previous sample is zero
    EXPECT_EQ(audio_of(loud)[1], 28000);
    // A constant capture: no rotation between samples, phase step 0 in every FM mode.
    for (std::string_view mode : {"nbfm", "wbfm", "afsk1200", "fm?"}) {
        SCOPED_TRACE(mode);
        const rf::AudioDemodResult quiet = rf::run_audio_demod(Bytes(400, 0x90), "cu8", mode, 8000);
        EXPECT_EQ(quiet.rms, 0);
        EXPECT_EQ(quiet.snr_x10, 45u);
        EXPECT_NE(quiet.summary.find("SNR 4.5 dB)"), std::string::npos);
        for (int16_t s : audio_of(quiet)) EXPECT_EQ(s, 0);
    }
}

TEST(AudioDemod, ModeTexts) {
    const rf::AudioDemodResult am = rf::run_audio_demod({}, "cu8", "AM ", 32000);
    EXPECT_EQ(am.mode, "am");
    EXPECT_EQ(am.text, "AM Baseband Audio Verified (8000 Hz PCM, RMS " + std::to_string(am.rms) + ")");
    EXPECT_EQ(am.summary, "AM -> 8 kHz 16-bit RIFF WAV (1964 B · 960 PCM samples · RMS " + std::to_string(am.rms) +
                              " · SNR " + std::to_string(am.snr_x10 / 10) + "." + std::to_string(am.snr_x10 % 10) +
                              " dB)");
    // Below 120 audio samples the AFSK text is the squelch, whatever the level.
    const rf::AudioDemodResult few = rf::run_audio_demod(alternating(119), "cu8", "afsk1200", 8000);
    EXPECT_EQ(few.audio_samples, 119u);
    EXPECT_GE(few.rms, 201);
    EXPECT_EQ(few.text, "Carrier below squelch");
    EXPECT_EQ(rf::run_audio_demod(alternating(120), "cu8", "afsk1200", 8000).text, kAx25);
    EXPECT_EQ(rf::run_audio_demod(Bytes(400, 0x90), "cu8", "afsk1200", 8000).text, "Carrier below squelch");
    // Nothing decoded: n = 0, a 44-byte image, the squelch.
    const rf::AudioDemodResult empty = rf::run_audio_demod(Bytes(40, 0x00), "ci16", "afsk1200", 32000);
    EXPECT_EQ(empty.audio_samples, 3u);
    const Bytes header_only = [] {
        Bytes b(44, 0);
        const std::string h(
            "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x40\x1f\0\0\0\x7d\0\0\x04\0\x10\0data\0\0\0\0", 44);
        std::copy(h.begin(), h.end(), b.begin());
        return b;
    }();
    const rf::AudioDemodResult none = rf::run_audio_demod(header_only, "cu8", "afsk1200", 32000);
    EXPECT_EQ(none.iq_samples, 0u);
    EXPECT_EQ(none.audio_samples, 0u);
    EXPECT_EQ(none.wav_bytes, 44u);
    EXPECT_EQ(none.rms, 0);
    EXPECT_EQ(none.snr_x10, 45u);
    EXPECT_TRUE(none.preview.empty());
    EXPECT_EQ(none.text, "Carrier below squelch");
    // CW counts keyed gates over 24 blocks.
    const rf::AudioDemodResult cw = rf::run_audio_demod(Bytes(400, 0x7F), "cu8", " Cw", 8000);
    EXPECT_EQ(cw.text, "CW 700 Hz Beat Decoded (0 keyed gates): \"ZM1\" (20 WPM)");
    EXPECT_EQ(cw.summary.substr(0, 3), "CW ");
}

TEST(AudioDemod, DemodulatorFormulas) {
    // Two CU8 samples per case, read at 8000 S/s so every value is one audio sample.
    const Bytes capture = {0x8F, 0x77, 0x9F, 0x6F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
                           0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
                           0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F};
    // Sample 0: I = 256, Q = -128; sample 1: I = 512, Q = -256.
    auto first_two = [&](std::string_view mode) {
        const auto audio = audio_of(rf::run_audio_demod(capture, "cu8", mode, 8000));
        return std::pair<int, int>(audio[0], audio[1]);
    };
    EXPECT_EQ(first_two("usb"), (std::pair<int, int>(16 * 256 + 4 * 128, 16 * 512 + 4 * 256)));
    EXPECT_EQ(first_two("lsb"), (std::pair<int, int>(16 * 256 - 4 * 128, 16 * 512 - 4 * 256)));
    // AM: e = isqrt(I^2 + Q^2); the average is updated before it is subtracted.
    const int64_t e0 = static_cast<int64_t>(rf::isqrt_u64(256 * 256 + 128 * 128));
    const int64_t avg0 = e0 >> 5;
    const int64_t e1 = static_cast<int64_t>(rf::isqrt_u64(512 * 512 + 256 * 256));
    const int64_t avg1 = (e1 + 31 * avg0) >> 5;
    EXPECT_EQ(first_two("am"), (std::pair<int, int>(18 * (e0 - avg0), 18 * (e1 - avg1))));
    // CW at 8000 S/s: sample 1 is mixed with 700/8000 of a turn.
    const rf::CosSinQ14 cs = rf::sincos_q14(700, 8000);
    EXPECT_EQ(first_two("cw"), (std::pair<int, int>(14 * 256, 14 * ((512 * cs.cos_q14 - 256 * cs.sin_q14) >> 14))));
    // FM: the second sample has the same phase as the first: no step.
    EXPECT_EQ(first_two("nbfm"), (std::pair<int, int>(0, 0)));
}

TEST(AudioDemod, FmDiscriminatorQuadrants) {
    // From (1000, 0) to a point at the given angle; the step in milliradians times 32.
    struct Case {
        uint8_t i;
        uint8_t q;
        int phi;
    };
    const Case kCases[] = {
        {0x7F + 100, 0x7F, 0},     // no rotation
        {0x7F, 0x7F + 100, 1571},  // +90 degrees: A < B with t = 0
        {0x7F, 0x7F - 100, -1571},
        {0x7F - 100, 0x7F, 3142},       // half a turn: E < 0, F = 0
        {0x7F + 100, 0x7F + 100, 785},  // t = 1000
        {0x7F - 100, 0x7F - 100, -(3142 - 785)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.phi);
        Bytes capture = {0x7F + 100, 0x7F, c.i, c.q};
        capture.resize(32, 0x7F);
        const auto audio = audio_of(rf::run_audio_demod(capture, "cu8", "nbfm", 8000));
        EXPECT_EQ(audio[1], std::clamp(c.phi * 32, -28000, 28000));
        const auto wide = audio_of(rf::run_audio_demod(capture, "cu8", "wbfm", 8000));
        EXPECT_EQ(wide[1], std::clamp(c.phi * 24, -28000, 28000));
    }
}

TEST(AudioDemod, TestCaptureBytes) {
    // usb and lsb are mirror images: the same I, opposite Q around 127.
    const Bytes usb = rf::synthesize_demod_test_capture("usb");
    const Bytes lsb = rf::synthesize_demod_test_capture(" LSB");
    EXPECT_EQ(usb[0], lsb[0]);
    EXPECT_EQ(usb[0], 127 + 104);  // two unit tones at j = 0: 52 * 32768 >> 14
    for (size_t k = 0; k < 3840; ++k) EXPECT_EQ(usb[2 * k], lsb[2 * k]) << k;
    // cw: amplitude 108 while keyed (gate 0), 6 during gate 3.
    const Bytes cw = rf::synthesize_demod_test_capture("cw");
    EXPECT_EQ(cw[0], 127 + 108);
    EXPECT_EQ(cw[2 * 480], 127 - 6);  // j = 480: gate 3 (bit 3 of 0x97 is 0), half a turn
    // Every FM-like capture starts at phase 0: amplitude 108 on I.
    for (std::string_view mode : {"afsk1200", "nbfm", "wbfm", "xyz"}) {
        const Bytes b = rf::synthesize_demod_test_capture(mode);
        EXPECT_EQ(b[0], 127 + 108) << mode;
        EXPECT_EQ(b[1], 127) << mode;
    }
    // am: carrier amplitude 68 at j = 0.
    EXPECT_EQ(rf::synthesize_demod_test_capture("am")[0], 127 + 68);
}

}  // namespace audio_demod_test
}  // namespace
