// Transmit bursts and IQ analysis: burst sizes and energies, the band guard on both
// operations, spectrum placement, floor, balance and waterfall rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/byte_order.hpp"
#include "base/digest.hpp"
#include "base/hex.hpp"
#include "rf/dsp/trig.hpp"
#include "rf/iq/iq_analysis.hpp"
#include "rf/iq/iq_capture.hpp"

namespace {
namespace iq_analysis_test {

using Bytes = std::vector<uint8_t>;

// Runs one payload through synthesize_tx_burst per case and compares every size with the others,
// so a change in framing, samples per bit or bytes per sample shows up as a mismatch.
TEST(TxBurst, SizesAndEnergy) {
    struct Case {
        std::string payload;
        uint64_t samples;
        uint64_t bytes;
        uint32_t energy_uj;
    };
    // The sizes follow from the frame: three bytes are added to the payload and each bit becomes
    // 16 samples, so a byte gives 128. Four payload bytes make 7 * 128 = 896 samples, at two bytes
    // each in cu8 1792 bytes. Energy is samples / 32 with a minimum: 896 / 32 = 28, while 512 / 32
    // = 16 is raised to 18.
    const Case kCases[] = {
        {"52544c30", 896, 1792, 28},  // 7-byte frame
        {"", 2048, 4096, 64},         // the built-in 13-byte payload
        {"xyz, no digits", 2048, 4096, 64},
        {std::string(200, 'a'), 6528, 13056, 204},  // 100 bytes cut to 48
        {"01", 512, 1024, 18},                      // 4-byte frame: the 18 uJ minimum
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.payload);
        const rf::TxBurst b = rf::synthesize_tx_burst("gfsk", c.payload, "cu8", 915'000'000);
        EXPECT_EQ(rf::check_status_text(b.status), "PASS");
        EXPECT_TRUE(b.ok);
        EXPECT_EQ(b.samples, c.samples);
        EXPECT_EQ(b.byte_len, c.bytes);
        // Two hex characters stand for each byte, so the text length has to agree with byte_len.
        EXPECT_EQ(b.iq_hex.size(), 2 * c.bytes);
        EXPECT_EQ(b.energy_uj, c.energy_uj);
        EXPECT_EQ(b.sample_rate, 1'024'000u);
        EXPECT_EQ(b.message, "Synthesized gfsk cu8 (" + std::to_string(c.samples) + " IQ samples, " +
                                 std::to_string(c.bytes) + " B, +Fs/16 carrier, " + std::to_string(c.energy_uj) +
                                 " uJ burst)");
    }
}

TEST(TxBurst, FirstFskSampleUsesCarrierAndStep) {
    // The padded upper-case names check that modulation and format are trimmed and lower-cased
    // before they are used and reported.
    const rf::TxBurst b = rf::synthesize_tx_burst(" GFSK ", "52544c30", " CU8", 915'000'000);
    EXPECT_EQ(b.modulation, "gfsk");
    EXPECT_EQ(b.format, "cu8");
    const Bytes bytes = base::hex_text_to_bytes_lenient(b.iq_hex);
    // The frame starts with 0xAA: a 1 bit, so m = 16 + 3 = 19, then 38, 57, ...
    for (int k = 0; k < 3; ++k) {
        // The phase accumulator advances before a sample is produced, so sample 0 already sits at
        // 19/256 of a turn, not at zero. The 16 is the +Fs/16 carrier and the 3 the shift for a 1
        // bit.
        const rf::CosSinQ14 cs = rf::sincos_q14(19 * (k + 1), 256);
        // The Q14 product is shifted down before the cu8 midpoint 127 is added. For k = 0, 105 *
        // cos(19/256 turn) is about 93.8, which the shift cuts to 93, giving byte 220. With
        // amplitude 105 the results stay between 22 and 232, so the cast cannot wrap.
        EXPECT_EQ(bytes[2 * k], static_cast<uint8_t>(((105 * cs.cos_q14) >> 14) + 127)) << k;
        EXPECT_EQ(bytes[2 * k + 1], static_cast<uint8_t>(((105 * cs.sin_q14) >> 14) + 127)) << k;
    }
    // The second bit of 0xAA is 0: the accumulator steps by 16 - 3.
    const int64_t m17 = (19 * 16 + 13) % 256;
    EXPECT_EQ(bytes[2 * 16], static_cast<uint8_t>(((105 * rf::sincos_q14(m17, 256).cos_q14) >> 14) + 127));
}

TEST(TxBurst, ModulationsAndFormats) {
    // Each bit is 16 samples; qpsk sends the group of the bit, ook a carrier of 104 or 8.
    const rf::TxBurst ook = rf::synthesize_tx_burst("ook", "00", "ci16", 433'920'000);
    const Bytes ook_bytes = base::hex_text_to_bytes_lenient(ook.iq_hex);
    // One payload byte and three added bytes give 32 bits of 16 samples, each a 4-byte ci16 pair:
    // 2048 bytes.
    ASSERT_EQ(ook.byte_len, 4u * 32 * 16);
    // The bytes are joined as an int, and the cast to int16_t then restores the sign of negative
    // samples.
    auto le16 = [](const Bytes& b, size_t at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); };
    const rf::CosSinQ14 first = rf::sincos_q14(16, 256);
    // The factor 16 lifts the amplitude to the ci16 scale. It is applied after the shift, so the
    // low four bits of each value are zero.
    EXPECT_EQ(le16(ook_bytes, 0), ((104 * first.cos_q14) >> 14) * 16);  // 0xAA starts with a 1 bit
    // Sample 16 has phase 17 * 16 = 272, a full turn past the first sample's 16. Both samples
    // therefore share one cosine, and only the keyed amplitude differs.
    EXPECT_EQ(le16(ook_bytes, 16 * 4), ((8 * rf::sincos_q14(17 * 16, 256).cos_q14) >> 14) * 16);

