// pcap: dissects up to 32 packets of a PCAP/PCAPNG capture (the built-in demo capture by
// default) as radio frames; --export-sample first writes the demo capture to a file.
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/files.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/dissect/capture.hpp"
#include "rf/dissect/pcapng_sample.hpp"

namespace cli {
namespace {

struct PcapOptions {
    std::optional<std::string_view> file;           // none: the demo capture
    std::optional<std::string_view> export_sample;  // none: no export
};

}  // namespace

int cmd_pcap(Args args) {
    PcapOptions opt;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto file = scan.value("--file")) {
            opt.file = *file;
        } else if (const auto path = scan.value("--export-sample")) {
            opt.export_sample = *path;
        }
    }

    if (opt.export_sample) {
        const std::vector<uint8_t> sample = rf::write_demo_pcapng();
        if (const auto written = write_side_file(*opt.export_sample, sample); !written) {
            err_line("failed to write `{}`: {}", *opt.export_sample, written.error());
            return 1;
        }
        out_line("exported {} B multi-protocol PCAPNG sample to {}", sample.size(), *opt.export_sample);
    }

    // A file is walked with positioned reads, a stream forward through a small window; one
    // packet is held at a time. The byte count is the bytes the file still holds when the
    // walk is done, or the stream's length once its rest is read and dropped: a file of any
    // size, or a stream up to the input cap, costs what its first 32 packets do.
    rf::CaptureDissection result;
    if (opt.file) {
        InputFile input(*opt.file, StreamAccess::Forward);
        if (input.ok()) result = rf::dissect_capture(input.reader());
        input.finish();
        if (!input.ok()) {
            err_line("failed to read `{}`: {}", *opt.file, input.status().error());
            return 1;
        }
        result.capture_bytes = input.size();
    } else {
        result = rf::dissect_capture(rf::write_demo_pcapng());
    }

    // A file that shrank below a header while it was walked is as short as it now is.
    if (result.format == rf::CaptureFormat::TooShort || result.capture_bytes < rf::CAPTURE_HEADER_BYTES) {
        err_line("Capture shorter than 24-byte PCAP/PCAPNG header.");
        return 1;
    }
    std::string report = fmt::format("{}: dissected {} frames ({} B) · {} us airtime · {} uJ TX energy\n",
                                     rf::capture_label(result.format), result.frames.size(), result.capture_bytes,
                                     result.airtime_us, result.energy_uj);
    for (size_t k = 0; k < result.frames.size(); ++k) {
        const auto& frame = result.frames[k];
        report += fmt::format("  [{}] {} ({} B, {} uJ): {}\n", k + 1, frame.protocol, frame.frame_len, frame.energy_uj,
                              frame.summary);
    }
    out_write(report);
    return result.frames.empty() ? 1 : 0;
}

}  // namespace cli
