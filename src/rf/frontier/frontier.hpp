// Five compact physical-layer demonstrations at a given SNR, each reduced to one line:
// a (16,8) min-sum LDPC decoder, a spiking wake detector, a balanced-ternary correlator,
// a Rydberg sensor with BB84 key distribution and an OFDM channel-state sensing figure.
#pragma once

#include <cstdint>
#include <string>

namespace rf {

enum class FrontierEngine {
    LdpcMinSum,
    IsacCsi,
    SpikingLif,
    BalancedTernary,
    QuantumRydbergQkd,
};

// The SNR in tenths of a dB from a decimal dB value: x10 with saturation to signed
// 32-bit (NaN gives 0), then negatives become 0.
int32_t frontier_snr_x10(double snr_db);

struct LdpcOutcome {
    int32_t llr_magnitude = 0;  // L, the channel soft value of a reliable bit
    int pre_errors = 0;
    int post_errors = 0;
    int iterations = 0;
    bool syndrome_zero = false;
};

// The min-sum decoder at an SNR (tenths of a dB, not negative).
LdpcOutcome run_ldpc_minsum(int32_t snr_x10);

// Spikes of the leaky integrate-and-fire detector over its 32 steps.
int count_lif_wake_spikes(int32_t snr_x10);

struct TernaryCorrelation {
    int32_t peak = 0;        // R(0): the number of non-zero trits
    int32_t side = 0;        // largest |R(j)| off the peak, at least 1
    int32_t psl_db_x10 = 0;  // peak-to-sidelobe ratio, at least 9.5 dB
};
TernaryCorrelation correlate_balanced_ternary();

// The chosen engine's line at an SNR (tenths of a dB, not negative).
std::string run_frontier(FrontierEngine engine, int32_t snr_x10);

}  // namespace rf