    const rf::TxBurst bpsk = rf::synthesize_tx_burst("bpsk", "00", "cu8", 433'920'000);
    const Bytes bpsk_bytes = base::hex_text_to_bytes_lenient(bpsk.iq_hex);
    EXPECT_EQ(bpsk_bytes[0], static_cast<uint8_t>(((102 * first.cos_q14) >> 14) + 127));
    // The sign belongs inside the product because the right shift rounds down: -102 * cos is about
    // -94.2 and becomes -95, giving byte 32. Negating after the shift would give -94 and byte 33.
    EXPECT_EQ(bpsk_bytes[32], static_cast<uint8_t>(((-102 * rf::sincos_q14(17 * 16, 256).cos_q14) >> 14) + 127));

    const rf::TxBurst qpsk = rf::synthesize_tx_burst("qpsk", "00", "cu8", 433'920'000);
    const Bytes qpsk_bytes = base::hex_text_to_bytes_lenient(qpsk.iq_hex);
    // 0xAA: bits 7-6 are 10 (k = 2).
    EXPECT_EQ(qpsk_bytes[0], static_cast<uint8_t>(((104 * rf::sincos_q14(16 + 128 + 32, 256).cos_q14) >> 14) + 127));

    // A WAV burst is a 2-channel 1,024,000 S/s 16-bit WAV that decodes back to I*180/16.
    const rf::TxBurst wav = rf::synthesize_tx_burst("gfsk", "52544c30", "wav", 915'000'000);
    const Bytes wav_bytes = base::hex_text_to_bytes_lenient(wav.iq_hex);
    ASSERT_EQ(wav.byte_len, 44u + 4 * 896);
    // The RIFF size field is the file length less 8: 3628 - 8 = 3620 = 0x0e24. The explicit length
    // 16 keeps the zero bytes inside the literal, where a plain C string would stop at the first.
    EXPECT_EQ(std::string(wav_bytes.begin(), wav_bytes.begin() + 16), std::string("RIFF\x24\x0e\0\0WAVEfmt ", 16));
    // The hint says cu8 on purpose: the WAV header has to win over it, as the format below shows.
    const rf::DecodedIq decoded = rf::decode_iq_capture(wav_bytes, "cu8");
    EXPECT_EQ(decoded.format, "WAV_IQ_STEREO");
    ASSERT_EQ(decoded.samples.size(), 896u);
    const rf::CosSinQ14 cs = rf::sincos_q14(19, 256);
    EXPECT_EQ(rf::unpack_i(decoded.samples[0]), ((105 * cs.cos_q14) >> 14) * 180 / 16);
    EXPECT_EQ(rf::unpack_q(decoded.samples[0]), ((105 * cs.sin_q14) >> 14) * 180 / 16);
}

