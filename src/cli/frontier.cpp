// frontier: one compact physical-layer engine at an SNR, printed as one line.
#include <array>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/frontier/frontier.hpp"

namespace cli {
namespace {

// Reads an engine name and an SNR from the arguments, runs that engine once and prints the text it
// returns. Bad input is not an error: an unknown engine or an unparsable SNR takes its default.
constexpr double kDefaultSnrDb = 9.0;

struct EngineRow {
    std::string_view key;
    rf::FrontierEngine value;
};
// choose trims and lower-cases the typed name, then compares it exactly, so " LDPC_MinSum " finds
// the first row, while a key written here with a capital could never match.
constexpr std::array<EngineRow, 5> kEngines = {{
    {"ldpc_minsum", rf::FrontierEngine::LdpcMinSum},
    {"isac_csi", rf::FrontierEngine::IsacCsi},
    {"spiking_lif", rf::FrontierEngine::SpikingLif},
    {"balanced_ternary", rf::FrontierEngine::BalancedTernary},
    {"quantum_rydberg_qkd", rf::FrontierEngine::QuantumRydbergQkd},
}};

struct FrontierOptions {
    rf::FrontierEngine engine = rf::FrontierEngine::LdpcMinSum;  // any unknown name runs the decoder
    double snr_db = kDefaultSnrDb;
};

}  // namespace

int cmd_frontier(Args args) {
    FrontierOptions opt;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto engine = scan.value("--engine")) {
            opt.engine = choose(*engine, std::span<const EngineRow>(kEngines), rf::FrontierEngine::LdpcMinSum);
        } else if (const auto snr = scan.value("--snr-db")) {
            opt.snr_db = decimal_or(*snr, kDefaultSnrDb);
        }
    }
    out_line("{}", rf::run_frontier(opt.engine, rf::frontier_snr_x10(opt.snr_db)));
    return 0;
}

}  // namespace cli
