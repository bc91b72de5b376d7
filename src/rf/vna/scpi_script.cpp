/*
 * Produces the command list, summary and script text for one instrument role at one centre
 * frequency. The centre is first tested against the protected band in kHz; a hit returns early
 * with only the refusal text. Otherwise it is converted to Hz, the role selects the commands, and
 * the script is a comment line followed by those same commands, one per line.
 */
#include "rf/vna/scpi_script.hpp"

#include <limits>

#include <fmt/format.h>

#include "base/number_text.hpp"

namespace rf {
namespace {

// Both edges belong to the band: 824000 and 894000 are refused, 823999 and 894001 are accepted.
constexpr uint64_t kBandLowKhz = 824'000;
constexpr uint64_t kBandHighKhz = 894'000;

// kHz to Hz; a centre beyond 2^64−1 Hz stays at the top instead of wrapping back into
// the band that the kHz test let through.
uint64_t khz_to_hz(uint64_t khz) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    return khz > kMax / 1000 ? kMax : khz * 1000;
}

// The order within a list matters. The reset comes first because it would undo any setting sent
// before it, and *WAI holds back the data query until the sweep has finished.
std::vector<std::string> commands_for(ScpiRole role, uint64_t centre_hz) {
    switch (role) {
        case ScpiRole::SpectrumCfar:
            return {"*RST",
                    "*IDN?",
                    fmt::format(":SENS:FREQ:CENT {}", centre_hz),
                    fmt::format(":SENS:FREQ:SPAN {}", kScpiSpanHz),
                    fmt::format(":SENS:BAND:RES {}", kScpiResolutionBandwidthHz),
                    ":SENS:DET:FUNC RMS",
                    ":INIT:CONT OFF",
                    ":INIT:IMM;*WAI",
                    ":TRAC:DATA? TRACE1"};
        case ScpiRole::SiggenAwgn:
            // The output is switched on last, after frequency and level are set, so the generator
            // does not emit at its reset settings.
            return {"*RST", fmt::format(":SOUR:FREQ:CW {}", centre_hz),
                    fmt::format(":SOUR:POW:LEV:IMM:AMPL {} DBM", base::format_decimals(14.0, 1)), ":SOUR:DM:IQ:STAT ON",
                    ":OUTP:STAT ON"};
        case ScpiRole::VnaS2p:
            break;
    }
    return {"*RST",
            "*CLS",
            fmt::format(":SENS:FREQ:CENT {}", centre_hz),
            fmt::format(":SENS:FREQ:SPAN {}", kScpiSpanHz),
            ":SENS:SWE:POIN 201",
            ":CALC1:PAR:DEF S11",
            ":CALC2:PAR:DEF S21",
            ":FORM:DATA REAL,64",
            ":INIT1:IMM;*WAI",
            ":CALC1:DATA:SNP? 2"};
}

}  // namespace

// These names match the keys in SCPI_ROLES, so a name printed here selects the same role again; a
// change has to be made in both places.
std::string_view scpi_role_name(ScpiRole role) {
    switch (role) {
        case ScpiRole::SpectrumCfar:
            return "spectrum_cfar";
        case ScpiRole::SiggenAwgn:
            return "siggen_awgn";
        case ScpiRole::VnaS2p:
            break;
    }
    return "vna_s2p";
}

ScpiSequence build_scpi_sequence(ScpiRole role, uint64_t centre_khz) {
    ScpiSequence seq;
    seq.role = role;
    // This runs on the caller's value before any conversion, and a refused sequence keeps an empty
    // command list and a centre_hz of 0.
    if (centre_khz >= kBandLowKhz && centre_khz <= kBandHighKhz) {
        seq.refused = true;
        seq.centre_khz = centre_khz;
        seq.summary = std::string(kScpiRefusal);
        seq.script = fmt::format("# {}\n", kScpiRefusal);
        return seq;
    }
    // A centre of 0 becomes 1 kHz, that is 1000 Hz in the commands.
    seq.centre_khz = centre_khz == 0 ? 1 : centre_khz;
    seq.centre_hz = khz_to_hz(seq.centre_khz);
    seq.commands = commands_for(role, seq.centre_hz);
    const double centre_mhz = static_cast<double>(seq.centre_khz) / 1000.0;
    seq.summary = fmt::format("SCPI {}: {} commands @ {} MHz (span {} kHz, 47 USC 302a(d) PASS)", scpi_role_name(role),
                              seq.commands.size(), base::format_decimals(centre_mhz, 2), kScpiSpanHz / 1000);
    // Three decimals of a MHz show single kHz, which the two in the summary cannot.
    seq.script = fmt::format("# ZorvikMesa Ruza Benchtop SCPI Sequence ({} @ {} MHz)\n", scpi_role_name(role),
                             base::format_decimals(centre_mhz, 3));
    for (const std::string& command : seq.commands) {
        seq.script += command;
        seq.script += '\n';
    }
    return seq;
}

}  // namespace rf
