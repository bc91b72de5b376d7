// The dissect command: sample selection, option order and the exact report.
#include <gtest/gtest.h>

#include "support/run_exe.hpp"

namespace {

using testsupport::run_cli;

const std::string kDefaultReport =
    "ZorvikMesa 48B ZMB1 Telemetry (48 B, crc=true, 118 uJ)\n"
    "  [0..5] Magic: ZMB1 v1\n"
    "  [5..6] Brick Cartridge: ice_fog_v2x\n"
    "  [6..9] Battery / Gate: SoC 100% · Lyapunov OK\n"
    "  [9..44] Energy Odometer: Q16 Fixed-Point Telemetry\n";

const std::string kAdsbReport =
    "ADS-B Mode-S Extended Squitter (DF17) (14 B, crc=true, 14 uJ)\n"
    "  [0..1] DF / CA: DF=17 (Extended) · CA=5\n"
    "  [1..4] ICAO Address: 0x4840D6\n"
    "  [4..11] ME Type Code: TC=4\n"
    "  [11..14] PI CRC Parity: 0x9F2B1C\n";

const std::string kInvalidReport = "Invalid (0 B, crc=false, 0 uJ)\n";

void expect_report(std::vector<std::string> args, const std::string& report) {
    args.insert(args.begin(), "dissect");
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, report);
    EXPECT_EQ(r.err, "");
}

// Each built-in sample, selected by every one of its identifiers.
TEST(DissectCommand, BuiltInSamples) {
    struct Case { std::vector<std::string> ids; std::string report; };
    const Case kCases[] = {
        {{"ble"},
         "BLE 1M Advertising PDU (26 B, crc=true, 28 uJ)\n"
         "  [0..4] Access Address: 0x8E89BED6\n"
         "  [4..6] PDU Header: Type 0x40 · Len 21\n"
         "  [6..] Payload: Corridor Tag / Pole QR Discovery\n"},
        {{"lora", "lorawan"},
         "LoRaWAN 1.0/1.1 PHY Frame (17 B, crc=true, 272 uJ)\n"
         "  [0..1] MHDR: 0x40 (Unconfirmed Data Up)\n"
         "  [1..5] DevAddr (LE): 0xD4C3B2A1\n"
         "  [5..8] FCtrl / FCnt: 0x00 (ADR=false) · FCnt=5\n"
         "  [13..17] FPort / MIC: FPort 1 · MIC 0x99887766\n"},
        {{"adsb", "df17", "ads-b"}, kAdsbReport},
        {{"aprs", "ax25"},
         "APRS / AX.25 Telemetry Frame (38 B, crc=true, 798 uJ)\n"
         "  [0..5] Protocol: AX.25 UI (0x03 0xF0)\n"
         "  [5..] Information Field: APRS:ZM-MP44>APRS,!3613.28N/12144.47W_\n"},
        {{"ccsds"},
         "CCSDS / Orbit OISL Telemetry Frame (20 B, crc=true, 19 uJ)\n"
         "  [0..4] ASM Sync Word: 0x1ACFFC1D\n"
         "  [4..] Payload Len: 16 bytes\n"},
        {{"802.15.4", "ieee802154", "zigbee", "thread"},
         "IEEE 802.15.4 / Thread MAC Frame (15 B, crc=true, 42 uJ)\n"
         "  [0..2] Frame Control: 0x8841 (Data Short-Addr)\n"
         "  [2..5] Seq / PAN ID: Seq 9 · PAN 0xDEF0\n"
         "  [5..9] Dst -> Src: 0x0001 -> 0x0002\n"
         "  [13..15] FCS: 0x1234\n"},
        {{"vrt", "vita49"},
         "VITA-49.2 (VRT) IF Data Stream (28 B, crc=true, 8 uJ)\n"
         "  [0..4] VRT Header: 0x18500007 (IF+SID+UTC)\n"
         "  [4..8] Stream ID: 0x5A4D0915\n"
         "  [8..12] UTC Timestamp: 1765000000 s\n"
         "  [12..28] I/Q Sample Words: 4 complex ci16 pairs\n"},
        {{"zmfw", "no-such-protocol", ""}, kDefaultReport},
    };
    for (const auto& c : kCases) {
        for (const auto& id : c.ids) {
            SCOPED_TRACE(id);
            expect_report({"--protocol", id}, c.report);
        }
    }
}

TEST(DissectCommand, OptionsAndFallbacks) {
    struct Case { std::vector<std::string> args; std::string report; };
    const Case kCases[] = {
        {{}, kDefaultReport},
        // Identifiers are trimmed and lower-cased.
        {{"--protocol", "ADS-B"}, kAdsbReport},
        {{"--protocol", " ads-b "}, kAdsbReport},
        {{"--protocol", "\tDF17\n"}, kAdsbReport},
        // A value option as the last argument has no value: nothing changes.
        {{"--protocol"}, kDefaultReport},
        {{"--protocol", "adsb", "--hex"}, kAdsbReport},
        // Both options write the one frame text: the last wins.
        {{"--hex", "0102", "--protocol", "adsb"}, kAdsbReport},
        {{"--protocol", "adsb", "--hex", "010203040506"},
         "Sub-GHz CSS / JANUS Custom Frame (6 B, crc=true, 18 uJ)\n"
         "  [0..4] Header Words: 0x01020304\n"
         "  [0..end] Octet Count: 6 B\n"},
        {{"--protocol", "adsb", "--protocol", "nothing"}, kDefaultReport},
        // Hex text: empty is the default frame, too few digits is "Invalid".
        {{"--hex", ""}, kDefaultReport},
        {{"--hex", "   "}, kDefaultReport},
        {{"--hex", "zz"}, kInvalidReport},
        {{"--hex", "0102"}, "Invalid (2 B, crc=false, 0 uJ)\n"},
        {{"--hex", "8D 48 40 D6 20 2C A3 71 C3 2C E0 9F 2B 1C"}, kAdsbReport},
        {{"--hex", "8d:48:40:d6:20:2c:a3:71:c3:2c:e0:9f:2b:1c:f"}, kAdsbReport},
        // Other arguments are ignored, also option-like ones.
        {{"--verbose", "--hex=8d", "x"}, kDefaultReport},
        // A value is taken whatever it looks like.
        {{"--hex", "--protocol", "adsb"}, kInvalidReport},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        expect_report(c.args, c.report);
    }
}

}  // namespace
