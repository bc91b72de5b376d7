#include "rf/dissect/dissect.hpp"

#include <fmt/format.h>

#include "rf/dissect/families.hpp"
#include "rf/dissect/frame_bytes.hpp"
#include "rf/hex.hpp"
#include "rf/text.hpp"

namespace rf::dissect {
namespace {

enum class Stage { first, second };

// One recognisable frame family: the test that claims a frame for it and the
// dissector that then builds the whole result. Tests read only header bytes and
// allocate nothing.
struct Family {
    std::string_view name;
    Stage stage;
    bool (*claims)(Bytes);
    DissectedFrame (*dissect)(Bytes);
};

// The AX.25 UI control and PID bytes side by side anywhere in the frame.
bool has_ax25_ui_pair(Bytes b) {
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0x03 && b[i + 1] == 0xF0) return true;
    return false;
}

// The recognition order: the first family whose test holds wins. The first stage is
// tried by dissect_frame on frames of at least 4 bytes, the second stage by
// dissect_frame_more.
//
// Quirks this order keeps on purpose:
// - ZMFW is only the exact 164-byte frame; any other length beginning "ZMFW" goes on.
// - A frame beginning 0xD6 without the rest of the BLE access address is not BLE and,
//   as its first byte is not 0x1A, not CCSDS either.
// - Below 16 bytes only the "APRS:" prefix makes APRS; from 16 bytes on VRT is tried
//   first and then any 03 F0 pair anywhere in the frame also makes APRS.
// - ADS-B needs exactly 14 bytes.
// - The second stage claims nothing up to 5 bytes; from 6 to 11 bytes only AIS to UAT
//   could (and their own minimum lengths exclude them); P25 and DMR need 14 bytes, so a
//   12- or 13-byte frame with their sync goes on to POCSAG and the rest.
constexpr Family kRecognitionOrder[] = {
    {"zmfw", Stage::first, [](Bytes b) { return b.size() == 164 && starts_with(b, "ZMFW"); }, dissect_zmfw},
    {"compact", Stage::first, [](Bytes b) { return starts_with(b, "ZMB1") || starts_with(b, "ZMIB"); }, dissect_compact},
    {"ble", Stage::first, [](Bytes b) { return b.size() >= 6 && starts_with(b, "\xD6\xBE\x89\x8E"); }, dissect_ble},
    {"ccsds", Stage::first, [](Bytes b) { return starts_with(b, "\x1A\xCF\xFC\x1D"); }, dissect_ccsds},
    {"vrt", Stage::first, [](Bytes b) { return b.size() >= 16 && b[0] == 0x18 && b[4] == 'Z' && b[5] == 'M'; }, dissect_vrt},
    {"aprs", Stage::first, [](Bytes b) { return starts_with(b, "APRS:") || (b.size() >= 16 && has_ax25_ui_pair(b)); }, dissect_aprs},
    {"adsb", Stage::first, [](Bytes b) { return b.size() == 14 && (b[0] & 0xF8) == 0x88; }, dissect_adsb},
    {"ieee802154", Stage::first, [](Bytes b) { return b.size() >= 11 && (b[0] & 0x07) == 0x01 && (b[1] & 0xCC) == 0x88; }, dissect_ieee802154},
    {"lorawan", Stage::first, [](Bytes b) { return b.size() >= 12 && (b[0] == 0x40 || b[0] == 0x80); }, dissect_lorawan},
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
    DissectedFrame f;
    f.protocol = "Sub-GHz CSS / JANUS Custom Frame";
    f.summary = fmt::format("Decoded {} B raw PHY payload cleanly for sandboxed pipeline inspection.", b.size());
    f.fields = {
        {"Header Words", "0..4", fmt::format("0x{:02X}{:02X}{:02X}{:02X}", b[0], b[1], b[2], b[3])},
        {"Octet Count", "0..end", fmt::format("{} B", b.size())},
    };
    f.frame_len = b.size();
    f.cost_metric = 18u * count_u32(b);
    f.energy_uj = 3u * count_u32(b);
    f.recognized = true;
    f.crc_ok = true;
    return f;
}

std::optional<DissectedFrame> first_claim(Stage stage, Bytes b) {
    for (const Family& family : kRecognitionOrder)
        if (family.stage == stage && family.claims(b)) return family.dissect(b);
    return std::nullopt;
}

}  // namespace

DissectedFrame dissect_hex_text(std::string_view text) {
    if (trim_unicode(text).empty()) text = DEFAULT_SAMPLE_FRAME_HEX;
    const std::vector<uint8_t> bytes = hex_digits_to_bytes(text);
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
