#include "rf/iq/iq_analysis.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/byte_order.hpp"
#include "base/digest.hpp"
#include "base/hex.hpp"
#include "base/text.hpp"
#include "rf/checks/protected_band.hpp"
#include "rf/dsp/fft.hpp"
#include "rf/dsp/fixed_point.hpp"
#include "rf/dsp/trig.hpp"
#include "rf/formats/wav.hpp"
#include "rf/iq/iq_capture.hpp"

namespace rf {
namespace {

// ---- burst synthesis ----

constexpr std::string_view kDefaultPayload = "ZORVIKMESA_TX";
constexpr size_t kMaxPayloadBytes = 48;
constexpr uint8_t kFrameHeader[] = {0xAA, 0xD3, 0x91};
constexpr int kSamplesPerBit = 16;
constexpr int64_t kCarrierStep = 16;  // 1/16 turn per sample: +Fs/16
constexpr int64_t kFskStep = 3;

int16_t clamp_i16(int64_t v) {
    return static_cast<int16_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

struct IqPoint {
    int64_t i;
    int64_t q;
};

IqPoint tone(int64_t amplitude, int64_t phase_256) {
    const CosSinQ14 cs = sincos_q14(phase_256, 256);
    return {(amplitude * cs.cos_q14) >> 14, (amplitude * cs.sin_q14) >> 14};
}

std::vector<IqPoint> modulate(std::string_view modulation, std::span<const uint8_t> frame) {
    std::vector<IqPoint> out;
    out.reserve(frame.size() * 8 * kSamplesPerBit);
    // One accumulator for the carrier and the FSK steps.
    int64_t m = 0;
    for (const uint8_t byte : frame) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool one = ((byte >> bit) & 1) != 0;
            for (int k = 0; k < kSamplesPerBit; ++k) {
                m = (m + kCarrierStep) % 256;
                if (modulation == "bpsk") {
                    out.push_back(tone(one ? 102 : -102, m));
                } else if (modulation == "qpsk") {
                    const int64_t group = (byte >> (bit & ~1)) & 3;
                    out.push_back(tone(104, m + 64 * group + 32));
                } else if (modulation == "ook") {
                    out.push_back(tone(one ? 104 : 8, m));
                } else {
                    m = (m + (one ? kFskStep : 256 - kFskStep)) % 256;
                    out.push_back(tone(105, m));
                }
            }
        }
    }
    return out;
}

std::vector<uint8_t> encode_burst(std::string_view format, std::span<const IqPoint> samples) {
    std::vector<uint8_t> out;
    const auto put16 = [&out](int64_t v) { base::append_le16(out, static_cast<uint16_t>(clamp_i16(v))); };
    if (format == "wav") {
        const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 4);
        out.reserve(WAV_HEADER_BYTES + data_bytes);
        append_wav_header(out, 2, static_cast<uint32_t>(TX_BURST_SAMPLE_RATE), data_bytes);
        for (const IqPoint& s : samples) {
            put16(s.i * 180);
            put16(s.q * 180);
        }
    } else if (format == "ci16") {
        out.reserve(samples.size() * 4);
        for (const IqPoint& s : samples) {
            put16(s.i * 16);
            put16(s.q * 16);
        }
    } else {
        out.reserve(samples.size() * 2);
        for (const IqPoint& s : samples) {
            out.push_back(static_cast<uint8_t>(std::clamp<int64_t>(s.i + 127, 0, 255)));
            out.push_back(static_cast<uint8_t>(std::clamp<int64_t>(s.q + 127, 0, 255)));
        }
    }
    return out;
}

// ---- spectrum ----

using Spectrum = std::array<int32_t, IQ_SPECTRUM_BINS>;

