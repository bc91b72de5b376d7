// match-s1p and match-s2p: the Touchstone L-network match at a chosen frequency, of the
// built-in 1-port sweep or of a 2-port file, with the match as a SPICE netlist.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/number_text.hpp"
#include "base/positioned_reader.hpp"
#include "base/text.hpp"
#include "cli/commands.hpp"
#include "cli/files.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/mission/presets.hpp"
#include "rf/units/frequency.hpp"
#include "rf/vna/touchstone.hpp"

namespace cli {
namespace {

constexpr double kDefaultFreqMhz = 915.0;
// The text is read and matched a piece of this size at a time.
constexpr uint64_t kPieceBytes = uint64_t{1} << 20;

// Feeds the file's text to the matcher in one pass as it is read, so that memory follows
// the report, not the input; its UTF-8 is judged over the whole text on the way. A regular
// file over the input cap is refused before anything is read; a stream counts against the
// cap as it is read.
base::Status feed_touchstone_file(std::string_view path, rf::S2pMatcher& matcher) {
    InputFile input(path, StreamAccess::Forward);
    // A regular file over the cap: a whole read refuses it by its size, before reading a byte.
    if (input.ok() && input.size() != base::UNKNOWN_READER_SIZE && input.size() > MAX_INPUT_BYTES) (void)input.whole();
    base::Utf8Validator utf8;
    if (input.ok()) {
        const base::PositionedReader reader = input.reader();
        for (uint64_t offset = 0;;) {
            const std::span<const uint8_t> piece = reader.read_at(offset, kPieceBytes);
            if (piece.empty()) break;
            const std::string_view text(reinterpret_cast<const char*>(piece.data()), piece.size());
            utf8.feed(text);
            matcher.feed(text);
            offset += piece.size();
        }
    }
    input.finish();
    if (!input.ok()) return input.status();
    if (!utf8.valid()) return base::Status::failure("invalid UTF-8");
    return {};
}

}  // namespace

int cmd_match_s1p(Args args) {
    double freq_mhz = kDefaultFreqMhz;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto value = scan.value("--freq-mhz")) freq_mhz = decimal_or(*value, kDefaultFreqMhz);
    }
    const rf::TouchstoneMatch m = rf::analyze_touchstone_s1p(rf::BUILTIN_S1P_SWEEP, rf::mhz_to_khz(freq_mhz));
    out_line("{}", m.summary);
    return 0;
}

int cmd_match_s2p(Args args) {
    double freq_mhz = kDefaultFreqMhz;
    std::optional<std::string_view> file;
    std::optional<std::string_view> spice_out;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto value = scan.value("--freq-mhz")) freq_mhz = decimal_or(*value, kDefaultFreqMhz);
        else if (const auto path = scan.value("--file")) file = *path;
        else if (const auto path = scan.value("--spice-out")) spice_out = *path;
    }

    rf::S2pMatcher matcher(rf::mhz_to_khz(freq_mhz));
    if (file) {
        if (const auto read = feed_touchstone_file(*file, matcher); !read) {
            err_line("failed to read `{}`: {}", *file, read.error());
            return 1;
        }
    } else {
        matcher.feed(rf::BUILTIN_S2P_SWEEP);
    }

    const rf::S2pMatchReport report = matcher.finish();
    out_write(fmt::format("{}\nL-Match: {}\nPi-Match: {}\nT-Match: {}\n", report.summary, report.l_match,
                          report.pi_match, report.t_match));
    if (!spice_out) return 0;
    if (const auto written = write_side_file(*spice_out, report.netlist); !written) {
        err_line("failed to write SPICE `{}`: {}", *spice_out, written.error());
        return 1;
    }
    out_line("wrote SPICE netlist to {}", *spice_out);
    return 0;
}

}  // namespace cli
