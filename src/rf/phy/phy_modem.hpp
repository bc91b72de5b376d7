// The modem demonstration: a BPSK/QPSK sync frame through a deterministic channel and a
// blind Gardner + Costas receiver, then the coding loop-backs (polar, fountain, erasure)
// and LoRa chirps through noise with FFT detection. Integer arithmetic throughout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "rf/phy/fec.hpp"

namespace rf {

enum class Modulation { Bpsk, Qpsk };

// "bpsk" or "qpsk".
std::string_view modulation_text(Modulation modulation);

// One sample or symbol.
struct IqPoint {
    int64_t i = 0;
    int64_t q = 0;
    bool operator==(const IqPoint&) const = default;
};

// The pseudo-random noise of the channel and of the LoRa loop-back: a 64-bit LCG, two
// draws of 14 bits per value summed into a triangular value scaled to the amplitude.
struct NoiseSource {
    uint64_t state;
    int64_t amplitude;
    int64_t next();
};

// The 12-byte frame: sync word 2D D4, "ZMB1SYNC", its CRC-16/CCITT-FALSE high byte first.
std::array<uint8_t, 12> modem_frame();

// Preamble, frame bits and tail: 118 symbols for BPSK, 70 for QPSK.
std::vector<IqPoint> modem_symbols(Modulation modulation);

// The transmitted waveform through the channel: 4 samples per symbol by linear
// interpolation, a carrier phase ramp and noise; 4 * (S - 1) samples.
std::vector<IqPoint> modem_channel_samples(Modulation modulation);

struct EvmMer {
    int64_t amplitude = 100;    // mean magnitude estimate, at least 100
    uint64_t error_energy = 1;  // Es, saturating, at least 1
    uint64_t ideal_energy = 1;  // Ps, saturating, at least 1
    uint32_t evm_pct_x100 = 0;  // hundredths of a percent, 35..4500
    int32_t mer_cdb = 0;        // hundredths of a dB, 200..3800
    bool operator==(const EvmMer&) const = default;
};

// EVM from the two energies: sqrt(Es * 10^8 / Ps) with the product taken in 128 bits and
// saturated to 64 before the square root, limited to 35..4500.
uint32_t evm_pct_x100_from_energies(uint64_t error_energy, uint64_t ideal_energy);

// EVM and MER of received symbols from index min(n/3, 16) on, each turned by the
// ambiguity rotation (0..3, quarter turns) first. Components are limited to +-2^30 so that
// no square overflows; the built-in frame stays far inside.
EvmMer measure_evm_mer(std::span<const IqPoint> symbols, uint8_t rotation, Modulation modulation);

struct ReceiverReport {
    Modulation modulation = Modulation::Qpsk;
    std::vector<IqPoint> symbols;  // derotated strobes, before the ambiguity rotation
    uint8_t rotation = 0;          // quarter turns that resolved the ambiguity
    bool sync_found = false;       // any sync word seen (CRC good or not)
    bool crc_ok = false;
    std::vector<uint8_t> payload;  // the 8 payload bytes; empty without a sync match
    EvmMer quality;
    bool lock = false;  // CRC good and MER >= 7.00 dB
};

// Blind timing (Gardner) and carrier (Costas) recovery of the samples, then the sync-word
// search over the ambiguity rotations and the EVM/MER measurement. Sample components are
// limited to +-2^24 so that the loop arithmetic cannot overflow.
ReceiverReport receive_blind(std::span<const IqPoint> samples, Modulation modulation);

// The whole receiver test of the built-in frame.
ReceiverReport run_modem_receiver(Modulation modulation);

// Polar code (128, 64) with the CRC-aided bit-flip search.
struct PolarReport {
    std::array<uint8_t, 64> information_set{};  // increasing index order
    std::array<uint8_t, 14> candidates{};       // flip candidates, most likely first
    std::array<uint8_t, 2> injected{};          // channel flips
    uint32_t trials = 0;                        // trials made, the successful one included
    bool exact = false;
    std::vector<uint8_t> solution;  // candidate positions (0..13) of the success
};

// The 64 most reliable indices, ties broken by the larger index.
std::array<uint8_t, 64> polar_information_set();
// "ZMB1" C3 5A 19 and its CRC-8.
std::array<uint8_t, 8> polar_message();
PolarReport run_polar_loopback();

struct ErasureLoopback {
    size_t dropped = 0;
    bool exact = false;
};

// Fountain (24, 16): 16 blocks of 11 bytes, packets 0, 2, .., 10 lost; checked by digest.
ErasureLoopback run_fountain_loopback();
// Erasure (32, 24): one byte per block, packets 0..7 erased.
ErasureLoopback run_erasure_loopback();

struct LoraReport {
    uint8_t sf = 7;                     // limited to 6..8
    std::array<uint32_t, 8> symbols{};  // sent, modulo 2^SF
    std::array<uint32_t, 8> bins{};     // detected
    uint32_t correct = 0;
};

// Eight up-chirps through noise, dechirped and detected by the largest FFT bin.
LoraReport run_lora_loopback(uint8_t sf);

struct CodingReport {
    PolarReport polar;
    ErasureLoopback fountain;
    ErasureLoopback erasure;
    LoraReport lora;
};

CodingReport run_modem_coding(uint8_t sf);

// The command succeeds only when every part decoded.
bool modem_passed(bool lock, bool polar_exact, bool fountain_exact, bool erasure_exact, uint32_t lora_correct);

}  // namespace rf
