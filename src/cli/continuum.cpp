// continuum: one scenario engine chosen by --mode with its receipt prefix, or all five
// as a self-test whose header states the verdict.
#include <string>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/engines/continuum.hpp"

namespace cli {
namespace {

// "{summary} [receipt {first 12 digits}]"
void print_single(const std::string& summary, const std::string& receipt) {
    out_line("{} [receipt {}]", summary, receipt.substr(0, 12));
}

}  // namespace

int cmd_continuum(Args args) {
    std::string_view mode = "self-test";  // matched byte for byte: not trimmed, not lower-cased
    OptionScanner scan(args);
    while (scan.next())
        if (const auto value = scan.value("--mode")) mode = *value;

    switch (rf::continuum_mode(mode)) {
        case rf::ContinuumMode::Ris: {
            const auto r = rf::run_ris_steering();
            print_single(r.summary, r.blake3_receipt);
            return r.ok ? 0 : 1;
        }
        case rf::ContinuumMode::Otfs: {
            const auto r = rf::run_otfs_dd(36000);
            print_single(r.summary, r.blake3_receipt);
            return 0;
        }
        case rf::ContinuumMode::Grand: {
            const auto r = rf::run_orbgrand_ppv(68, 1);
            print_single(r.summary, r.blake3_receipt);
            return r.exact ? 0 : 1;
        }
        case rf::ContinuumMode::MultiOrbit: {
            const auto r = rf::run_multi_orbit("ble_leo_array", 35, 1024, 13, 0, 2);
            print_single(r.summary, r.blake3_receipt);
            return r.exact ? 0 : 1;
        }
        case rf::ContinuumMode::OrbitalTile: {
            const auto r = rf::run_orbital_tile();
            print_single(r.summary, r.blake3_receipt);
            return r.thermal_pass ? 0 : 1;
        }
        case rf::ContinuumMode::SelfTest:
            break;
    }

    // The verdict comes first, so the header never claims a pass that the status denies.
    const rf::ContinuumSelfTest run = rf::run_continuum_self_test();
    const int status = rf::continuum_self_test_status(run);
    std::string text = status == 0 ? "continuum self-test PASS\n" : "continuum self-test FAIL\n";
    for (const std::string* summary :
         {&run.otfs.summary, &run.grand.summary, &run.multi_orbit.summary, &run.tile.summary, &run.ris.summary}) {
        text += "  ";
        text += *summary;
        text += '\n';
    }
    out_write(text);
    return status;
}

}  // namespace cli
