#include "rf/zured/items.hpp"

#include <algorithm>
#include <array>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "rf/dsp/fixed_point.hpp"
#include "rf/units/frequency.hpp"

namespace rf::zured {

std::vector<std::string_view> split_top_level_commas(std::string_view text) {
    std::vector<std::string_view> pieces;
    const auto keep = [&](std::string_view piece) {
        piece = base::trim_unicode(piece);
        if (!piece.empty()) pieces.push_back(piece);
    };
    int64_t depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            keep(text.substr(start, i - start));
            start = i + 1;
        }
    }
    keep(text.substr(start));
    return pieces;
}

std::optional<std::string_view> slice_after_open_paren(std::string_view text) {
    const size_t open = text.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    return text.substr(open + 1);
}

std::optional<std::string_view> slice_to_close_paren(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const size_t close = text->rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    return text->substr(0, close);
}

namespace {

template <std::unsigned_integral T>
std::optional<T> parse_arg(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return base::parse_unsigned<T>(base::trim_unicode(*text));
}

}  // namespace

std::optional<uint64_t> parse_arg_u64(std::optional<std::string_view> text) { return parse_arg<uint64_t>(text); }
std::optional<uint32_t> parse_arg_u32(std::optional<std::string_view> text) { return parse_arg<uint32_t>(text); }
std::optional<uint16_t> parse_arg_u16(std::optional<std::string_view> text) { return parse_arg<uint16_t>(text); }
std::optional<uint8_t> parse_arg_u8(std::optional<std::string_view> text) { return parse_arg<uint8_t>(text); }

std::optional<uint8_t> parse_arg_percent_u8(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view t = base::trim_unicode(*text);
    while (!t.empty() && t.back() == '%') t.remove_suffix(1);
    return base::parse_unsigned<uint8_t>(t);
}

std::optional<uint8_t> parse_second_arg_u8(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const auto pieces = split_top_level_commas(*text);
    if (pieces.size() < 2) return std::nullopt;
    return parse_arg_u8(pieces[1]);
}

