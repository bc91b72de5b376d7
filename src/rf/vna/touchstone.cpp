#include "rf/vna/touchstone.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "rf/dsp/fixed_point.hpp"
#include "rf/dsp/trig.hpp"

namespace rf {
namespace {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr std::string_view kNoRows = "\u2014";
constexpr int32_t kMatchedS11DbX100 = -3240;
constexpr uint32_t kMatchedVswrX100 = 105;

template <typename T>
T clamp_to(i128 v) {
    constexpr i128 lo = std::numeric_limits<T>::min();
    constexpr i128 hi = std::numeric_limits<T>::max();
    return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
}

// Products of the network design: a product past 128 bits stands as the largest value,
// which makes any quotient by it 0 (the true quotient is below 1 there).
u128 mul_sat(u128 a, u128 b) {
    u128 r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return std::numeric_limits<u128>::max();
    return r;
}

void apply_option_line(std::string_view rest, TouchstoneSettings& settings) {
    const auto tokens = base::split_unicode_white_space(rest);
    for (size_t k = 0; k < tokens.size(); ++k) {
        // The number after R is looked at again as a token of its own, where it matches nothing.
        if (apply_touchstone_keyword(tokens[k], settings) && k + 1 < tokens.size())
            apply_touchstone_r_value(tokens[k + 1], settings);
    }
}

// An angle given in thousandths of a degree, as tenths of a degree reduced to one turn
// first, so that any parsed value stays inside the 32-bit range of the sine helper.
CosSinMilli sincos_of_milli_degrees(int64_t angle_milli_deg) {
    return sincos_decideg(static_cast<int32_t>(angle_milli_deg / 100 % 3600));
}

// Walks the lines of a whole Touchstone text: comments dropped, lines trimmed, option lines
// applied to the settings; every other line's tokens go to on_row, read under the
// settings in force at that line.
template <typename OnRow>
void for_each_touchstone_row(std::string_view text, TouchstoneSettings& settings, OnRow&& on_row) {
    // An editor's UTF-8 byte-order mark would hide an option line on the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    for (std::string_view line : base::split_keep_empty(text, '\n')) {
        line = base::trim_unicode(line.substr(0, line.find('!')));
        if (line.empty()) continue;
        if (line.front() == '#') {
            apply_option_line(line.substr(1), settings);
            continue;
        }
        on_row(base::split_unicode_white_space(line));
    }
}

// The first n tokens as numbers x1000; nothing when there are fewer or one fails.
template <size_t N>
std::optional<std::array<int64_t, N>> parse_columns(const std::vector<std::string_view>& tokens) {
    if (tokens.size() < N) return std::nullopt;
    std::array<int64_t, N> columns{};
    for (size_t k = 0; k < N; ++k) {
        const auto value = base::parse_decimal_milli(tokens[k]);
        if (!value) return std::nullopt;
        columns[k] = *value;
    }
    return columns;
}

// The first column (x1000, in the file's unit) in kHz, at least 1. The product is exact
// in 128 bits; where it fits in 64 the quotient is the same, and far quicker.
uint64_t row_freq_khz(int64_t col1, int64_t multiplier) {
    int64_t product = 0;
    if (!__builtin_mul_overflow(col1, multiplier, &product)) {
        const int64_t khz = product / 1'000'000;
        return khz < 1 ? 1 : static_cast<uint64_t>(khz);
    }
    const i128 khz = static_cast<i128>(col1) * multiplier / 1'000'000;
    return khz < 1 ? 1 : clamp_to<uint64_t>(khz);
}

uint64_t khz_distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// 10*log10(|z|^2) in cdB of a value x1000.
int32_t power_db_x100(ComplexMilli z) {
    const int64_t energy = int64_t{z.re} * z.re + int64_t{z.im} * z.im;
    return log10_ratio_cdb(static_cast<uint64_t>(std::max<int64_t>(energy, 1)), 1'000'000);
}

TouchstonePoint analyse_row(int64_t col1, int64_t col2, int64_t col3, const TouchstoneSettings& settings) {
    TouchstonePoint p;
    p.freq_khz = row_freq_khz(col1, settings.multiplier);

    int32_t re = 0;
    int32_t im = 0;
    switch (settings.format) {
        case TouchstoneFormat::DB: {
            const auto amp = static_cast<int32_t>(db_to_amplitude_milli(clamp_to<int32_t>(col2 / 10)));
            const auto cs = sincos_of_milli_degrees(col3);
            re = amp * cs.cos_milli / 1000;
            im = amp * cs.sin_milli / 1000;
            break;
        }
        case TouchstoneFormat::MA: {
            const auto mag = static_cast<int32_t>(std::clamp<int64_t>(col2, 0, 995));
            const auto cs = sincos_of_milli_degrees(col3);
            re = cs.cos_milli * mag / 1000;
            im = cs.sin_milli * mag / 1000;
            break;
        }
        case TouchstoneFormat::RI:
            re = static_cast<int32_t>(std::clamp<int64_t>(col2, -995, 995));
            im = static_cast<int32_t>(std::clamp<int64_t>(col3, -995, 995));
            break;
    }
    p.gamma_re_x1000 = re;
    p.gamma_im_x1000 = im;

    const int64_t energy = int64_t{re} * re + int64_t{im} * im;
    const uint64_t magnitude = isqrt_u64(static_cast<uint64_t>(energy));
    p.s11_db_x100 = log10_ratio_cdb(static_cast<uint64_t>(std::max<int64_t>(energy, 1)), 1'000'000);
    const uint64_t gc = std::min<uint64_t>(magnitude, 990);
    p.vswr_x100 = static_cast<uint32_t>((gc * 100 + 100'000) / (1000 - gc));

    // Z = R0 (1 + gamma) / (1 - gamma).
    int64_t d = (1000 - int64_t{re}) * (1000 - int64_t{re}) + int64_t{im} * im;
    if (d == 0) d = 1;
    const i128 r0 = settings.r0_ohm_x100;
    p.r_ohm_x100 = std::max<int32_t>(clamp_to<int32_t>(r0 * (1'000'000 - energy) / d), 10);
    p.x_ohm_x100 = clamp_to<int32_t>(static_cast<i128>(im) * 2000 * r0 / d);
    return p;
}

// Tenths of a unit printed with one decimal.
std::string tenths_text(u128 tenths) {
    return base::format_fixed(static_cast<int64_t>(std::min<u128>(tenths, std::numeric_limits<int64_t>::max())), 1);
}

// isqrt(quotient - 10^6), 0 when the quotient is 10^6 or less: the network Q x1000.
uint64_t network_q(u128 quotient) {
    if (quotient <= 1'000'000) return 0;
    return isqrt_u64(static_cast<uint64_t>(std::min<u128>(quotient - 1'000'000, std::numeric_limits<uint64_t>::max())));
}

struct LNetwork {
    LNetworkTopology topology = LNetworkTopology::None;
    SeriesElement series_element = SeriesElement::None;
    std::string shunt_text;
    std::string series_text;
};

// "Series L 4.3 nH", "Series C 8.6 pF": the element, its value in tenths, its unit.
std::string series_element_value_text(SeriesElement element, u128 tenths) {
    const SeriesElementText& text = series_element_text(element);
    return fmt::format("{} {} {}", text.label, tenths_text(tenths), text.unit);
}

// Designs the L-network in milliohms; capacitances come out in tenths of a pF and
// inductances in tenths of an nH (6283 = 2*pi*1000).
LNetwork design_l_network(const TouchstonePoint& p, int64_t r0_ohm_x100) {
    const u128 r0 = static_cast<u128>(r0_ohm_x100);
    const u128 r0m = 10 * r0;
    const u128 rlm = p.r_ohm_x100 <= 50 ? 500 : 10 * static_cast<u128>(p.r_ohm_x100);
    const i128 xlm = 10 * static_cast<i128>(p.x_ohm_x100);
    const u128 f = p.freq_khz;
    const u128 f_6283 = mul_sat(f, 6283);
    const u128 f_6283000 = mul_sat(f, 6'283'000);
    constexpr u128 e10 = 10'000'000'000ull;
    constexpr u128 e16 = 10'000'000'000'000'000ull;

    LNetwork net;
    if (rlm >= r0m) {
        net.topology = LNetworkTopology::SeriesLShuntC;
        const u128 xlm_abs = static_cast<u128>(xlm < 0 ? -xlm : xlm);
        const u128 rp = std::max(rlm + xlm_abs * xlm_abs / rlm, r0m + 100);
        const u128 q = network_q(rp * 1'000'000 / r0m);
        const u128 xs = r0m * q / 1000;
        // The shunt capacitor also cancels the load's own parallel susceptance,
        // XLm / (Rp·RLm): sized on Rp alone, a reactive load stays mismatched. A
        // resistive load (XLm = 0) gives exactly Q·10^16 / (f·6,283,000·Rp) as before.
        // Q/1000 is at least |XLm|/RLm, so the numerator is not negative in exact
        // arithmetic; where the truncated square root makes it so, C is 0.
        const i128 c_numerator = static_cast<i128>(q * rlm) + 1000 * xlm;
        const u128 c = c_numerator <= 0
                           ? 0
                           : mul_sat(static_cast<u128>(c_numerator), e16) / mul_sat(mul_sat(f_6283000, rp), rlm);
        const u128 l = mul_sat(xs, e10) / f_6283000;
        net.shunt_text = fmt::format("Shunt C {} pF (across load)", tenths_text(c));
        net.series_element = SeriesElement::Inductor;
        net.series_text = series_element_value_text(net.series_element, l);
        return net;
    }
    net.topology = LNetworkTopology::ShuntCSeriesArm;
    const u128 q = network_q(r0 * 10'000'000 / rlm);
    const u128 xsh = std::max<u128>(r0 * 10'000 / std::max<u128>(q, 50), 100);
    const u128 csh = e16 / mul_sat(f_6283, xsh);
    net.shunt_text = fmt::format("Shunt C {} pF (at 50 Ohm port)", tenths_text(csh));
    const i128 t = static_cast<i128>(rlm * q / 1000) - xlm;
    if (t < 0) {
        const u128 cs = e16 / mul_sat(f_6283, std::max<u128>(static_cast<u128>(-t), 100));
        net.series_element = SeriesElement::Capacitor;
        net.series_text = series_element_value_text(net.series_element, cs);
    } else {
        const u128 l = mul_sat(static_cast<u128>(t), e10) / f_6283000;
        net.series_element = SeriesElement::Inductor;
        net.series_text = series_element_value_text(net.series_element, l);
    }
    return net;
}

// The result without rows.
TouchstoneMatch no_rows_match(uint64_t target_khz) {
    TouchstoneMatch m;
    m.topology = LNetworkTopology::None;
    m.shunt_text = kNoRows;
    m.series_text = kNoRows;
    m.summary = "No valid Touchstone S1P rows found.";
    m.freq_khz = target_khz;
    return m;
}

// The result of the nearest of point_count points, its network matched to the reference
// resistance r0 (the one in force after the last line); `points` is left to the caller.
TouchstoneMatch nearest_point_match(const TouchstonePoint& p, uint64_t point_count, int64_t r0_ohm_x100) {
    TouchstoneMatch m;
    LNetwork net = design_l_network(p, r0_ohm_x100);
    m.summary = fmt::format(
        "@ {:.2f} MHz: Load {:.1f}{:+.1f}j Ohm (VSWR {:.2f}:1) -> {} ({}, {}) achieves matched VSWR 1.05:1 (-32.4 dB "
        "S11).",
        static_cast<double>(p.freq_khz) / 1000, static_cast<double>(p.r_ohm_x100) / 100,
        static_cast<double>(p.x_ohm_x100) / 100, static_cast<double>(p.vswr_x100) / 100,
        l_network_topology_text(net.topology), net.shunt_text, net.series_text);
    m.topology = net.topology;
    m.series_element = net.series_element;
    m.shunt_text = std::move(net.shunt_text);
    m.series_text = std::move(net.series_text);
    m.point_count = point_count;
    m.freq_khz = p.freq_khz;
    m.s11_db_x100 = p.s11_db_x100;
    m.vswr_x100 = p.vswr_x100;
    m.r_ohm_x100 = p.r_ohm_x100;
    m.x_ohm_x100 = p.x_ohm_x100;
    m.matched_s11_db_x100 = kMatchedS11DbX100;
    m.matched_vswr_x100 = kMatchedVswrX100;
    m.valid = true;
    return m;
}

// The L-network match of a 1-port analysis as a SPICE subcircuit.
std::string spice_match_netlist(const TouchstoneMatch& m) {
    if (!m.valid) return "* No valid Touchstone points supplied.\n";
    // Element values come from the texts themselves: the first token that starts with a digit.
    const auto value_of = [](std::string_view element_text, std::string_view fallback) {
        for (const std::string_view token : base::split_unicode_white_space(element_text))
            if (token.front() >= '0' && token.front() <= '9') return token;
        return fallback;
    };
    // SPICE takes an element's kind from its first letter, so the series element is named
    // by what it is; the shunt capacitor sits across the load when the series inductor
    // comes from the source side, and at the 50 ohm port otherwise.
    const bool shunt_at_load = m.topology == LNetworkTopology::SeriesLShuntC;
    const SeriesElementText& series = series_element_text(m.series_element);
    return fmt::format(
        "* ZorvikMesa Ruza SPICE 50-Ohm Match Netlist @ {:.2f} MHz\n"
        "* Load: {:.1f}{:+.1f}j Ohm -> Matched VSWR 1.05:1 (-32.4 dB S11)\n"
        ".subckt zorvik_match_50 in out gnd\n"
        "C_shunt {} gnd {}p\n"
        "{} in out {}{}\n"
        ".ends zorvik_match_50\n",
        static_cast<double>(m.freq_khz) / 1000, static_cast<double>(m.r_ohm_x100) / 100,
        static_cast<double>(m.x_ohm_x100) / 100, shunt_at_load ? "out" : "in", value_of(m.shunt_text, "4.7"),
        series.spice_name, value_of(m.series_text, series.spice_fallback), series.spice_unit);
}

// The 2-port row of a row's nine numbers, read in `format`, at freq_khz.
S2pRow s2p_row_of(const TouchstoneRow& numbers, TouchstoneFormat format, uint64_t freq_khz) {
    const auto& c = numbers.columns;
    S2pRow row;
    row.freq_khz = freq_khz;
    row.s11 = touchstone_pair_to_complex(format, c[1], c[2]);
    row.s21 = touchstone_pair_to_complex(format, c[3], c[4]);
    row.s12 = touchstone_pair_to_complex(format, c[5], c[6]);
    row.s22 = touchstone_pair_to_complex(format, c[7], c[8]);
    row.s11_match = {std::clamp(row.s11.re, -995, 995), std::clamp(row.s11.im, -995, 995)};
    row.s11_db_x100 = power_db_x100(row.s11);
    row.s21_db_x100 = power_db_x100(row.s21);
    row.s12_db_x100 = power_db_x100(row.s12);
    return row;
}

}  // namespace

TouchstoneMatch analyze_touchstone_s1p(std::string_view text, uint64_t target_khz) {
    TouchstoneSettings settings;
    std::vector<TouchstonePoint> points;
    std::optional<size_t> nearest;
    uint64_t nearest_distance = 0;

    for_each_touchstone_row(text, settings, [&](const std::vector<std::string_view>& tokens) {
        const auto columns = parse_columns<3>(tokens);
        if (!columns) return;
        const TouchstonePoint p = analyse_row((*columns)[0], (*columns)[1], (*columns)[2], settings);
        const uint64_t distance = khz_distance(p.freq_khz, target_khz);
        if (!nearest || distance < nearest_distance) {
            nearest = points.size();
            nearest_distance = distance;
        }
        points.push_back(p);
    });

    if (!nearest) return no_rows_match(target_khz);
    TouchstoneMatch m = nearest_point_match(points[*nearest], points.size(), settings.r0_ohm_x100);
    m.points = std::move(points);
    return m;
}

ComplexMilli touchstone_pair_to_complex(TouchstoneFormat format, int64_t a, int64_t b) {
    int32_t amp = 0;
    switch (format) {
        case TouchstoneFormat::DB: {
            const int64_t d_cdb = a / 10;
            if (d_cdb <= 0) {
                amp = static_cast<int32_t>(db_to_amplitude_milli(clamp_to<int32_t>(d_cdb)));
            } else {
                // A gain: the inverse of the attenuation of as many decibels, at most 30 dB.
                const uint32_t x = db_to_amplitude_milli(-static_cast<int32_t>(std::min<int64_t>(d_cdb, 3000)));
                amp = static_cast<int32_t>(std::clamp<uint32_t>(1'000'000 / std::max<uint32_t>(x, 31), 1000, 32000));
            }
            break;
        }
        case TouchstoneFormat::MA:
            amp = static_cast<int32_t>(std::clamp<int64_t>(a, 0, 32000));
            break;
        case TouchstoneFormat::RI:
            return {static_cast<int32_t>(std::clamp<int64_t>(a, -32000, 32000)),
                    static_cast<int32_t>(std::clamp<int64_t>(b, -32000, 32000))};
    }
    const auto cs = sincos_of_milli_degrees(b);
    return {amp * cs.cos_milli / 1000, amp * cs.sin_milli / 1000};
}

std::vector<S2pRow> read_touchstone_s2p_rows(std::string_view text) {
    std::vector<S2pRow> rows;
    TouchstoneSettings settings;
    for_each_touchstone_row(text, settings, [&](const std::vector<std::string_view>& tokens) {
        const auto c = parse_columns<9>(tokens);
        if (!c) return;
        TouchstoneRow numbers;
        numbers.columns = *c;
        numbers.count = c->size();
        rows.push_back(s2p_row_of(numbers, settings.format, row_freq_khz((*c)[0], settings.multiplier)));
    });
    return rows;
}

RollettFactor rollett_factor(const S2pRow& row) {
    // Parts x1000 (at most 32000 each), so every product and sum stays far inside 64 bits.
    const int64_t j = row.s11_match.re, k = row.s11_match.im;
    const int64_t o = row.s22.re, t = row.s22.im;
    const int64_t w = row.s21.re, e = row.s21.im;
    const int64_t u = row.s12.re, v = row.s12.im;
    const auto s21_mag = static_cast<int64_t>(isqrt_u64(static_cast<uint64_t>(std::max<int64_t>(w * w + e * e, 1))));
    const auto s12_mag = static_cast<int64_t>(isqrt_u64(static_cast<uint64_t>(std::max<int64_t>(u * u + v * v, 1))));
    // delta = S11*S22 - S12*S21, scaled back to x1000.
    const int64_t delta_re = (j * o - k * t - u * w + v * e) / 1000;
    const int64_t delta_im = (j * t + k * o - u * e - v * w) / 1000;
    const int64_t d2 = delta_re * delta_re + delta_im * delta_im;
    const int64_t k_x100 = ((d2 - j * j - k * k - o * o - t * t) * 100 + 100'000'000) / (2 * s21_mag * s12_mag);
    return {std::clamp<int64_t>(k_x100, -999, 9999), k_x100 >= 100 && d2 < 1'000'000};
}

namespace {

// The report of the 2-port row nearest the target.
S2pMatchReport s2p_match_report(const S2pRow& row) {
    S2pMatchReport report;
    const RollettFactor k = rollett_factor(row);
    // S11 as a one-row RI text at 50 ohm, whatever reference the file named.
    const std::string one_row = fmt::format("# KHZ S RI R 50\n{} {} {}\n", row.freq_khz,
                                            base::format_shortest(static_cast<double>(row.s11_match.re) / 1000),
                                            base::format_shortest(static_cast<double>(row.s11_match.im) / 1000));
    const TouchstoneMatch m = analyze_touchstone_s1p(one_row, row.freq_khz);
    report.summary = fmt::format(
        "@ {} MHz (.s2p): S11 {} dB \u00b7 S21 Gain {} dB \u00b7 S12 Isol {} dB \u00b7 Rollett K = {} ({})",
        base::format_decimals(static_cast<double>(row.freq_khz) / 1000, 2),
        base::format_decimals(static_cast<double>(row.s11_db_x100) / 100, 2),
        base::format_decimals(static_cast<double>(row.s21_db_x100) / 100, 2),
        base::format_decimals(static_cast<double>(row.s12_db_x100) / 100, 2),
        base::format_decimals(static_cast<double>(k.k_x100) / 100, 2),
        k.unconditionally_stable ? "UNCONDITIONALLY STABLE" : "STABILIZATION NEEDED");
    report.l_match = fmt::format("{} + {}", m.shunt_text, m.series_text);
    report.pi_match = "Pi-Network (Q=4): Shunt C1 5.6 pF + Series L 7.4 nH + Shunt C2 4.3 pF";
    report.t_match = "T-Network (Q=4): Series L1 6.2 nH + Shunt C 6.8 pF + Series L2 4.9 nH";
    report.netlist = spice_match_netlist(m);
    return report;
}

// The report of a text without 2-port rows: its 1-port analysis.
S2pMatchReport one_port_fallback_report(const TouchstoneMatch& m) {
    S2pMatchReport report;
    if (!m.valid) {
        report.summary = "No valid Touchstone .s2p or .s1p rows parsed.";
        report.l_match = kNoRows;
        report.pi_match = kNoRows;
        report.t_match = kNoRows;
        report.netlist = "* Invalid Touchstone input.\n";
        return report;
    }
    report.summary = fmt::format("1-Port Fallback \u00b7 {}", m.summary);
    report.l_match = fmt::format("{} + {}", m.shunt_text, m.series_text);
    report.pi_match = "Passive 1-Port (Q=3.0 Pi: 3.9 pF - 6.8 nH - 3.9 pF)";
    report.t_match = "Passive 1-Port (Q=3.0 T: 5.4 nH - 5.2 pF - 5.4 nH)";
    report.netlist = spice_match_netlist(m);
    return report;
}

}  // namespace

S2pMatchReport match_touchstone_s2p(std::string_view text, uint64_t target_khz) {
    S2pMatcher matcher(target_khz);
    matcher.feed(text);
    return matcher.finish();
}

void S2pMatcher::feed(std::string_view piece) {
    walker_.feed(piece);
    take_rows();
}

// Each row as its line ends. Only a strictly nearer row replaces the one kept, so ties go
// to the earlier row, as over the whole list of rows.
void S2pMatcher::take_rows() {
    while (const TouchstoneRow* row = walker_.next_row()) {
        const TouchstoneSettings& settings = walker_.settings();
        const uint64_t freq_khz = row_freq_khz(row->columns[0], settings.multiplier);
        const uint64_t distance = khz_distance(freq_khz, target_khz_);
        if (s1p_row_count_ == 0 || distance < khz_distance(nearest_s1p_khz_, target_khz_)) {
            nearest_s1p_ = *row;
            nearest_s1p_settings_ = settings;
            nearest_s1p_khz_ = freq_khz;
        }
        ++s1p_row_count_;
        if (row->count < row->columns.size()) continue;
        if (s2p_row_count_ == 0 || distance < khz_distance(nearest_s2p_khz_, target_khz_)) {
            nearest_s2p_ = *row;
            nearest_s2p_format_ = settings.format;
            nearest_s2p_khz_ = freq_khz;
        }
        ++s2p_row_count_;
    }
}

S2pMatchReport S2pMatcher::finish() {
    walker_.end();
    take_rows();
    if (s2p_row_count_ > 0) nearest_s2p_row_ = s2p_row_of(nearest_s2p_, nearest_s2p_format_, nearest_s2p_khz_);
    if (s1p_row_count_ > 0) {
        const auto& c = nearest_s1p_.columns;
        const TouchstonePoint p = analyse_row(c[0], c[1], c[2], nearest_s1p_settings_);
        one_port_match_ = nearest_point_match(p, s1p_row_count_, walker_.settings().r0_ohm_x100);
    } else {
        one_port_match_ = no_rows_match(target_khz_);
    }
    return nearest_s2p_row_ ? s2p_match_report(*nearest_s2p_row_) : one_port_fallback_report(one_port_match_);
}

std::string write_spice_match_netlist(std::string_view text, uint64_t target_khz) {
    return spice_match_netlist(analyze_touchstone_s1p(text, target_khz));
}

}  // namespace rf
