// Seven unconventional computing paradigms demonstrated as radio techniques: the fixed
// catalogue the studio shows and a small deterministic integer run for each mode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

struct ParadigmCard {
    std::string key;  // the mode word run_paradigm accepts
    std::string title;
    std::string primitive;
    std::string application;
    std::string metrics;
    std::string description;
    uint8_t ordinal = 0;  // 1-based position in the catalogue
};

// The seven cards, in catalogue order.
std::vector<ParadigmCard> build_paradigm_catalog();

struct ParadigmRun {
    std::string mode;  // the mode actually run
    std::string headline;
    std::string channel;
    std::string metric1_label;
    std::string metric1;
    std::string metric2_label;
    std::string metric2;
    std::string encoded;
    std::string decoded;
    std::vector<int32_t> series;  // a per-mode curve for plotting
    std::string summary;
    int32_t snr_x10 = 0;  // the caller's SNR; the output SNR in thermodynamic mode
    uint32_t figure = 0;  // a fixed per-mode number
    bool exact = false;   // the decode reproduced the payload
    bool ok = false;      // the same as exact
    // Quantum mode only: aux named a bit outside the 7-bit codeword, so no error was
    // injected (and none repaired).
    bool aux_out_of_range = false;
};

// Runs one demonstration. The mode is trimmed and lower-cased; anything that is not one
// of the six other mode names runs the DNA mode. Only thermodynamic mode reads snr_x10.
ParadigmRun run_paradigm(std::string_view mode, int32_t snr_x10, uint64_t seed, uint16_t aux);

}  // namespace rf
