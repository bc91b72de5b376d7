// ASTM F3411 Open Drone ID message: UAS serial, track, groundspeed and altitude.
#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {

DissectedFrame dissect_remote_id(Bytes b) {
    std::string_view serial = utf8_or(b, 2, 14, "ZM-UAS-ID");
    while (!serial.empty() && serial.back() == '\0') serial.remove_suffix(1);
    const unsigned heading_deg = byte_at(b, 15);
    // Speed in quarter metres per second: whole part, then the truncated tenths digit
    // of p/4 in the fixed-point form 163850/65536 ~ 10/4.
    const uint32_t speed_q = byte_at(b, 16);
    const uint32_t speed_whole = speed_q >> 2;
    const uint32_t speed_tenth = ((163850 * speed_q) >> 16) % 10;
    const unsigned altitude_m = base::load_le16(b, 18);

    std::vector<FrameField> fields{
        {"UAS Serial / Session", "2..14", std::string(serial)},
        {"Track / Groundspeed", "15..17", fmt::format("{} deg · {}.{} m/s", heading_deg, speed_whole, speed_tenth)},
        {"Geodetic Altitude", "18..20", fmt::format("{} m", altitude_m)},
    };
    return family_result("ASTM F3411 Open Drone Remote ID",
                         fmt::format("Remote ID · UAS {} · Hdg {} deg · Spd {}.{} m/s · Alt {} m", serial, heading_deg,
                                     speed_whole, speed_tenth, altitude_m),
                         std::move(fields), b, 340, 19, true);
}

}  // namespace rf::dissect
