// Bench SCPI sequences: a fixed command list per instrument role around a centre
// frequency, or the protected-band refusal when the centre lies in 824 … 894 MHz.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

enum class ScpiRole { VnaS2p, SpectrumCfar, SiggenAwgn };

struct ScpiRoleName {
    std::string_view key;
    ScpiRole value;
};

// "vna_s2p" is also the fallback of any other text.
constexpr ScpiRoleName SCPI_ROLES[] = {
    {"vna_s2p", ScpiRole::VnaS2p}, {"spectrum_cfar", ScpiRole::SpectrumCfar}, {"siggen_awgn", ScpiRole::SiggenAwgn}};

constexpr uint64_t kScpiSpanHz = 70'000'000;
constexpr uint64_t kScpiResolutionBandwidthHz = 10'000;

constexpr std::string_view kScpiRefusal =
    "E0406 statutory halt: Sub-960 MHz cellular sweep blocked per 47 USC 302a(d).";

struct ScpiSequence {
    bool refused = false;
    ScpiRole role = ScpiRole::VnaS2p;
    uint64_t centre_khz = 0;  // at least 1 when not refused
    uint64_t centre_hz = 0;   // centre_khz·1000, saturating at 2^64−1
    std::vector<std::string> commands;
    std::string summary;  // the refusal message, or the one-line summary; no line feed
    std::string script;   // the whole script file, ending in a line feed
};

std::string_view scpi_role_name(ScpiRole role);

// The sequence for a role and a centre in kHz; only the centre is tested against the
// protected band, never the span around it.
ScpiSequence build_scpi_sequence(ScpiRole role, uint64_t centre_khz);

}  // namespace rf
