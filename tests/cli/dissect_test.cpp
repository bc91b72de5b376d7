// The dissect command: sample selection, option order and the exact report.
#include <gtest/gtest.h>

#include "support/run_exe.hpp"

namespace {
namespace dissect_test {

using testsupport::run_cli;

// Expected for the fallback frame, used when nothing valid was selected: no arguments, an unknown
// identifier or blank hex text. Ranges are half-open, so [5..6] is the single byte 5, and the
// lines need not cover the frame: here they stop at 44 of 48 bytes.
const std::string kDissectDefaultReport =
    "ZorvikMesa 48B ZMB1 Telemetry (48 B, crc=true, 118 uJ)\n"
    "  [0..5] Magic: ZMB1 v1\n"
    "  [5..6] Brick Cartridge: ice_fog_v2x\n"
    "  [6..9] Battery / Gate: SoC 100% · Lyapunov OK\n"
    "  [9..44] Energy Odometer: Q16 Fixed-Point Telemetry\n";

// Shared by the built-in sample and the same frame typed as hex, so both routes must give one
// text. The values follow from the leading bytes 8D 48 40 D6 20: 0x8D is binary 10001 101, giving
// DF 17 and CA 5, the next three bytes are the address, and 0x20 shifted right by 3 gives TC 4.
const std::string kAdsbReport =
    "ADS-B Mode-S Extended Squitter (DF17) (14 B, crc=true, 14 uJ)\n"
    "  [0..1] DF / CA: DF=17 (Extended) · CA=5\n"
    "  [1..4] ICAO Address: 0x4840D6\n"
    "  [4..11] ME Type Code: TC=4\n"
    "  [11..14] PI CRC Parity: 0x9F2B1C\n";

// Expected when the hex text yields no whole byte. The count follows the input, so this does not
// fit other invalid frames: 0102 must report 2 B and has its own string.
const std::string kInvalidReport = "Invalid (0 B, crc=false, 0 uJ)\n";

// Callers pass only what follows the subcommand; args is taken by value because the name is put in
// front of the copy, which leaves the table row intact. Status 0 and an empty error stream hold
// for Invalid reports too: an undecodable frame is a result here, not a failed command.
void expect_report(std::vector<std::string> args, const std::string& report) {
    args.insert(args.begin(), "dissect");
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, report);
    EXPECT_EQ(r.err, "");
}

// Each built-in sample, selected by every one of its identifiers.
TEST(DissectCommand, BuiltInSamples) {
    // A row holds the identifiers that must share one report, so a new alias goes into ids and
    // needs no row of its own.
    struct Case {
        std::vector<std::string> ids;
        std::string report;
    };
    // Sizes can be checked against the fields. The VRT header 0x18500007 ends in a size of 7
    // words, 7 x 4 = 28 bytes; less the 12 bytes before the samples that leaves 16, or 4 pairs of
    // two 16-bit values. Ranges may skip bytes, as LoRaWAN does from 8 to 13, and the AIS ones
    // count payload bits. In the last row an unknown identifier must give the same report as zmfw.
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
        // The sample's checksum does not match its sentence: crc=false.
        {{"ais"},
         "ITU-R M.1371 Maritime AIS (!AIVDM) (47 B, crc=false, 20 uJ)\n"
         "  [payload bit 0..6] Message Type: Type 1 (Position Report)\n"
         "  [payload bit 8..38] MMSI Vessel ID: 366053209\n"
         "  [payload bit 50..60] Speed Over Ground: 0.0 knots (Nav=3)\n"
         "  [tail] NMEA XOR Checksum: 0x5F (CHECK)\n"},
        {{"uat", "uat978"},
         "FAA 978 MHz UAT ADS-B Uplink/Report (20 B, crc=true, 28 uJ)\n"
         "  [0..2] UAT Sync / Header: 0xEA78\n"
         "  [2..5] 24-bit ICAO: 0xA4B219\n"
         "  [14..16] Barometric Altitude: 475000 ft\n"},
        {{"p25"},
         "APCO P25 Phase 1 Trunked Frame (16 B, crc=true, 74 uJ)\n"
         "  [0..6] 48-bit Frame Sync: 0x5575F5FF77FF\n"
         "  [6..8] NAC / DUID: NAC=0x293 · HDU (Header Data)\n"
         "  [8..10] Talkgroup ID: 101 (Public-Safety Interop)\n"},
        {{"dmr"},
         "ETSI TS 102 361 DMR Tier II Frame (14 B, crc=true, 68 uJ)\n"
         "  [0..6] DMR Sync Pattern: 0x755FD7DF75F7\n"
         "  [6..7] Color Code / Slot: CC=3 · TS1\n"
         "  [8..14] Source -> Target ID: 107698 -> 315904\n"},
        {{"eas", "same", "eas_same"},
         "NOAA Weather Radio SAME / EAS Alert (42 B, crc=true, 95 uJ)\n"
         "  [5..12] Originator / Event: WXR -> TOR\n"
         "  [13..24] FIPS & Purge: 006053+0030\n"
         "  [33..end] Issuing Station: KMTR/NWS\n"},
        {{"rds", "rbds"},
         "IEC 62106 FM RDS / RBDS 104-bit Group (12 B, crc=true, 12 uJ)\n"
         "  [4..6] PI / Callsign: 0x5A3F (WCDB)\n"
         "  [6..8] Group / PTY: 0A · PTY 5\n"
         "  [10..12] PS Name Segment: ZM\n"},
        {{"wspr", "janus", "wspr_janus"},
         "ANEP-87 JANUS Subsea / Weak-Signal Telemetry (13 B, crc=true, 480 uJ)\n"
         "  [4..6] Class / App Type: Class=17 · App=2\n"
         "  [6..11] Mobility / Maidenhead: Mobile=false · Grid CM87\n"
         "  [11..12] Measured SNR: -18 dB\n"},
        // The registration field is bytes 2..8, its leading '.' included.
        {{"acars"},
         "ARINC 618 VHF ACARS Aviation Datalink (34 B, crc=true, 420 uJ)\n"
         "  [2..9] Aircraft Reg: .N415ZM\n"
         "  [9..13] Label / Block / ACK: SA · Blk 0 · 0x15\n"
         "  [14..33] Message Text: M01A WINDS 280/14KT\n"},
        {{"wmbus", "wm-bus"},
         "EN 13757-4 Wireless M-Bus (wM-Bus) (16 B, crc=true, 52 uJ)\n"
         "  [0..2] L / C Field: L=15 B · C=0x44 (SND-NR)\n"
         "  [2..8] Manufacturer / ID: ELS · 0x12345678\n"
         "  [8..10] Medium / Version: Water (v3)\n"},
        {{"pocsag"},
         "ITU-R M.584 POCSAG Paging Batch (12 B, crc=true, 44 uJ)\n"
         "  [0..4] 32-bit Sync Codeword: 0x7CD215D8\n"
         "  [4..8] Address RIC / Func: RIC 37282 · Func 2\n"
         "  [8..12] Message Word: 0xA1B2C3D4\n"},
        {{"remoteid", "remote_id"},
         "ASTM F3411 Open Drone Remote ID (25 B, crc=true, 19 uJ)\n"
         "  [2..14] UAS Serial / Session: ZM-UAS-00412\n"
         "  [15..17] Track / Groundspeed: 184 deg · 12.0 m/s\n"
         "  [18..20] Geodetic Altitude: 125 m\n"},
        {{"zmfw", "no-such-protocol", ""}, kDissectDefaultReport},
    };
    for (const auto& c : kCases) {
        for (const auto& id : c.ids) {
            // Failures are reported at the lines inside expect_report, the same for each row, so
            // this trace is what names the identifier at fault.
            SCOPED_TRACE(id);
            expect_report({"--protocol", id}, c.report);
        }
    }
}

