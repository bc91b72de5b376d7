// doa-radar: direction of arrival on a circular array, bistatic delay and Doppler.
#include "rf/sensing/doa_radar.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"

namespace cli {
namespace {

constexpr int16_t kDefaultAzimuthDeg = 130;
constexpr uint8_t kDefaultElements = 5;
constexpr int16_t kDefaultVelocityMps = -45;

// A value outside its integer width restores the default; the clamps come afterwards.
struct DoaRadarOptions {
    int16_t azimuth_deg = kDefaultAzimuthDeg;
    uint8_t elements = kDefaultElements;
    int16_t velocity_mps = kDefaultVelocityMps;
};

}  // namespace

int cmd_doa_radar(Args args) {
    DoaRadarOptions opt;
    OptionScanner scan(args);
    while (scan.next()) {
        if (const auto azimuth = scan.value("--azimuth-deg")) {
            opt.azimuth_deg = signed_or<int16_t>(*azimuth, kDefaultAzimuthDeg);
        } else if (const auto elements = scan.value("--elements")) {
            opt.elements = unsigned_or<uint8_t>(*elements, kDefaultElements);
        } else if (const auto velocity = scan.value("--vel-mps")) {
            opt.velocity_mps = signed_or<int16_t>(*velocity, kDefaultVelocityMps);
        }
    }
    out_line("{}", rf::run_doa_radar(opt.azimuth_deg, opt.elements, opt.velocity_mps).line);
    return 0;
}

}  // namespace cli