TEST(BandGuard, BothOperationsRefuseTheProtectedBand) {
    const Bytes capture(512, 0x7F);
    struct Case {
        uint64_t hz;
        bool refused;
    };
    // Both band edges are refused, and one hertz beyond either edge is allowed, so the comparisons
    // have to be inclusive and made in whole hertz.
    const Case kCases[] = {
        {824'000'000, true}, {894'000'000, true}, {868'000'000, true}, {823'999'999, false}, {894'000'001, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.hz);
        const rf::TxBurst b = rf::synthesize_tx_burst("gfsk", "52544c30", "cu8", c.hz);
        // The capture holds 256 decodable samples, so a refusal here can come only from the
        // frequency.
        const rf::IqAnalysis a = rf::analyze_iq_buffer(capture, " CU8 ", 1'024'000, c.hz, false, false);
        EXPECT_EQ(b.ok, !c.refused);
        EXPECT_EQ(a.band_clear, !c.refused);
        EXPECT_EQ(a.ok, !c.refused);
        // Allowed frequencies stop here; the checks below describe the result of a refusal.
        if (!c.refused) continue;
        EXPECT_EQ(rf::check_status_text(b.status), "E0406");
        EXPECT_EQ(b.message, "BLOCKED E0406: TX synthesis refused in 824-894 MHz cellular band (47 USC 302a(d))");
        EXPECT_EQ(b.iq_hex, "");
        EXPECT_EQ(b.byte_len, 0u);
        EXPECT_EQ(b.samples, 0u);
        EXPECT_EQ(b.energy_uj, 0u);
        EXPECT_EQ(b.frequency_hz, c.hz);
        EXPECT_EQ(rf::check_status_text(a.status), "E0406");
        EXPECT_EQ(a.format, " CU8 ");  // the hint as passed
        EXPECT_EQ(a.samples, 0u);
        // A refused analysis still has a full-sized spectrum and one waterfall row, filled with
        // -11500, so a reader of the result need not handle missing rows.
        EXPECT_EQ(a.spectrum, std::vector<int32_t>(256, -11500));
        ASSERT_EQ(a.waterfall.size(), 1u);
        EXPECT_EQ(a.waterfall[0], std::vector<int32_t>(64, -11500));
        // The receipt is the hash of the input bytes and is filled in even when the analysis is
        // refused.
        EXPECT_EQ(a.receipt, base::blake3_hex(capture));
    }
    EXPECT_EQ(rf::analyze_iq_buffer(capture, "cu8", 0, 868'000'000, false, false).message,
              "BLOCKED E0406: 868.00 MHz falls in 47 USC 302a(d) protected band");
    // The megahertz text is cut to two decimals, not rounded. Rounding would print 893.999999 MHz
    // as 894.00.
    EXPECT_EQ(rf::analyze_iq_buffer(capture, "cu8", 0, 893'999'999, false, false).message,
              "BLOCKED E0406: 893.99 MHz falls in 47 USC 302a(d) protected band");
}

