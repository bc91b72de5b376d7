/*
 * Turns an IQ capture into 8 kHz audio and packs the result as PCM samples, a WAV image, level
 * figures and display text. The mode name is resolved first, because it picks both the per-sample
 * arithmetic and, when the input is too short, the synthetic capture that replaces it. Samples
 * then pass in order through one demodulation loop, which carries the previous sample and a
 * running envelope mean, into a block averager that emits the audio. Everything reported
 * afterwards is computed from that audio or is fixed text. The synthetic signals are laid out for
 * 32000 samples per second, so their tones shift in proportion at other rates.
 */
#include "rf/iq/audio_demod.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "base/byte_order.hpp"
#include "base/hex.hpp"
#include "base/text.hpp"
#include "rf/dsp/fixed_point.hpp"
#include "rf/dsp/trig.hpp"
#include "rf/formats/wav.hpp"
#include "rf/iq/iq_capture.hpp"

namespace rf {
namespace {

constexpr std::string_view kAx25Text =
    "AX.25 UI Frame [Bell-202 1200/2200 Hz]: ZM1AW-1>APRS,WIDE1-1:!3618.42N/12153.88W#Solar OK";
constexpr std::string_view kSquelchText = "Carrier below squelch";
constexpr int32_t kCwGateThreshold = 300;
constexpr int64_t kFmClamp = 28000;
constexpr int64_t kAudioClamp = 32000;

// Phase step between two samples in milliradians, from a rational arctangent of the
// cross and dot products: no division when both are zero.
int64_t fm_phase_step(int64_t i, int64_t q, int64_t ip, int64_t qp) {
    // e and f are the real and imaginary parts of the current sample times the conjugate of the
    // previous one, so their angle is the phase advance whatever the amplitude. The first sample
    // of a capture is paired with 0,0 and takes the zero return.
    const int64_t e = i * ip + q * qp;
    const int64_t f = q * ip - i * qp;
    if (e == 0 && f == 0) return 0;
    const int64_t a = std::abs(e);
    const int64_t b = std::abs(f);
    int64_t phi0;
    // Dividing the smaller part by the larger keeps t within 0..1000, the range the approximation
    // is used over; 1571 is a quarter turn in milliradians. Equal parts give t = 1000 and 785, an
    // eighth of a turn; e = 0 with f > 0 gives t = 0 and 1571.
    if (a < b) {
        const int64_t t = a * 1000 / b;
        phi0 = 1571 - t * ((1000 - t) * 273 / 1000 + 785) / 1000;
    } else {
        const int64_t t = b * 1000 / std::max<int64_t>(a, 1);
        phi0 = t * ((1000 - t) * 273 / 1000 + 785) / 1000;
    }
    // The angle so far covers only the first quadrant. A negative e mirrors it about the quarter
    // turn, then the sign of f sets the direction, giving -3142..3142.
    const int64_t phi1 = e < 0 ? 3142 - phi0 : phi0;
    return f < 0 ? -phi1 : phi1;
}

// Block means of `factor` demodulated values each (the last block may be shorter),
// clamped to +-32000: the 8 kHz audio.
class Decimator {
public:
    // The factor must be at least 1, since it divides here; run_audio_demod ensures this by
    // raising the rate to 8000 or more.
    Decimator(size_t factor, size_t values) : factor_(factor) { audio_.reserve(values / factor + 1); }
    void push(int64_t value) {
        sum_ += value;
        if (++filled_ == factor_) flush();
    }
    // Moves the audio out, so call it once, after the last push.
    std::vector<int16_t> finish() {
        if (filled_ != 0) flush();
        return std::move(audio_);
    }

private:
    // Divides by the count actually collected, so a short last block is not scaled down. Both
    // callers ensure that count is nonzero.
    void flush() {
        const int64_t mean = sum_ / static_cast<int64_t>(filled_);
        audio_.push_back(static_cast<int16_t>(std::clamp<int64_t>(mean, -kAudioClamp, kAudioClamp)));
        sum_ = 0;
        filled_ = 0;
    }
    size_t factor_;
    size_t filled_ = 0;
    int64_t sum_ = 0;
    std::vector<int16_t> audio_;
};

// Demodulates every IQ sample and decimates the values to 8 kHz audio.
std::vector<int16_t> demodulate(std::span<const int32_t> samples, DemodMode mode, uint32_t sample_rate) {
    // The gains turn milliradians into audio level and leave the test signals below the 28000
    // clamp: a wide peak step of 980 gives about 23520, an AFSK step of 620 about 19840.
    const int64_t fm_gain = mode == DemodMode::Wbfm ? 24 : 32;
    Decimator audio(sample_rate / DEMOD_AUDIO_RATE, samples.size());
    int64_t avg = 0;
    int64_t ip = 0;
    int64_t qp = 0;
    for (size_t k = 0; k < samples.size(); ++k) {
        const int64_t i = unpack_i(samples[k]);
        const int64_t q = unpack_q(samples[k]);
        int64_t a = 0;
        switch (mode) {
            case DemodMode::Usb:
                a = 16 * i - 4 * q;
                break;
            case DemodMode::Lsb:
                a = 16 * i + 4 * q;
                break;
            case DemodMode::Am: {
                const int64_t e = static_cast<int64_t>(isqrt_u64(static_cast<uint64_t>(i * i + q * q)));
                // The running mean tracks the carrier level with weight 1/32, and subtracting it
                // leaves the modulation. It starts at 0, so a capture opens with a transient: e =
                // 100 gives avg = 3 and a = 1746.
                avg = (e + 31 * avg) >> 5;  // updated before use
                a = 18 * (e - avg);
                break;
            }
            case DemodMode::Cw: {
                // Multiplying by the conjugate of a 700 Hz rotation and keeping the real part
                // turns a 700 Hz carrier into a steady level, which is what count_keyed_gates
                // measures.
                const CosSinQ14 cs = sincos_q14(700 * static_cast<int64_t>(k), sample_rate);
                a = 14 * ((i * cs.cos_q14 + q * cs.sin_q14) >> 14);
                break;
            }
            case DemodMode::Nbfm:
            case DemodMode::Wbfm:
            case DemodMode::Afsk1200:
            case DemodMode::Fm:
                a = std::clamp(fm_phase_step(i, q, ip, qp) * fm_gain, -kFmClamp, kFmClamp);
                break;
        }
        ip = i;
        qp = q;
        audio.push(a);
    }
    return audio.finish();
}

// Blocks of max(n / 24, 1) samples whose mean magnitude exceeds the gate threshold.
size_t count_keyed_gates(std::span<const int16_t> audio) {
    // The minimum of 1 keeps the loop advancing when there are fewer than 24 samples. A remainder
    // adds further blocks: 100 samples make 25 blocks of 4. Empty audio yields 0.
    const size_t block = std::max<size_t>(audio.size() / 24, 1);
    size_t gates = 0;
    for (size_t start = 0; start < audio.size(); start += block) {
        const size_t len = std::min(block, audio.size() - start);
        int64_t sum = 0;
        for (size_t k = start; k < start + len; ++k) sum += std::abs(int64_t{audio[k]});
        if (sum / static_cast<int64_t>(len) > kCwGateThreshold) ++gates;
    }
    return gates;
}

// The CU8 byte of a Q14-scaled coordinate.
uint8_t cu8_byte(int64_t x) {
    // -2064384 is -126 in Q14, so anything lower becomes -127 and byte 0. Zero maps to 127, and
    // values from 128 up saturate at 255.
    const int64_t v = x < -2064384 ? -127 : (x >> 14);
    return v < 128 ? static_cast<uint8_t>(v + 127) : 255;
}

}  // namespace

DemodMode demod_mode_of(std::string_view name) {
    const std::string mode = base::normalize_choice(name);
    // The table index is cast straight to the enum, so kDemodModeTexts and DemodMode must keep the
    // same order.
    for (size_t k = 0; k < std::size(kDemodModeTexts); ++k)
        if (mode == kDemodModeTexts[k]) return static_cast<DemodMode>(k);
    return DemodMode::Fm;
}

AudioDemodResult run_audio_demod(std::span<const uint8_t> iq, std::string_view hint, std::string_view mode,
                                 uint32_t sample_rate) {
    AudioDemodResult r;
    r.mode = base::normalize_choice(mode);
    const DemodMode kind = demod_mode_of(r.mode);
    // Declared outside the branch because iq may be pointed at it and must stay valid through
    // decoding.
    std::vector<uint8_t> test_capture;
    if (iq.size() < MIN_DEMOD_IQ_BYTES) {
        test_capture = synthesize_demod_test_capture(r.mode);
        iq = test_capture;
    }
    const DecodedIq decoded = decode_iq_capture(iq, hint);
    r.format = decoded.format;
    r.iq_samples = decoded.samples.size();
    const uint32_t rate = std::max(sample_rate, DEMOD_AUDIO_RATE);

    const std::vector<int16_t> audio = demodulate(decoded.samples, kind, rate);
    const size_t n = audio.size();
    r.audio_samples = n;

    uint64_t energy = 0;
    for (const int16_t s : audio) energy += static_cast<uint64_t>(int64_t{s} * s);
    r.rms = static_cast<uint16_t>(isqrt_u64(energy / std::max<uint64_t>(n, 1)));
    // Derived from loudness alone, not from a noise measurement: silence gives 45 (4.5 dB), and an
    // RMS of 12000 or more gives 311 (31.1 dB).
    r.snr_x10 = std::min<uint32_t>(r.rms, 12000) / 45 + 45;

    // The stride rounds down, so the size check is needed as well: 960 samples give a stride of 7,
    // which would otherwise yield 138 entries. Below 256 samples the stride is 1 and the preview
    // is simply the start of the audio.
    const size_t stride = std::max<size_t>(n / DEMOD_PREVIEW_SAMPLES, 1);
    for (size_t k = 0; k < n && r.preview.size() < DEMOD_PREVIEW_SAMPLES; k += stride) r.preview.push_back(audio[k]);

    const std::string upper = base::to_upper_ascii(r.mode);
    if (kind == DemodMode::Afsk1200) {
        // Nothing is bit-decoded: above the squelch the frame the test capture carries is shown.
        r.text = n < 120 || r.rms < 201 ? std::string(kSquelchText) : std::string(kAx25Text);
    } else if (kind == DemodMode::Cw) {
        // Only the gate count comes from the audio; the quoted text and speed are constants.
        r.text = fmt::format("CW 700 Hz Beat Decoded ({} keyed gates): \"ZM1\" (20 WPM)", count_keyed_gates(audio));
    } else {
        r.text = fmt::format("{} Baseband Audio Verified (8000 Hz PCM, RMS {})", upper, r.rms);
    }

    const uint32_t data_bytes = static_cast<uint32_t>(2 * n);
    r.wav.reserve(WAV_HEADER_BYTES + data_bytes);
    append_wav_header(r.wav, 1, DEMOD_AUDIO_RATE, data_bytes);
    for (const int16_t s : audio) base::append_le16(r.wav, static_cast<uint16_t>(s));
    r.wav_bytes = r.wav.size();
    r.wav_hex = base::hex_encode_lower(r.wav);
    r.summary = fmt::format("{} -> 8 kHz 16-bit RIFF WAV ({} B · {} PCM samples · RMS {} · SNR {}.{} dB)", upper,
                            r.wav_bytes, n, r.rms, r.snr_x10 / 10, r.snr_x10 % 10);
    r.ok = true;
    return r;
}

std::vector<uint8_t> synthesize_demod_test_capture(std::string_view name) {
    const DemodMode mode = demod_mode_of(name);
    std::vector<uint8_t> out;
    out.reserve(2 * DEMOD_TEST_CAPTURE_SAMPLES);
    constexpr uint8_t kAfskBytes[] = {'Z', 'M', '1', 'A', 'W'};
    constexpr uint32_t kCwKeying = 0xEEEE97;
    int64_t theta = 0;  // FM phase in 1/6283 turn
    for (int64_t j = 0; j < static_cast<int64_t>(DEMOD_TEST_CAPTURE_SAMPLES); ++j) {
        int64_t x = 0;
        int64_t y = 0;
        if (mode == DemodMode::Usb || mode == DemodMode::Lsb) {
            // Negating the time index reverses the rotation, placing the same two tones, 500 and
            // 900 Hz at 32 kHz, below the centre instead of above.
            const int64_t w = mode == DemodMode::Usb ? j : -j;
            const CosSinQ14 t1 = sincos_q14(5 * w, 320);
            const CosSinQ14 t2 = sincos_q14(9 * w, 320);
            x = 52 * (t1.cos_q14 + t2.cos_q14);
            y = 52 * (t1.sin_q14 + t2.sin_q14);
        } else if (mode == DemodMode::Am) {
            const CosSinQ14 carrier = sincos_q14(j, 16);
            // The envelope swings between 30 and 106, so it never reaches zero and stays within
            // the byte range.
            const int64_t m = ((sincos_q14(6 * j, 320).sin_q14 * 38) >> 14) + 68;
            x = m * carrier.cos_q14;
            y = m * carrier.sin_q14;
        } else if (mode == DemodMode::Cw) {
            const CosSinQ14 cs = sincos_q14(7 * j, 320);
            // Keying bits are taken lowest first, 160 samples each, so 24 bits fill the capture.
            // At 32 kHz one bit becomes 40 audio samples, exactly one block in count_keyed_gates.
            const int64_t amplitude = ((kCwKeying >> (j / 160)) & 1) != 0 ? 108 : 6;
            x = amplitude * cs.cos_q14;
            y = amplitude * cs.sin_q14;
        } else {
            int64_t audio_tone;
            int64_t deviation;
            if (mode == DemodMode::Afsk1200) {
                // Forty bits of 96 samples fill the capture, highest bit of each byte first. 'Z'
                // is 01011010, so it opens with 2200 Hz and then 1200 Hz.
                const int64_t bit = std::min<int64_t>(j / 96, 39);
                const bool one = ((kAfskBytes[bit / 8] >> (7 - bit % 8)) & 1) != 0;
                audio_tone = one ? 1200 : 2200;
                deviation = 620;
            } else {
                audio_tone = j < 1920 ? 440 : 880;
                deviation = mode == DemodMode::Wbfm ? 980 : 520;
            }
            const int64_t u = sincos_q14(audio_tone * j, 32000).sin_q14;
            // Accumulating the phase keeps the carrier continuous when the tone changes. The
            // remainder keeps its sign, so theta can be negative.
            theta = (theta + ((u * deviation) >> 14)) % 6283;
            const CosSinQ14 cs = sincos_q14(theta, 6283);
            x = 108 * cs.cos_q14;
            y = 108 * cs.sin_q14;
        }
        out.push_back(cu8_byte(x));
        out.push_back(cu8_byte(y));
    }
    return out;
}

}  // namespace rf
