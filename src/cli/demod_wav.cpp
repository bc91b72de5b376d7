// demod-wav: demodulates an IQ capture (a file, or the mode's built-in test capture) to
// 8 kHz 16-bit mono audio, prints the summary and decoded text, optionally writes the WAV.
#include "cli/demod_wav.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "cli/commands.hpp"
#include "cli/files.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "rf/checks/check_status.hpp"
#include "rf/iq/audio_demod.hpp"

namespace cli {
namespace {

constexpr uint32_t kDefaultRateHz = 32000;
constexpr std::string_view kDefaultHint = "cu8";

struct DemodWavOptions {
    std::string_view mode = "afsk1200";
    std::optional<std::string_view> iq_file;
    std::optional<std::string_view> out;
    uint32_t rate_hz = kDefaultRateHz;
};

// The last path component that names something: empty and "." components are skipped;
// nothing when there is none or it is "..".
std::optional<std::string_view> final_file_name(std::string_view path) {
    std::optional<std::string_view> last;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    if (last && *last == "..") return std::nullopt;
    return last;
}

}  // namespace

std::string capture_hint_for_path(std::string_view path) {
    const std::optional<std::string_view> name = final_file_name(path);
    if (!name) return std::string(kDefaultHint);
    const size_t dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(kDefaultHint);
    const std::string_view extension = name->substr(dot + 1);
    if (!base::is_valid_utf8(extension)) return std::string(kDefaultHint);
    return std::string(extension);
}

int cmd_demod_wav(Args args) {
    DemodWavOptions opt;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto v = scan.value("--mode")) {
            opt.mode = *v;
        } else if (const auto v = scan.value("--iq-file")) {
            opt.iq_file = *v;
        } else if (const auto v = scan.value("--out")) {
            opt.out = *v;
        } else if (const auto v = scan.value("--rate-hz")) {
            opt.rate_hz = unsigned_or<uint32_t>(*v, kDefaultRateHz);
        }
    }

    std::vector<uint8_t> capture;
    std::string hint(kDefaultHint);
    if (opt.iq_file) {
        auto read = read_iq_capture_file(*opt.iq_file);
        if (!read) {
            err_line("failed to read `{}`: {}", *opt.iq_file, read.error());
            return 1;
        }
        capture = std::move(*read);
        // run_audio_demod stands its test capture in for a shorter one; the user's file is
        // refused instead, so the test signal is never reported as the file's.
        if (capture.size() < rf::MIN_DEMOD_IQ_BYTES) {
            err_line("{}: capture `{}` holds {} B, fewer than the {} B a capture needs",
                     rf::check_status_text(rf::CheckStatus::Empty), *opt.iq_file, capture.size(),
                     rf::MIN_DEMOD_IQ_BYTES);
            return 1;
        }
        hint = capture_hint_for_path(*opt.iq_file);
    } else {
        capture = rf::synthesize_demod_test_capture(opt.mode);
    }

    const rf::AudioDemodResult result = rf::run_audio_demod(capture, hint, opt.mode, opt.rate_hz);
    out_line("{}", result.summary);
    out_line("  Decoded: {}", result.text);
    if (!opt.out) return 0;
    if (const auto written = write_side_file(*opt.out, result.wav); !written) {
        err_line("failed to write `{}`: {}", *opt.out, written.error());
        return 1;
    }
    out_line("  Wrote {} B RIFF WAV to {}", result.wav.size(), *opt.out);
    return 0;
}

}  // namespace cli