TEST(IqAnalysis, EmptyCapture) {
    const Bytes one_byte{0x80};
    // One byte cannot fill a 4-byte ci16 pair, so nothing is decoded. DC removal and balancing are
    // both switched on to check that they cope with zero samples.
    const rf::IqAnalysis a = rf::analyze_iq_buffer(one_byte, "ci16", 1000, 915'000'000, true, true);
    EXPECT_EQ(rf::check_status_text(a.status), "E_EMPTY");
    EXPECT_EQ(a.format, "CI16_LE");  // the decoded name
    EXPECT_EQ(a.message, "No IQ samples decoded from buffer");
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.band_clear);
    // The rate of 1000 comes back as 8000, so low rates are raised even when there is nothing to
    // analyze.
    EXPECT_EQ(a.sample_rate, 8000u);
    // Bin 128 is zero frequency, the neutral peak position when no spectrum was computed.
    EXPECT_EQ(a.peak_bin, 128u);
    EXPECT_EQ(a.iq_balance_x1000, 1000);
    EXPECT_EQ(a.spectrum, std::vector<int32_t>(256, -11500));
    EXPECT_EQ(a.receipt, base::blake3_hex(one_byte));
}

// CI16 bytes of a tone of `step`/256 turn per sample and the given amplitude (12-bit scale).
Bytes ci16_tone(size_t n, int64_t step, int64_t amplitude) {
    Bytes b;
    for (size_t k = 0; k < n; ++k) {
        // The cast keeps the product signed. Multiplying by a size_t would turn a negative step
        // into a huge positive number.
        const rf::CosSinQ14 cs = rf::sincos_q14(step * static_cast<int64_t>(k), 256);
        // Converting to uint16_t keeps the two's complement bits of negative values. At the
        // largest amplitude used here, 1500 * 16 = 24000 still fits 16 bits.
        base::append_le16(b, static_cast<uint16_t>(((amplitude * cs.cos_q14) >> 14) * 16));
        base::append_le16(b, static_cast<uint16_t>(((amplitude * cs.sin_q14) >> 14) * 16));
    }
    return b;
}

TEST(IqAnalysis, PeakPlacementAndOffset) {
    struct Case {
        int64_t step;
        uint64_t rate;
        uint64_t bin;
        int64_t offset_hz;
    };
    // The output is ordered from -Fs/2 upwards, so a step lands in bin 128 + step, with 256
    // wrapping to 0, and the offset is (bin - 128) * rate / 256. Step 16 gives bin 144 and 16 *
    // 1024000 / 256 = 64000 Hz. At the largest rate the product no longer fits 64 bits, although
    // the quotient does.
    const Case kCases[] = {
        {128, 1'024'000, 0, -512000},  // Fs/2 lands in the first output bin
        {-127, 8000, 1, -3968},        // -127/256 of 8000 S/s, truncated toward zero
        {16, 1'024'000, 144, 64000},   // +Fs/16
        {0, 1'024'000, 128, 0},
        {128, std::numeric_limits<uint64_t>::max(), 0, -9223372036854775807LL},
        {127, std::numeric_limits<uint64_t>::max(), 255, 9151314442816847871LL},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.step);
        // With 256 samples and a whole-number step the tone makes a whole number of turns in the
        // transform, so its peak falls exactly on one bin.
        const rf::IqAnalysis a = rf::analyze_iq_buffer(ci16_tone(256, c.step, 1500), "ci16", c.rate, 915'000'000, false,
                                                       false);
        EXPECT_EQ(rf::check_status_text(a.status), "PASS");
        EXPECT_EQ(a.peak_bin, c.bin);
        EXPECT_EQ(a.peak_offset_hz, c.offset_hz);
        EXPECT_EQ(a.peak_cdb, a.spectrum[c.bin]);
        EXPECT_EQ(*std::max_element(a.spectrum.begin(), a.spectrum.end()), a.peak_cdb);
    }
    const rf::IqAnalysis a = rf::analyze_iq_buffer(ci16_tone(256, 0, 1500), "ci16", 1'024'000, 915'000'000, false,
                                                   false);
    // The length 59 counts bytes: each middle dot takes two in UTF-8.
    EXPECT_EQ(a.message.substr(0, 59), "CI16_LE · 256 samples @ 1024 kS/s · Radix-2 FFT256 peak b");
    EXPECT_NE(a.message.find("peak bin 128 (+0 Hz) · SNR "), std::string::npos) << a.message;
}