// Spectrum of the packed samples, at most 256 of them.
Spectrum windowed_spectrum(std::span<const int32_t> samples) {
    static_assert(fft_length_ok(IQ_SPECTRUM_BINS));
    std::array<int64_t, IQ_SPECTRUM_BINS> re{};
    std::array<int64_t, IQ_SPECTRUM_BINS> im{};
    const size_t count = std::min(samples.size(), IQ_SPECTRUM_BINS);
    for (size_t k = 0; k < count; ++k) {
        re[k] = unpack_i(samples[k]);
        im[k] = unpack_q(samples[k]);
    }
    fft_q14(re, im, {FftWindow::hann, 0});
    Spectrum out{};
    for (size_t k = 0; k < IQ_SPECTRUM_BINS; ++k) {
        const size_t bin = k ^ 128;
        const int64_t p = re[bin] * re[bin] + im[bin] * im[bin];
        const int32_t v = log10_ratio_cdb(static_cast<uint64_t>(std::max<int64_t>(p, 1)), uint64_t{1} << 36) - 1000;
        out[k] = v < -11499 ? IQ_SPECTRUM_FLOOR_CDB : std::min(v, 0);
    }
    return out;
}

std::vector<int32_t> waterfall_row(const Spectrum& spectrum) {
    std::vector<int32_t> row(IQ_WATERFALL_BINS);
    for (size_t k = 0; k < IQ_WATERFALL_BINS; ++k)
        row[k] = *std::max_element(spectrum.begin() + 4 * k, spectrum.begin() + 4 * k + 4);
    return row;
}

// The mean of I and Q as the DC estimate; with dc_block it is taken off every sample.
void remove_dc(std::vector<int32_t>& samples, IqAnalysis& a, bool dc_block) {
    int64_t sum_i = 0;
    int64_t sum_q = 0;
    for (const int32_t w : samples) {
        sum_i += unpack_i(w);
        sum_q += unpack_q(w);
    }
    const int64_t count = static_cast<int64_t>(samples.size());
    a.dc_i = static_cast<int32_t>(sum_i / count);
    a.dc_q = static_cast<int32_t>(sum_q / count);
    if (dc_block) {
        for (int32_t& w : samples)
            w = pack_iq(clamp_i16(int64_t{unpack_i(w)} - a.dc_i), clamp_i16(int64_t{unpack_q(w)} - a.dc_q));
    }
}

// The I/Q magnitude ratio, clamped to 0.5..2; with iq_balance Q is scaled by it.
void balance_iq(std::vector<int32_t>& samples, IqAnalysis& a, bool iq_balance) {
    uint64_t abs_i = 0;
    uint64_t abs_q = 0;
    for (const int32_t w : samples) {
        abs_i += static_cast<uint64_t>(std::abs(unpack_i(w)));
        abs_q += static_cast<uint64_t>(std::abs(unpack_q(w)));
    }
    const uint64_t ratio = std::max<uint64_t>(abs_i, 1) * 1000 / std::max<uint64_t>(abs_q, 1);
    const uint64_t clamped = std::clamp<uint64_t>(ratio, 500, 2000);
    a.iq_balance_x1000 = static_cast<uint16_t>(clamped);
    if (iq_balance && ratio != 1000) {
        for (int32_t& w : samples)
            w = pack_iq(unpack_i(w), clamp_i16(int64_t{unpack_q(w)} * static_cast<int64_t>(clamped) / 1000));
    }
}

// The spectrum's figures: the median bin as the noise floor, the first highest bin as
// the peak, its offset from the centre and the SNR.
void measure_spectrum(const Spectrum& spectrum, IqAnalysis& a) {
    a.spectrum.assign(spectrum.begin(), spectrum.end());
    Spectrum sorted = spectrum;
    std::nth_element(sorted.begin(), sorted.begin() + 128, sorted.end());
    a.noise_floor_cdb = sorted[128];
    size_t peak = 0;
    for (size_t k = 1; k < IQ_SPECTRUM_BINS; ++k)
        if (spectrum[k] > spectrum[peak]) peak = k;
    a.peak_bin = peak;
    a.peak_cdb = spectrum[peak];
    a.snr_db_x10 = static_cast<uint32_t>(std::max((a.peak_cdb - a.noise_floor_cdb) / 10, 0));
    // 128-bit product: exact for every 64-bit rate, and the quotient fits in 64 bits.
    a.peak_offset_hz = static_cast<int64_t>(
        (static_cast<__int128>(static_cast<int64_t>(peak) - 128) * static_cast<__int128>(a.sample_rate)) / 256);
}

