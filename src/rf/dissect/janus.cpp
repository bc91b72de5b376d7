// JANUS subsea telemetry frame ("JNS1"): class, application, mobility, grid, SNR.
#include <fmt/format.h>

#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {

// Each value sits at a fixed offset, and byte 11 is the last one read, so the 12-byte recognition
// minimum covers them all.
DissectedFrame dissect_janus(Bytes b) {
    const unsigned class_id = byte_at(b, 4);
    const unsigned app_type = byte_at(b, 5);
    // Only bit 0 counts; the other seven bits of byte 6 are ignored.
    const std::string_view mobile = (byte_at(b, 6) & 1) != 0 ? "true" : "false";
    const std::string_view grid = utf8_or(b, 7, 11, "CM87");
    // The cast through int8_t restores the sign: 0xEE prints as -18 dB, where the plain byte would
    // give 238.
    const int snr_db = static_cast<int8_t>(byte_at(b, 11));

    std::vector<FrameField> fields{
        {"Class / App Type", "4..6", fmt::format("Class={} · App={}", class_id, app_type)},
        {"Mobility / Maidenhead", "6..11", fmt::format("Mobile={} · Grid {}", mobile, grid)},
        {"Measured SNR", "11..12", fmt::format("{} dB", snr_db)},
    };
    return family_result("ANEP-87 JANUS Subsea / Weak-Signal Telemetry",
                         fmt::format("JANUS Class {} · App {} · Mobility={} · Grid {} · {} dB", class_id, app_type,
                                     mobile, grid, snr_db),
                         std::move(fields), b, 320000, 480, true);
}

}  // namespace rf::dissect
