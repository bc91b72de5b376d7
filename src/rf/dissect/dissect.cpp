#include "rf/dissect/dissect.hpp"

#include <fmt/format.h>

#include "base/hex.hpp"
#include "base/text.hpp"
#include "rf/dissect/families.hpp"
#include "rf/dissect/frame_text.hpp"

namespace rf::dissect {
namespace {

enum class Stage { first, second };

// One recognisable frame family: the test that claims a frame for it and the
// dissector that then builds the whole result. Tests read only header bytes (and scan
// for a byte pair at most) and allocate nothing.
struct Family {
    std::string_view name;
    Stage stage;
    bool (*claims)(Bytes);
    DissectedFrame (*dissect)(Bytes);
};

bool starts_with(Bytes b, std::string_view prefix) { return raw_text(b, 0, prefix.size()) == prefix; }

// The AX.25 UI control and PID bytes side by side anywhere in the frame.
bool has_ax25_ui_pair(Bytes b) {
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0x03 && b[i + 1] == 0xF0) return true;
    return false;
}

bool has_byte(Bytes b, uint8_t value) {
    for (uint8_t x : b)
        if (x == value) return true;
    return false;
}

// The recognition order: the first family whose test holds wins. dissect_frame tries
// the first stage on frames of at least 4 bytes; dissect_frame_more tries the second.
//
// Quirks this order keeps on purpose:
// - ZMFW is only the exact 164-byte frame; any other length beginning "ZMFW" goes on.
// - A frame beginning 0xD6 without the rest of the BLE access address is not BLE and,
//   its first byte not being 0x1A, not CCSDS either.
// - Below 16 bytes only the "APRS:" prefix makes APRS; from 16 bytes on VRT is tried
//   first, then an 03 F0 pair anywhere in the frame also makes APRS.
// - ADS-B needs exactly 14 bytes.
// - Up to 11 bytes the second stage claims nothing. P25 and DMR need 14 bytes, so a 12-
//   or 13-byte frame with their sync goes on to POCSAG and the rest.
constexpr Family kRecognitionOrder[] = {
    {"zmfw", Stage::first, [](Bytes b) { return b.size() == 164 && starts_with(b, "ZMFW"); }, dissect_zmfw},
    {"compact", Stage::first, [](Bytes b) { return starts_with(b, "ZMB1") || starts_with(b, "ZMIB"); },
     dissect_compact},
    {"ble", Stage::first, [](Bytes b) { return b.size() >= 6 && starts_with(b, "\xD6\xBE\x89\x8E"); }, dissect_ble},
    {"ccsds", Stage::first, [](Bytes b) { return starts_with(b, "\x1A\xCF\xFC\x1D"); }, dissect_ccsds},
    {"vrt", Stage::first, [](Bytes b) { return b.size() >= 16 && b[0] == 0x18 && b[4] == 'Z' && b[5] == 'M'; },
     dissect_vrt},
    {"aprs", Stage::first, [](Bytes b) { return starts_with(b, "APRS:") || (b.size() >= 16 && has_ax25_ui_pair(b)); },
     dissect_aprs},
    {"adsb", Stage::first, [](Bytes b) { return b.size() == 14 && (b[0] & 0xF8) == 0x88; }, dissect_adsb},
    {"ieee802154", Stage::first,
     [](Bytes b) { return b.size() >= 11 && (b[0] & 0x07) == 0x01 && (b[1] & 0xCC) == 0x88; }, dissect_ieee802154},
    {"lorawan", Stage::first, [](Bytes b) { return b.size() >= 12 && (b[0] == 0x40 || b[0] == 0x80); },
     dissect_lorawan},

    {"ais", Stage::second,
     [](Bytes b) { return b.size() >= 20 && (starts_with(b, "!AIVDM") || starts_with(b, "!AIVDO")); }, dissect_ais},
    {"eas_same", Stage::second, [](Bytes b) { return b.size() >= 20 && starts_with(b, "ZCZC-"); }, dissect_eas_same},
    {"acars", Stage::second, [](Bytes b) { return b.size() >= 16 && b[0] == 0x01 && has_byte(b, 0x02); },
     dissect_acars},
    {"uat", Stage::second, [](Bytes b) { return b.size() >= 18 && b[0] == 0xEA && b[1] == 0x78; }, dissect_uat},
    {"p25", Stage::second, [](Bytes b) { return b.size() >= 14 && starts_with(b, "\x55\x75\xF5\xFF\x77\xFF"); },
     dissect_p25},
    {"dmr", Stage::second, [](Bytes b) { return b.size() >= 14 && starts_with(b, "\x75\x5F\xD7\xDF\x75\xF7"); },
     dissect_dmr},
    {"pocsag", Stage::second, [](Bytes b) { return b.size() >= 12 && starts_with(b, "\x7C\xD2\x15\xD8"); },
     dissect_pocsag},
    {"wmbus", Stage::second, [](Bytes b) { return b.size() >= 12 && b.size() == b[0] + 1u && b[1] == 0x44; },
     dissect_wmbus},
    {"remote_id", Stage::second,
     [](Bytes b) { return b.size() >= 25 && b[0] == 0xF0 && (b[1] == 0x19 || b[1] == 0x0D); }, dissect_remote_id},
    {"rds", Stage::second, [](Bytes b) { return b.size() >= 12 && starts_with(b, "RDS:"); }, dissect_rds},
    {"janus", Stage::second, [](Bytes b) { return b.size() >= 12 && starts_with(b, "JNS1"); }, dissect_janus},
};

DissectedFrame invalid_result(Bytes b) {
    DissectedFrame f;
    f.protocol = "Invalid";
    f.summary = "Need at least 4 bytes of valid hexadecimal frame payload.";
    f.frame_len = b.size();
    return f;
}

// No family claimed the frame: a raw payload of n bytes.
DissectedFrame generic_result(Bytes b) {
    return family_result(
        "Sub-GHz CSS / JANUS Custom Frame",
        fmt::format("Decoded {} B raw PHY payload cleanly for sandboxed pipeline inspection.", b.size()),
        {
            {"Header Words", "0..4", fmt::format("0x{:08X}", base::load_be32(b, 0))},
            {"Octet Count", "0..end", fmt::format("{} B", b.size())},
        },
        b, per_byte(18, b), per_byte(3, b), true);
}

std::optional<DissectedFrame> first_claim(Stage stage, Bytes b) {
    for (const Family& family : kRecognitionOrder)
        if (family.stage == stage && family.claims(b)) return family.dissect(b);
    return std::nullopt;
}

}  // namespace

DissectedFrame dissect_hex_text(std::string_view text) {
    if (base::trim_unicode(text).empty()) text = DEFAULT_SAMPLE_FRAME_HEX;
    const std::vector<uint8_t> bytes = base::hex_text_to_bytes_lenient(text);
    return dissect_frame(bytes);
}

DissectedFrame dissect_frame(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4) return invalid_result(bytes);
    if (auto claimed = first_claim(Stage::first, bytes)) return std::move(*claimed);
    if (auto claimed = dissect_frame_more(bytes)) return std::move(*claimed);
    return generic_result(bytes);
}

std::optional<DissectedFrame> dissect_frame_more(std::span<const uint8_t> bytes) {
    return first_claim(Stage::second, bytes);
}

}  // namespace rf::dissect
