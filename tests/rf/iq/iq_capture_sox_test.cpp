// WAV captures made by sox decode to sox's own raw samples divided by 16 (8-bit unsigned:
// (b - 128) * 16). sox is an outside judge: these tests fail when it is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rf/iq/iq_capture.hpp"
#include "support/run_exe.hpp"

namespace {
namespace iq_capture_sox_test {

using testsupport::shell_output;

// The range constructor is chosen despite the braces, since string iterators cannot convert to
// uint8_t elements.
std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

struct SoxSample {
    int32_t i;
    int32_t q;
};

// The samples sox's raw output stands for, on the decoder's 12-bit scale.
std::vector<SoxSample> expected_samples(const std::string& raw, int channels, bool unsigned8) {
    std::vector<SoxSample> out;
    const size_t width = unsigned8 ? 1 : 2;
    const size_t frame = width * static_cast<size_t>(channels);
    // An incomplete last frame is dropped, which also keeps the raw[p + 1] read below inside the
    // string.
    for (size_t at = 0; at + frame <= raw.size(); at += frame) {
        auto value = [&](size_t k) -> int32_t {
            const size_t p = at + k * width;
            if (unsigned8) return (static_cast<uint8_t>(raw[p]) - 128) * 16;
            // The low byte comes first, and the cast to int16_t restores the sign before dividing.
            // Division truncates toward zero: -17 / 16 is -1, where a right shift would give -2.
            return static_cast<int16_t>(static_cast<uint8_t>(raw[p]) | (static_cast<uint8_t>(raw[p + 1]) << 8)) / 16;
        };
        // Mono has no second value to read, so Q is 0 by rule.
        out.push_back({value(0), channels >= 2 ? value(1) : 0});
    }
    return out;
}

void expect_decodes_like_sox(const std::string& wav, const std::string& raw, int channels, bool unsigned8,
                             std::string_view format) {
    // The "ci16" hint must lose to the WAV header. If the header went unrecognised, the format
    // would come back as CI16_LE and the next check would fail.
    const rf::DecodedIq d = rf::decode_iq_capture(bytes_of(wav), "ci16");
    EXPECT_EQ(d.format, format);
    const std::vector<SoxSample> want = expected_samples(raw, channels, unsigned8);
    ASSERT_EQ(d.samples.size(), want.size());
    // Guards against two empty results agreeing. A tone of 0.1 s at 48000 Hz should give about
    // 4800 frames.
    ASSERT_GT(want.size(), 1000u);
    for (size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(rf::unpack_i(d.samples[k]), want[k].i) << k;
        ASSERT_EQ(rf::unpack_q(d.samples[k]), want[k].q) << k;
    }
}

TEST(IqCaptureSox, SoxWavFilesDecodeToItsRawSamples) {
    testsupport::TempDir dir;
    struct Case {
        std::string name;
        std::string options;
        int channels;
        bool unsigned8;
        std::string_view format;
    };
    const Case kCases[] = {
        {"s16_stereo.wav", "-c 2 -b 16 -e signed", 2, false, "WAV_IQ_STEREO"},
        {"u8_stereo.wav", "-c 2 -b 8 -e unsigned", 2, true, "WAV_IQ_STEREO_U8"},
        {"s16_mono.wav", "-c 1 -b 16 -e signed", 1, false, "WAV_IQ_STEREO"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        shell_output("sox -D -n -r 48000 " + c.options + " '" + path + "' synth 0.1 sine 1000 sine 1500 vol 0.9");
        // The raw samples are read back from the finished WAV file, so both sides start from the
        // same stored values.
        const std::string raw = shell_output("sox '" + path + "' -t raw -");
        expect_decodes_like_sox(testsupport::read_file(path), raw, c.channels, c.unsigned8, c.format);
    }
}

TEST(IqCaptureSox, WavWrittenToAPipeHasOversizedLengths) {
    testsupport::TempDir dir;
    const std::string raw_path = (dir / "tone.raw").string();
    shell_output("sox -D -n -r 48000 -c 2 -b 16 -e signed -t raw '" + raw_path + "' synth 0.1 sine 700 sine 900");
    // sox cannot seek back in a pipe: the header keeps its placeholder lengths.
    const std::string wav = shell_output("cat '" + raw_path +
                                         "' | sox -t raw -r 48000 -c 2 -b 16 -e signed - -t wav - 2>/dev/null | cat");
    // The size field read next occupies bytes 40 to 43, the end of a plain 44-byte header.
    ASSERT_GT(wav.size(), 44u);
    const uint32_t data_size = static_cast<uint8_t>(wav[40]) | (static_cast<uint8_t>(wav[41]) << 8) |
                               (static_cast<uint8_t>(wav[42]) << 16) |
                               (static_cast<uint32_t>(static_cast<uint8_t>(wav[43])) << 24);
    // Proves that the header really claims more data than exists, so the decoder has to stop at
    // the end of the buffer.
    EXPECT_GT(data_size, wav.size());
    expect_decodes_like_sox(wav, testsupport::read_file(raw_path), 2, false, "WAV_IQ_STEREO");
}

}  // namespace iq_capture_sox_test
}  // namespace
