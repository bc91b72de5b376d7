// ZurED items: the transform steps and metric specs of a query's comma-separated lists,
// and the small argument readers the step forms share. Reading is lenient: an item of no
// known form gives nothing, a number that does not parse takes the default of its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rf::zured {

namespace step {

// kind is one of "Bandpass", "Lowpass", "Highpass", "Notch"; hi_hz may lie below lo_hz.
struct Filter {
    uint64_t lo_hz = 0;
    uint64_t hi_hz = 0;
    std::string kind{};
    bool operator==(const Filter&) const = default;
};
struct DcBlock {
    bool operator==(const DcBlock&) const = default;
};
struct IqBalance {
    bool operator==(const IqBalance&) const = default;
};
struct Fft {
    uint64_t n = 256;
    bool operator==(const Fft&) const = default;
};  // 64..1024
struct OslTdr {
    uint8_t vf_pct = 66;
    bool operator==(const OslTdr&) const = default;
};  // 50..95
struct Demod {
    std::string name{};
    bool operator==(const Demod&) const = default;
};  // lower case
struct Envelope {
    bool operator==(const Envelope&) const = default;
};
struct OtfsDd {
    uint32_t doppler_hz = 36'000;
    bool operator==(const OtfsDd&) const = default;
};  // <= 60,000
struct OrbGrand {
    uint8_t rate_pct = 68;
    bool operator==(const OrbGrand&) const = default;
};
struct Isac2d {
    uint32_t range_dm = 420;
    bool operator==(const Isac2d&) const = default;
};  // 40..600
struct NtnSib19 {
    uint16_t alt_km = 550;
    bool operator==(const NtnSib19&) const = default;
};  // 340..35,786
struct FhssHop {
    uint16_t channels = 64;
    bool operator==(const FhssHop&) const = default;
};  // 32..128
struct OmpSparse {
    uint8_t measurements = 20;
    bool operator==(const OmpSparse&) const = default;
};  // 16..48

}  // namespace step

// The alternatives in this order; the index is the step's tag.
using TransformStep =
    std::variant<step::Filter, step::DcBlock, step::IqBalance, step::Fft, step::OslTdr, step::Demod, step::Envelope,
                 step::OtfsDd, step::OrbGrand, step::Isac2d, step::NtnSib19, step::FhssHop, step::OmpSparse>;

enum class MetricKind : uint8_t {
    BandPower,
    DominantFreq,
    Snr,
    Cfar,
    Vswr,
    FaultCm,
    FaultOhm,
    Xcorr,
    LagUs,
    HarvestMargin,
    Rms,
    Entropy,
    Mean,
    OtfsSinr,
    OtfsGain,
    PpvRate,
    GrandQueries,
    IsacRangeDm,
    IsacVelDms,
    NtnTaUs,
    NtnDopplerHz,
    FhssGainDb,
    OmpSavingsPct,
    Other,
};

// lo_hz <= hi_hz; only BandPower reads them.
struct MetricSpec {
    MetricKind kind = MetricKind::Other;
    std::string name{};  // the label before the ':', case kept, may be empty
    uint64_t lo_hz = 0;
    uint64_t hi_hz = 0;
    bool operator==(const MetricSpec&) const = default;
};

// Splits at the commas where one bracket counter over (), [] and {} stands at exactly 0
// (kinds are not matched; the counter may go below 0). Pieces are trimmed, empty ones
// dropped. The views point into `text`.
std::vector<std::string_view> split_top_level_commas(std::string_view text);

// One TRANSFORM item or pipe segment; nothing when it fits no form.
std::optional<TransformStep> parse_transform_step(std::string_view text);

// One AGGREGATE item "name: expression"; nothing without ':' or for a band_power(...)
// without its closing parenthesis.
std::optional<MetricSpec> parse_metric_spec(std::string_view text);

// Argument readers. The integer readers trim and take an optional '+' and digits only,
// within their width.
std::optional<std::string_view> slice_after_open_paren(std::string_view text);
std::optional<std::string_view> slice_to_close_paren(std::optional<std::string_view> text);
std::optional<uint64_t> parse_arg_u64(std::optional<std::string_view> text);
std::optional<uint32_t> parse_arg_u32(std::optional<std::string_view> text);
std::optional<uint16_t> parse_arg_u16(std::optional<std::string_view> text);
std::optional<uint8_t> parse_arg_u8(std::optional<std::string_view> text);
// Trailing '%' signs are removed after trimming; a blank before them makes it fail.
std::optional<uint8_t> parse_arg_percent_u8(std::optional<std::string_view> text);
// The second of the top-level comma-separated arguments.
std::optional<uint8_t> parse_second_arg_u8(std::optional<std::string_view> text);

}  // namespace rf::zured