// The whole spectrum as the one row of a short capture, else one row per hop (64, 128 or 256 samples by length)
// up to IQ_WATERFALL_MAX_ROWS.
void fill_waterfall(std::span<const int32_t> all, const Spectrum& spectrum, IqAnalysis& a) {
    const size_t n = all.size();
    if (n < 64) {
        a.waterfall.push_back(waterfall_row(spectrum));
        return;
    }
    const size_t hop = n >= 1024 ? 256 : (n < 512 ? 64 : 128);
    for (size_t o = 0; o + 64 <= n && a.waterfall.size() < IQ_WATERFALL_MAX_ROWS; o += hop)
        a.waterfall.push_back(waterfall_row(windowed_spectrum(all.subspan(o, std::min(n - o, IQ_SPECTRUM_BINS)))));
}

// The spectrum, waterfall and figures of a capture that yields none.
void fill_placeholder(IqAnalysis& a) {
    a.spectrum.assign(IQ_SPECTRUM_BINS, IQ_SPECTRUM_FLOOR_CDB);
    a.waterfall.assign(1, std::vector<int32_t>(IQ_WATERFALL_BINS, IQ_SPECTRUM_FLOOR_CDB));
    a.samples = 0;
    a.peak_bin = 128;
    a.peak_offset_hz = 0;
    a.dc_i = 0;
    a.dc_q = 0;
    a.peak_cdb = IQ_SPECTRUM_FLOOR_CDB;
    a.noise_floor_cdb = IQ_SPECTRUM_FLOOR_CDB;
    a.snr_db_x10 = 0;
    a.iq_balance_x1000 = 1000;
    a.ok = false;
}

// The band guard's refusal, on the placeholder figures; `format` is the name it gives.
IqAnalysis refused_in_band(std::string_view format, uint64_t sample_rate, uint64_t frequency_hz) {
    IqAnalysis a;
    a.sample_rate = std::max<uint64_t>(sample_rate, 8000);
    a.frequency_hz = frequency_hz;
    a.status = CheckStatus::E0406;
    a.format = std::string(format);
    a.message = fmt::format("BLOCKED E0406: {}.{:02} MHz falls in 47 USC 302a(d) protected band",
                            frequency_hz / 1'000'000, frequency_hz % 1'000'000 / 10'000);
    fill_placeholder(a);
    a.band_clear = false;
    return a;
}

}  // namespace

TxBurst synthesize_tx_burst(std::string_view modulation, std::string_view payload_hex, std::string_view format,
                            uint64_t frequency_hz) {
    TxBurst burst;
    burst.modulation = base::normalize_choice(modulation);
    burst.format = base::normalize_choice(format);
    burst.frequency_hz = frequency_hz;
    burst.sample_rate = TX_BURST_SAMPLE_RATE;
    if (in_e0406_band(frequency_hz)) {
        burst.status = CheckStatus::E0406;
        burst.message = "BLOCKED E0406: TX synthesis refused in 824-894 MHz cellular band (47 USC 302a(d))";
        burst.ok = false;
        return burst;
    }
    std::vector<uint8_t> payload = base::hex_text_to_bytes_lenient(payload_hex);
    if (payload.empty()) payload.assign(kDefaultPayload.begin(), kDefaultPayload.end());
    if (payload.size() > kMaxPayloadBytes) payload.resize(kMaxPayloadBytes);
    std::vector<uint8_t> frame(std::begin(kFrameHeader), std::end(kFrameHeader));
    frame.insert(frame.end(), payload.begin(), payload.end());

    const std::vector<IqPoint> samples = modulate(burst.modulation, frame);
    const std::vector<uint8_t> bytes = encode_burst(burst.format, samples);
    const uint64_t n = samples.size();
    burst.status = CheckStatus::Pass;
    burst.iq_hex = base::hex_encode_lower(bytes);
    burst.byte_len = bytes.size();
    burst.samples = n;
    burst.energy_uj = static_cast<uint32_t>(std::max<uint64_t>(n / 32, 18));
    burst.ok = true;
    burst.message = fmt::format("Synthesized {} {} ({} IQ samples, {} B, +Fs/16 carrier, {} uJ burst)",
                                burst.modulation, burst.format, n, burst.byte_len, burst.energy_uj);
    return burst;
}

