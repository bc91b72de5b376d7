// The built-in sample frames, one per protocol, with the identifiers that select them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace rf::dissect {

struct ProtocolSample {
    std::array<std::string_view, 4> ids;  // aliases; unused slots are empty
    std::string_view hex;                 // lower-case hex text of the frame
};

// Every other identifier (including "zmfw") selects DEFAULT_SAMPLE_FRAME_HEX.
constexpr ProtocolSample DISSECT_PROTOCOL_IDS[] = {
    // "!AIVDM,1,1,,A,15M67FC000G?ufbE`FepT@3n00Sa,0*5C" (its checksum does not match)
    {{"ais"}, "21414956444d2c312c312c2c412c31354d36374643303030473f75666245604665705440336e303053612c302a3543"},
    {{"uat", "uat978"}, "ea78a4b21912014c882290fc11004a38011c9e24"},
    {{"p25"}, "5575f5ff77ff29300065010203040506"},
    {{"dmr"}, "755fd7df75f7310004d20001a4b2"},
    // "ZCZC-WXR-TOR-006053+0030-3390415-KMTR/NWS-"
    {{"eas", "same", "eas_same"},
     "5a435a432d5758522d544f522d3030363035332b303033302d333339303431352d4b4d54522f4e57532d"},
    {{"rds", "rbds"}, "5244533a5a3f00a800005a4d"},
    // local name "ZorvikTag"
    {{"ble"}, "d6be898e4015aabbccddeeff0201060b095a6f7276696b546167"},
    // locator "CM87"
    {{"wspr", "janus", "wspr_janus"}, "4a4e5331110200434d3837ee9a"},
    {{"lora", "lorawan"}, "40a1b2c3d400050001cafe123499887766"},
    {{"adsb", "df17", "ads-b"}, "8d4840d6202ca371c32ce09f2b1c"},
    // "APRS:ZM-MP44>APRS,!3613.28N/12144.47W_"
    {{"aprs", "ax25"}, "415052533a5a4d2d4d5034343e415052532c21333631332e32384e2f31323134342e3437575f"},
    // registration "N415ZM", text "WINDS 280/14KT"
    {{"acars"}, "01322e4e3431355a4d15534130024d3031412057494e4453203238302f31344b5403"},
    {{"wmbus", "wm-bus"}, "0f4493157856341203077a01002025c0"},
    {{"ccsds"}, "1acffc1d00407f01a2b3c4d5e6f708192a3b4c5d"},
    {{"pocsag"}, "7cd215d812345600a1b2c3d4"},
    // serial "ZM-UAS-00412"
    {{"remoteid", "remote_id"}, "f0195a4d2d5541532d303034313201b830007d001020304050"},
    {{"802.15.4", "ieee802154", "zigbee", "thread"}, "418809f0de02000100aabbccdd1234"},
    // header 0x18500007, stream "ZM" 09 15, timestamp 0x6933C340, then eight big-endian
    // ci16 samples 720, 720, -710, 705, -715, -702, 722, -710
    {{"vrt", "vita49"}, "185000075a4d09156933c34002d002d0fd3a02c1fd35fd4202d2fd3a"},
};

// The sample of an identifier matched exactly (callers trim and lower-case it first).
constexpr std::optional<std::string_view> find_sample_frame_hex(std::string_view id) {
    if (id.empty()) return std::nullopt;
    for (const ProtocolSample& sample : DISSECT_PROTOCOL_IDS)
        for (std::string_view alias : sample.ids)
            if (alias == id) return sample.hex;
    return std::nullopt;
}

}  // namespace rf::dissect