TEST(DissectCommand, OptionsAndFallbacks) {
    struct Case {
        std::vector<std::string> args;
        std::string report;
    };
    // A later value replaces an earlier one even when it is unknown: adsb followed by nothing ends
    // at the default frame. In the colon-separated row 29 digits make 14 bytes and the odd last
    // digit is dropped. In the last row --hex takes --protocol as its value, whose only hex digit
    // is c, so no byte results, and adsb is left as a stray argument.
    const Case kCases[] = {
        {{}, kDissectDefaultReport},
        // Identifiers are trimmed and lower-cased.
        {{"--protocol", "ADS-B"}, kAdsbReport},
        {{"--protocol", " ads-b "}, kAdsbReport},
        {{"--protocol", "\tDF17\n"}, kAdsbReport},
        // A value option as the last argument has no value: nothing changes.
        {{"--protocol"}, kDissectDefaultReport},
        {{"--protocol", "adsb", "--hex"}, kAdsbReport},
        // Both options write the one frame text: the last wins.
        {{"--hex", "0102", "--protocol", "adsb"}, kAdsbReport},
        {{"--protocol", "adsb", "--hex", "010203040506"},
         "Sub-GHz CSS / JANUS Custom Frame (6 B, crc=true, 18 uJ)\n"
         "  [0..4] Header Words: 0x01020304\n"
         "  [0..end] Octet Count: 6 B\n"},
        {{"--protocol", "adsb", "--protocol", "nothing"}, kDissectDefaultReport},
        // Hex text: empty is the default frame, too few digits is "Invalid".
        {{"--hex", ""}, kDissectDefaultReport},
        {{"--hex", "   "}, kDissectDefaultReport},
        {{"--hex", "zz"}, kInvalidReport},
        {{"--hex", "0102"}, "Invalid (2 B, crc=false, 0 uJ)\n"},
        {{"--hex", "8D 48 40 D6 20 2C A3 71 C3 2C E0 9F 2B 1C"}, kAdsbReport},
        {{"--hex", "8d:48:40:d6:20:2c:a3:71:c3:2c:e0:9f:2b:1c:f"}, kAdsbReport},
        // Other arguments are ignored, also option-like ones.
        {{"--verbose", "--hex=8d", "x"}, kDissectDefaultReport},
        // A value is taken whatever it looks like.
        {{"--hex", "--protocol", "adsb"}, kInvalidReport},
    };
    for (const auto& c : kCases) {
        // PrintToString quotes the strings and escapes tabs and newlines, so rows that differ only
        // in white space can be told apart.
        SCOPED_TRACE(testing::PrintToString(c.args));
        expect_report(c.args, c.report);
    }
}

}  // namespace dissect_test
}  // namespace
