// zured: runs one ZurED query (given, or from the example gallery) on an IQ capture file
// or a synthesized burst, prints the summary, the kernel plan and one line per metric, and
// optionally writes the query's WGSL shader.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commands.hpp"
#include "cli/files.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "cli/zured_gallery.hpp"
#include "rf/checks/check_status.hpp"
#include "rf/iq/iq_capture.hpp"
#include "rf/zured/run.hpp"

namespace cli {
namespace {

struct ZuredOptions {
    std::string_view preset = ZURED_GALLERY.front().id;
    std::optional<std::string_view> query;
    std::optional<std::string_view> iq_file;
    std::optional<std::string_view> wgsl_out;
    bool allow_acausal = false;
};

// The entry whose id equals the value byte for byte; the first entry otherwise.
std::string_view gallery_query(std::string_view id) {
    for (const ZuredGalleryEntry& entry : ZURED_GALLERY)
        if (entry.id == id) return entry.query;
    return ZURED_GALLERY.front().query;
}

std::string join_plan(const std::vector<std::string>& entries) {
    std::string out;
    for (const std::string& e : entries) {
        if (!out.empty()) out += " -> ";
        out += e;
    }
    return out;
}

}  // namespace

int cmd_zured(Args args) {
    ZuredOptions opt;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto v = scan.value("--preset")) {
            opt.preset = *v;
        } else if (const auto v = scan.value("--query")) {
            opt.query = *v;
        } else if (const auto v = scan.value("--iq-file")) {
            opt.iq_file = *v;
        } else if (const auto v = scan.value("--wgsl-out")) {
            opt.wgsl_out = *v;
        } else if (scan.flag("--allow-acausal")) {
            opt.allow_acausal = true;
        }
    }
    const std::string_view query = opt.query ? *opt.query : gallery_query(opt.preset);

    // The capture is decoded once, from only the bytes its decoding reads; without a file
    // the engine synthesizes its burst.
    std::optional<rf::DecodedIq> capture;
    if (opt.iq_file) {
        const auto read = read_iq_capture_file(*opt.iq_file);
        if (!read) {
            err_line("failed to read `{}`: {}", *opt.iq_file, read.error());
            return 1;
        }
        capture = rf::zured::decode_zured_capture(*read);
        // A file from which no sample decodes is refused rather than reported on placeholder
        // figures (or, when empty, on the synthesized burst as if that were the file).
        if (capture->samples.empty()) {
            err_line("{}: no IQ samples decoded from `{}`", rf::check_status_text(rf::CheckStatus::Empty),
                     *opt.iq_file);
            return 1;
        }
    }

    const rf::zured::ZuredResult result = rf::zured::run_zured_query(query, std::move(capture), !opt.allow_acausal);
    out_line("{}", result.summary);
    out_line("  Plan Steps ({} -> {} \xC2\xB7 {} fused filters \xC2\xB7 {}->{} regs): {}", result.logical_steps,
             result.kernel_steps, result.fused_filters, result.regs_before, result.regs_after,
             join_plan(result.kernel_plan));
    for (const rf::zured::MetricResult& m : result.metrics) out_line("  {} = {}", m.name, m.text);

    if (opt.wgsl_out) {
        if (const auto written = write_side_file(*opt.wgsl_out, std::string_view(result.wgsl)); !written) {
            err_line("failed to write WGSL `{}`: {}", *opt.wgsl_out, written.error());
            return 1;
        }
        out_line("  Wrote WGSL compute shader to {}", *opt.wgsl_out);
    }
    return result.ok ? 0 : 1;
}

}  // namespace cli