TEST(IqAnalysis, ConstantCaptureWithDcBlock) {
    // Every sample 0x90, 0x70: DC is (272, -240); with DC removed every sample is zero,
    // so every bin holds the same value and the SNR is 0.
    Bytes capture;
    // 300 samples are more than one 256-point transform. The DC values come from (0x90 - 0x7F) *
    // 16 = 272 and (0x70 - 0x7F) * 16 = -240.
    for (int k = 0; k < 300; ++k) capture.insert(capture.end(), {0x90, 0x70});
    const rf::IqAnalysis a = rf::analyze_iq_buffer(capture, "cu8", 1'024'000, 915'000'000, true, false);
    EXPECT_EQ(a.dc_i, 272);
    EXPECT_EQ(a.dc_q, -240);
    // A transform of zeros gives -7000 per bin, unlike the -11500 fill used when no analysis was
    // made.
    EXPECT_EQ(a.spectrum, std::vector<int32_t>(256, -7000));
    EXPECT_EQ(a.snr_db_x10, 0u);
    // When all bins are equal the first one is reported as the peak, so a silent capture gives 0
    // and not the zero-frequency bin.
    EXPECT_EQ(a.peak_bin, 0u);
    EXPECT_EQ(a.noise_floor_cdb, -7000);
    // The ratio is measured after DC removal, and two zero sums count as balanced. The raw values
    // 272 and 240 would have given about 1133.
    EXPECT_EQ(a.iq_balance_x1000, 1000);
    // Without DC removal the energy sits at zero frequency.
    const rf::IqAnalysis raw = rf::analyze_iq_buffer(capture, "cu8", 1'024'000, 915'000'000, false, false);
    EXPECT_EQ(raw.peak_bin, 128u);
    EXPECT_GT(raw.snr_db_x10, 0u);
}

TEST(IqAnalysis, BalanceRatio) {
    // Q all zero: ratio S_I * 1000 / 1, clamped to 2000; balancing then multiplies zero.
    Bytes q_zero;
    for (int k = 0; k < 64; ++k) q_zero.insert(q_zero.end(), {static_cast<uint8_t>(k % 2 ? 0x90 : 0x60), 0x7F});
    // The two flags at the end are DC removal and balancing, in that order. DC removal stays off
    // so that the constant part of the signal remains in the sums.
    EXPECT_EQ(rf::analyze_iq_buffer(q_zero, "cu8", 1'024'000, 1, false, true).iq_balance_x1000, 2000);
    // I all zero: ratio 1000 / S_Q, clamped to 500.
    Bytes i_zero;
    for (int k = 0; k < 64; ++k) i_zero.insert(i_zero.end(), {0x7F, static_cast<uint8_t>(k % 2 ? 0x90 : 0x60)});
    EXPECT_EQ(rf::analyze_iq_buffer(i_zero, "cu8", 1'024'000, 1, false, true).iq_balance_x1000, 500);
    // |I| twice |Q|: ratio 2000, and balancing doubles Q, which raises the spectrum.
    Bytes twice;
    for (int k = 0; k < 256; ++k) {
        const bool up = (k / 4) % 2 == 0;
        twice.insert(twice.end(),
                     {static_cast<uint8_t>(up ? 0x7F + 8 : 0x7F - 8), static_cast<uint8_t>(up ? 0x7F + 4 : 0x7F - 4)});
    }
    const rf::IqAnalysis plain = rf::analyze_iq_buffer(twice, "cu8", 1'024'000, 1, false, false);
    const rf::IqAnalysis balanced = rf::analyze_iq_buffer(twice, "cu8", 1'024'000, 1, false, true);
    // The ratio is reported whether or not balancing is applied; the flag changes only what enters
    // the spectrum.
    EXPECT_EQ(plain.iq_balance_x1000, 2000);
    EXPECT_EQ(balanced.iq_balance_x1000, 2000);
    EXPECT_NE(plain.spectrum, balanced.spectrum);
    // Equal |I| and |Q|: ratio 1000, balancing changes nothing.
    const Bytes tone = ci16_tone(256, 8, 1000);
    const rf::IqAnalysis even = rf::analyze_iq_buffer(tone, "ci16", 1'024'000, 1, false, false);
    EXPECT_EQ(rf::analyze_iq_buffer(tone, "ci16", 1'024'000, 1, false, true).spectrum, even.spectrum);
}

