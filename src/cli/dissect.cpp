// dissect: one radio frame, a built-in sample or hex text, dissected field by field.
#include "rf/dissect/dissect.hpp"
#include "base/text.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/dissect/samples.hpp"

namespace cli {

int cmd_dissect(Args args) {
    // --protocol and --hex write the same frame text: the last one given wins.
    std::string_view frame_hex = rf::dissect::DEFAULT_SAMPLE_FRAME_HEX;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto id = scan.value("--protocol")) {
            frame_hex = rf::dissect::find_sample_frame_hex(base::normalize_choice(*id))
                            .value_or(rf::dissect::DEFAULT_SAMPLE_FRAME_HEX);
        } else if (const auto hex = scan.value("--hex")) {
            frame_hex = *hex;
        }
    }

    const rf::dissect::DissectedFrame frame = rf::dissect::dissect_hex_text(frame_hex);
    std::string report = fmt::format("{} ({} B, crc={}, {} uJ)\n", frame.protocol, frame.frame_len, frame.crc_ok,
                                     frame.energy_uj);
    for (const auto& field : frame.fields)
        report += fmt::format("  [{}] {}: {}\n", field.range, field.name, field.value);
    out_write(report);
    return 0;
}

}  // namespace cli
