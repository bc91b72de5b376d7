// modem: the blind receiver test of a BPSK/QPSK sync frame, then the polar, fountain,
// erasure and LoRa loop-backs; one line each, status 0 only when everything decoded.
#include <algorithm>
#include <string>

#include "base/text.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/phy/phy_modem.hpp"

namespace cli {
namespace {

struct ModemOptions {
    rf::Modulation modulation = rf::Modulation::Qpsk;
    uint8_t sf = 7;  // LoRa spreading factor, limited to 6..8 after scanning
};

std::string_view bool_text(bool v) { return v ? "true" : "false"; }

// Printable ASCII as itself, anything else as ".".
std::string payload_text(const std::vector<uint8_t>& payload) {
    std::string text;
    for (uint8_t b : payload) text.push_back(b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.');
    return text;
}

}  // namespace

int cmd_modem(Args args) {
    ModemOptions opt;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto mod = scan.value("--mod")) {
            opt.modulation = base::normalize_choice(*mod) == "bpsk" ? rf::Modulation::Bpsk : rf::Modulation::Qpsk;
        } else if (const auto sf = scan.value("--sf")) {
            // A value that does not parse keeps the one in force, not the default.
            opt.sf = unsigned_or<uint8_t>(*sf, opt.sf);
        }
    }
    opt.sf = std::clamp<uint8_t>(opt.sf, 6, 8);

    const rf::ReceiverReport rx = rf::run_modem_receiver(opt.modulation);
    const rf::CodingReport coding = rf::run_modem_coding(opt.sf);

    out_line("Blind {} Costas+Gardner · Lock={} · CRC-16={} · EVM={}.{:02}% · MER={}.{} dB · {}",
             rf::modulation_text(rx.modulation), bool_text(rx.lock), bool_text(rx.crc_ok),
             rx.quality.evm_pct_x100 / 100, rx.quality.evm_pct_x100 % 100, rx.quality.mer_cdb / 100,
             (rx.quality.mer_cdb % 100) / 10, payload_text(rx.payload));
    out_line("Polar(128,64) flips={} ({}q EXACT={}) · GF(256) Fountain(24,16) drop={} EXACT={} · LoRa SF{} {}/8",
             coding.polar.injected.size(), coding.polar.trials, bool_text(coding.polar.exact), coding.fountain.dropped,
             bool_text(coding.fountain.exact), coding.lora.sf, coding.lora.correct);

    const bool passed = rf::modem_passed(rx.lock, coding.polar.exact, coding.fountain.exact, coding.erasure.exact,
                                         coding.lora.correct);
    return passed ? 0 : 1;
}

}  // namespace cli