TEST(IqAnalysis, WaterfallRows) {
    struct Case {
        size_t n;
        size_t rows;
    };
    // The counts fit row starts every 64 samples below 512, every 128 from 512 and every 256 from
    // 1024, with at most 8 rows. A further row needs at least 64 samples: 575 leaves 63 after
    // offset 512 and stays at 4 rows, 576 leaves 64 and gets a fifth. Short captures still get one
    // row.
    const Case kCases[] = {{1, 1},   {10, 1},  {63, 1},  {64, 1},   {127, 1},  {128, 2},  {511, 7},  {575, 4},
                           {576, 5}, {512, 4}, {600, 5}, {1023, 8}, {1024, 4}, {4000, 8}, {16384, 8}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.n);
        const rf::IqAnalysis a = rf::analyze_iq_buffer(ci16_tone(c.n, 16, 1000), "ci16", 1'024'000, 1, false, false);
        EXPECT_EQ(a.samples, c.n);
        ASSERT_EQ(a.waterfall.size(), c.rows);
        for (const auto& row : a.waterfall) EXPECT_EQ(row.size(), 64u);
    }
    // Below 64 samples the only row is the main spectrum reduced by fours.
    const rf::IqAnalysis small = rf::analyze_iq_buffer(ci16_tone(10, 16, 1000), "ci16", 1'024'000, 1, false, false);
    // Each waterfall column is the maximum of four neighbouring bins, not their average, so a
    // narrow peak survives the reduction from 256 to 64.
    for (size_t k = 0; k < 64; ++k)
        EXPECT_EQ(small.waterfall[0][k],
                  *std::max_element(small.spectrum.begin() + 4 * k, small.spectrum.begin() + 4 * k + 4));
    // 600 samples: the last row starts at 512 and holds its 88 samples.
    const Bytes capture = ci16_tone(600, 16, 1000);
    const rf::IqAnalysis a = rf::analyze_iq_buffer(capture, "ci16", 1'024'000, 1, false, false);
    const rf::DecodedIq d = rf::decode_iq_capture(capture, "ci16");
    // The span only views d.samples, so d has to outlive it. The requested 256 samples are limited
    // to the 88 that remain.
    const auto tail = rf::compute_windowed_spectrum(std::span(d.samples).subspan(512), 256);
    for (size_t k = 0; k < 64; ++k)
        EXPECT_EQ(a.waterfall[4][k], *std::max_element(tail.begin() + 4 * k, tail.begin() + 4 * k + 4));
}