namespace {

// A step text split once: the trimmed text and the text between its first '(' and the
// last ')' after it (absent without either).
struct StepText {
    std::string_view trimmed;
    std::optional<std::string_view> inner;
};

template <typename T>
T clamp_or(std::optional<T> value, T fallback, T lo, T hi) {
    return std::clamp(value.value_or(fallback), lo, hi);
}

uint64_t frequency_or(std::string_view text, uint64_t fallback) { return parse_frequency_hz(text).value_or(fallback); }

std::string_view first_piece(std::string_view inner) {
    const auto pieces = split_top_level_commas(inner);
    return pieces.empty() ? std::string_view() : pieces[0];
}

// The default upper edges are sums; they saturate so that a huge accepted frequency
// cannot wrap around to a small one and move a plan or a band edge.
std::optional<TransformStep> make_bandpass(const StepText& s) {
    const auto pieces = split_top_level_commas(*s.inner);
    const uint64_t lo = pieces.empty() ? 1000 : frequency_or(pieces[0], 1000);
    const uint64_t hi = pieces.size() >= 2 ? frequency_or(pieces[1], saturating_add_u64(lo, 50'000))
                                           : saturating_add_u64(lo, 50'000);
    return step::Filter{lo, hi, "Bandpass"};
}

std::optional<TransformStep> make_lowpass(const StepText& s) {
    return step::Filter{0, frequency_or(*s.inner, 100'000), "Lowpass"};
}

std::optional<TransformStep> make_highpass(const StepText& s) {
    const uint64_t f = frequency_or(*s.inner, 1000);
    return step::Filter{f, saturating_add_u64(f, 1'000'000), "Highpass"};
}

std::optional<TransformStep> make_notch(const StepText& s) {
    const uint64_t f = frequency_or(first_piece(*s.inner), 60);
    return step::Filter{f, f, "Notch"};
}

std::optional<TransformStep> make_dc_block(const StepText&) { return step::DcBlock{}; }
std::optional<TransformStep> make_iq_balance(const StepText&) { return step::IqBalance{}; }
std::optional<TransformStep> make_envelope(const StepText&) { return step::Envelope{}; }

std::optional<TransformStep> make_fft(const StepText& s) {
    return step::Fft{clamp_or<uint64_t>(parse_arg_u64(s.inner), 256, 64, 1024)};
}

std::optional<TransformStep> make_osl_tdr(const StepText& s) {
    return step::OslTdr{clamp_or<uint8_t>(parse_arg_percent_u8(s.inner), 66, 50, 95)};
}

std::optional<TransformStep> make_demod(const StepText& s) {
    return step::Demod{base::to_lower_ascii(base::trim_unicode(*s.inner))};
}

std::optional<TransformStep> make_otfs_dd(const StepText& s) {
    return step::OtfsDd{static_cast<uint32_t>(std::min<uint64_t>(frequency_or(*s.inner, 36'000), 60'000))};
}

std::optional<TransformStep> make_orbgrand(const StepText& s) {
    return step::OrbGrand{parse_second_arg_u8(s.inner).value_or(68)};
}

std::optional<TransformStep> make_isac_2d(const StepText& s) {
    return step::Isac2d{clamp_or<uint32_t>(parse_arg_u32(s.inner), 420, 40, 600)};
}

std::optional<TransformStep> make_ntn_sib19(const StepText& s) {
    return step::NtnSib19{clamp_or<uint16_t>(parse_arg_u16(s.inner), 550, 340, 35'786)};
}

std::optional<TransformStep> make_fhss_hop(const StepText& s) {
    return step::FhssHop{clamp_or<uint16_t>(parse_arg_u16(s.inner), 64, 32, 128)};
}

std::optional<TransformStep> make_omp_sparse(const StepText& s) {
    return step::OmpSparse{clamp_or<uint8_t>(parse_arg_u8(s.inner), 20, 16, 48)};
}

struct StepForm {
    std::string_view prefix;  // of the lower-cased trimmed text
    bool strict;              // no step without the ')' after the first '('
    std::optional<TransformStep> (*make)(const StepText&);
};

// No prefix is a prefix of another, so the order of testing does not matter; anything
// may follow a prefix ("fftw" is an FFT).
constexpr std::array<StepForm, 16> kStepForms = {{
    {"bandpass(", true, make_bandpass},
    {"lowpass(", true, make_lowpass},
    {"highpass(", true, make_highpass},
    {"notch(", true, make_notch},
    {"dc_block", false, make_dc_block},
    {"iq_balance", false, make_iq_balance},
    {"fft", false, make_fft},
    {"osl_tdr", false, make_osl_tdr},
    {"demod(", true, make_demod},
    {"envelope", false, make_envelope},
    {"otfs_dd(", true, make_otfs_dd},
    {"orbgrand", false, make_orbgrand},
    {"isac_2d", false, make_isac_2d},
    {"ntn_sib19", false, make_ntn_sib19},
    {"fhss_hop", false, make_fhss_hop},
    {"omp_sparse", false, make_omp_sparse},
}};

}  // namespace

std::optional<TransformStep> parse_transform_step(std::string_view text) {
    StepText s;
    s.trimmed = base::trim_unicode(text);
    s.inner = slice_to_close_paren(slice_after_open_paren(s.trimmed));
    const std::string lower = base::to_lower_ascii(s.trimmed);
    for (const StepForm& form : kStepForms) {
        if (!std::string_view(lower).starts_with(form.prefix)) continue;
        if (form.strict && !s.inner) return std::nullopt;
        return form.make(s);
    }
    return std::nullopt;
}

namespace {

struct MetricKeyword {
    std::string_view keyword;
    MetricKind kind;
};

// The first keyword the lower-cased expression contains, anywhere, decides; so the order
// matters: "snr_mean()" is an SNR, "fault_z_ohm()" a fault impedance.
constexpr std::array<MetricKeyword, 26> kMetricKeywords = {{
    {"isac_range_dm", MetricKind::IsacRangeDm},
    {"isac_vel_dms", MetricKind::IsacVelDms},
    {"ntn_ta_us", MetricKind::NtnTaUs},
    {"ntn_doppler_hz", MetricKind::NtnDopplerHz},
    {"fhss_gain_db", MetricKind::FhssGainDb},
    {"omp_savings_pct", MetricKind::OmpSavingsPct},
    {"otfs_sinr", MetricKind::OtfsSinr},
    {"otfs_gain", MetricKind::OtfsGain},
    {"ppv_rate", MetricKind::PpvRate},
    {"grand_queries", MetricKind::GrandQueries},
    {"dominant_freq", MetricKind::DominantFreq},
    {"snr", MetricKind::Snr},
    {"cfar", MetricKind::Cfar},
    {"vswr", MetricKind::Vswr},
    {"fault_cm", MetricKind::FaultCm},
    {"tdr_fault", MetricKind::FaultCm},
    {"fault_ohm", MetricKind::FaultOhm},
    {"fault_z", MetricKind::FaultOhm},
    {"xcorr", MetricKind::Xcorr},
    {"coherence", MetricKind::Xcorr},
    {"lag_us", MetricKind::LagUs},
    {"harvest_margin", MetricKind::HarvestMargin},
    {"rms", MetricKind::Rms},
    {"spectral_entropy", MetricKind::Entropy},
    {"entropy", MetricKind::Entropy},
    {"mean", MetricKind::Mean},
}};

constexpr uint64_t kBandPowerLoHz = 914'800'000;
constexpr uint64_t kBandPowerHiHz = 915'300'000;

}  // namespace

std::optional<MetricSpec> parse_metric_spec(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    MetricSpec spec;
    spec.name = std::string(base::trim_unicode(text.substr(0, colon)));
    const std::string_view expr = base::trim_unicode(text.substr(colon + 1));
    const std::string lower = base::to_lower_ascii(expr);
    if (std::string_view(lower).starts_with("band_power(")) {
        const auto inner = slice_to_close_paren(slice_after_open_paren(expr));
        if (!inner) return std::nullopt;
        uint64_t a = kBandPowerLoHz;
        uint64_t b = kBandPowerHiHz;
        if (const size_t dots = inner->find(".."); dots != std::string_view::npos) {
            a = frequency_or(inner->substr(0, dots), kBandPowerLoHz);
            b = frequency_or(inner->substr(dots + 2), kBandPowerHiHz);
        } else if (const auto pieces = split_top_level_commas(*inner); !pieces.empty()) {
            a = frequency_or(pieces[0], kBandPowerLoHz);
            // Saturates for the same reason as the filter edges: no wrap to a low bin.
            b = pieces.size() >= 2 ? frequency_or(pieces[1], saturating_add_u64(a, 500'000))
                                   : saturating_add_u64(a, 500'000);
        }
        spec.kind = MetricKind::BandPower;
        spec.lo_hz = std::min(a, b);
        spec.hi_hz = std::max(a, b);
        return spec;
    }
    spec.kind = MetricKind::Other;
    for (const MetricKeyword& k : kMetricKeywords) {
        if (base::contains(lower, k.keyword)) {
            spec.kind = k.kind;
            break;
        }
    }
    return spec;
}

}  // namespace rf::zured