std::vector<int32_t> compute_windowed_spectrum(std::span<const int32_t> samples, size_t count) {
    const Spectrum s = windowed_spectrum(samples.first(std::min(count, samples.size())));
    return {s.begin(), s.end()};
}

IqAnalysis analyze_iq_buffer(std::span<const uint8_t> bytes, std::string_view hint, uint64_t sample_rate,
                             uint64_t frequency_hz, bool dc_block, bool iq_balance) {
    // A refused capture is not decoded at all.
    IqAnalysis a = in_e0406_band(frequency_hz) ? refused_in_band(hint, sample_rate, frequency_hz)
                                               : analyze_decoded_iq(decode_iq_capture(bytes, hint), sample_rate,
                                                                    frequency_hz, dc_block, iq_balance);
    a.receipt = base::blake3_hex(bytes);
    return a;
}

IqAnalysis analyze_decoded_iq(DecodedIq decoded, uint64_t sample_rate, uint64_t frequency_hz, bool dc_block,
                              bool iq_balance) {
    if (in_e0406_band(frequency_hz)) return refused_in_band(decoded.format, sample_rate, frequency_hz);
    IqAnalysis a;
    a.sample_rate = std::max<uint64_t>(sample_rate, 8000);
    a.frequency_hz = frequency_hz;
    a.format = decoded.format;

    // The samples are worked on in place: one buffer per analysis.
    std::vector<int32_t>& samples = decoded.samples;
    const size_t n = samples.size();
    if (n == 0) {
        a.status = CheckStatus::Empty;
        a.message = "No IQ samples decoded from buffer";
        fill_placeholder(a);
        a.band_clear = true;
        return a;
    }

    a.samples = n;
    remove_dc(samples, a, dc_block);
    balance_iq(samples, a, iq_balance);
    const std::span<const int32_t> all(samples);
    const Spectrum spectrum = windowed_spectrum(all.first(std::min(n, IQ_SPECTRUM_BINS)));
    measure_spectrum(spectrum, a);
    fill_waterfall(all, spectrum, a);

    a.status = CheckStatus::Pass;
    a.ok = true;
    a.band_clear = true;
    a.message = fmt::format("{} · {} samples @ {} kS/s · Radix-2 FFT256 peak bin {} ({:+} Hz) · SNR {}.{} dB", a.format,
                            n, a.sample_rate / 1000, a.peak_bin, a.peak_offset_hz, a.snr_db_x10 / 10,
                            a.snr_db_x10 % 10);
    return a;
}

IqAnalysis analyze_iq_for_zured(std::string_view iq_hex, uint64_t frequency_hz, bool dc_block, bool iq_balance) {
    const std::vector<uint8_t> bytes = base::hex_text_to_bytes_lenient(iq_hex);
    return analyze_iq_buffer(bytes, "cu8", TX_BURST_SAMPLE_RATE, frequency_hz, dc_block, iq_balance);
}

}  // namespace rf