TEST(IqAnalysis, WindowedSpectrumCount) {
    const rf::DecodedIq d = rf::decode_iq_capture(ci16_tone(300, 16, 1000), "ci16");
    const std::span<const int32_t> s(d.samples);
    // The count is limited to the transform size of 256 and to the samples available, so asking
    // for more changes nothing and does not read past the span.
    EXPECT_EQ(rf::compute_windowed_spectrum(s, 1000), rf::compute_windowed_spectrum(s, 256));
    EXPECT_EQ(rf::compute_windowed_spectrum(s.first(10), 256), rf::compute_windowed_spectrum(s, 10));
    // No samples at all is valid input and gives the same level as a capture of zeros.
    EXPECT_EQ(rf::compute_windowed_spectrum({}, 5), std::vector<int32_t>(256, -7000));
    // Every level stays between -11500 and 0, so the fill value of a refused analysis is also the
    // lowest value a real spectrum can hold.
    for (int32_t v : rf::compute_windowed_spectrum(s, 256)) {
        EXPECT_LE(v, 0);
        EXPECT_GE(v, -11500);
    }
}

TEST(IqAnalysis, ZuredEntryReadsHexAsCu8) {
    const rf::TxBurst b = rf::synthesize_tx_burst("gfsk", "52544c30", "cu8", 915'000'000);
    // This entry takes hex text instead of bytes and has no format or rate argument. The
    // comparison with the direct call below fixes them as cu8 and 1,024,000 S/s.
    const rf::IqAnalysis a = rf::analyze_iq_for_zured(b.iq_hex, 915'000'000, true, true);
    const Bytes bytes = base::hex_text_to_bytes_lenient(b.iq_hex);
    EXPECT_EQ(a.format, "CU8_OFFSET");
    EXPECT_EQ(a.samples, 896u);
    EXPECT_EQ(a.sample_rate, 1'024'000u);
    EXPECT_EQ(a.receipt, base::blake3_hex(bytes));
    const rf::IqAnalysis direct = rf::analyze_iq_buffer(bytes, "cu8", 1'024'000, 915'000'000, true, true);
    EXPECT_EQ(a.spectrum, direct.spectrum);
    EXPECT_EQ(a.message, direct.message);
    EXPECT_EQ(a.waterfall.size(), 7u);  // rows at 0, 128, ..., 768
}

// The analysis of a decoded capture differs from that of its bytes only in its empty
// receipt, empty captures included; a refusal names the decoded format, not the hint.
TEST(IqAnalysis, DecodedCaptureDiffersOnlyInTheReceipt) {
    // The empty payload selects the built-in one, and 908 MHz lies outside the protected band, so
    // the burst really holds samples.
    const Bytes burst = base::hex_text_to_bytes_lenient(rf::synthesize_tx_burst("qpsk", "", "cu8", 908'000'000).iq_hex);
    struct Case {
        Bytes bytes;
        uint64_t frequency_hz;
    };
    // The cases cover a normal analysis, a refusal at 875 MHz of the same bytes, and a single byte
    // that cannot form an I/Q pair.
    const Case kCases[] = {{burst, 908'000'000}, {burst, 875'000'000}, {Bytes{7}, 915'000'000}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.frequency_hz);
        const rf::IqAnalysis full = rf::analyze_iq_buffer(c.bytes, "cu8", 1'024'000, c.frequency_hz, true, false);
        const rf::IqAnalysis bare = rf::analyze_decoded_iq(rf::decode_iq_capture(c.bytes, "cu8"), 1'024'000,
                                                           c.frequency_hz, true, false);
        EXPECT_EQ(bare.receipt, "");
        EXPECT_EQ(full.receipt, base::blake3_hex(c.bytes));
        // Only the bare result's format is checked, because on refusal the byte-based call reports
        // the hint "cu8" and the two would differ.
        EXPECT_EQ(bare.format, "CU8_OFFSET");
        EXPECT_EQ(bare.status, full.status);
        EXPECT_EQ(bare.spectrum, full.spectrum);
        EXPECT_EQ(bare.waterfall, full.waterfall);
        EXPECT_EQ(bare.message, full.message);
        EXPECT_EQ(bare.samples, full.samples);
        EXPECT_EQ(bare.snr_db_x10, full.snr_db_x10);
        EXPECT_EQ(bare.band_clear, full.band_clear);
        EXPECT_EQ(bare.ok, full.ok);
    }
}

}  // namespace iq_analysis_test
}  // namespace
