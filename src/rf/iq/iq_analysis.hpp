// Transmit-burst synthesis and IQ capture analysis: a modulated burst at +Fs/16 written as
// CU8, CI16 or WAV bytes, and a Hann-windowed 256-point fixed-point spectrum with peak,
// noise floor, SNR and waterfall rows. Integer arithmetic throughout; results are exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rf/checks/check_status.hpp"
#include "rf/iq/iq_capture.hpp"

namespace rf {

constexpr size_t IQ_SPECTRUM_BINS = 256;
constexpr size_t IQ_WATERFALL_BINS = 64;
constexpr size_t IQ_WATERFALL_MAX_ROWS = 8;
constexpr int32_t IQ_SPECTRUM_FLOOR_CDB = -11500;
constexpr uint64_t TX_BURST_SAMPLE_RATE = 1'024'000;

struct TxBurst {
    CheckStatus status = CheckStatus::Pass;  // Pass or E0406
    std::string modulation;                  // trimmed, lower-cased
    std::string format;                      // trimmed, lower-cased
    std::string iq_hex;                      // the output bytes in lower-case hex; empty when refused
    std::string message;
    uint64_t frequency_hz = 0;
    uint64_t sample_rate = TX_BURST_SAMPLE_RATE;
    uint64_t byte_len = 0;
    uint64_t samples = 0;
    uint32_t energy_uj = 0;
    bool ok = false;
};

// Modulation "bpsk", "qpsk", "ook" or (anything else) continuous-phase FSK; format "wav",
// "ci16" or (anything else) CU8. The payload is lenient hex, cut to 48 bytes, and a
// built-in text when empty. Refused in the protected band.
TxBurst synthesize_tx_burst(std::string_view modulation, std::string_view payload_hex, std::string_view format,
                            uint64_t frequency_hz);

struct IqAnalysis {
    std::string format;  // the decoded format's name; the hint as passed when refused by the band guard
    CheckStatus status = CheckStatus::Pass;       // Pass, Empty or E0406
    std::vector<int32_t> spectrum;                // 256 values in cdB, -11500..0, zero frequency at 128
    std::vector<std::vector<int32_t>> waterfall;  // 1 to 8 rows of 64 values in cdB
    std::string receipt;                          // BLAKE3 hex of the raw input bytes
    std::string message;
    uint64_t samples = 0;
    uint64_t sample_rate = 0;
    uint64_t frequency_hz = 0;
    uint64_t peak_bin = 128;
    int64_t peak_offset_hz = 0;
    int32_t dc_i = 0;
    int32_t dc_q = 0;
    int32_t peak_cdb = IQ_SPECTRUM_FLOOR_CDB;
    int32_t noise_floor_cdb = IQ_SPECTRUM_FLOOR_CDB;
    uint32_t snr_db_x10 = 0;
    uint16_t iq_balance_x1000 = 1000;
    bool ok = false;
    bool band_clear = true;
};

// Spectrum of the first min(count, 256) packed samples (a count above the list length is
// cut to it): 256 values in cdB from -11500 to 0, zero frequency at index 128.
std::vector<int32_t> compute_windowed_spectrum(std::span<const int32_t> samples, size_t count);

// Decodes the capture (hint as for decode_iq_capture), optionally removes DC and balances
// I/Q, and reports spectrum, peak, floor, SNR and waterfall. Never fails: refusals and
// empty captures are results.
IqAnalysis analyze_iq_buffer(std::span<const uint8_t> bytes, std::string_view hint, uint64_t sample_rate,
                             uint64_t frequency_hz, bool dc_block, bool iq_balance);

// The same analysis of a capture its caller has decoded already, worked on in place, with
// an empty receipt: a large capture costs only the samples decoded, not a digest of every
// byte. A refusal by the band guard names the decoded format.
IqAnalysis analyze_decoded_iq(DecodedIq decoded, uint64_t sample_rate, uint64_t frequency_hz, bool dc_block,
                              bool iq_balance);

// Lenient hex text read as CU8 at 1,024,000 S/s.
IqAnalysis analyze_iq_for_zured(std::string_view iq_hex, uint64_t frequency_hz, bool dc_block, bool iq_balance);

}  // namespace rf
