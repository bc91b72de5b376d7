// The second-stage families reached through the entry: the recognition boundaries that
// decide whether a frame reaches a family, and the built-in samples from hex text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/crc.hpp"
#include "base/hex.hpp"
#include "frames.hpp"
#include "rf/dissect/dissect.hpp"

namespace {
namespace second_stage_entry_test {

using rf::dissect::DissectedFrame;

// The name given to a frame that no family claims. The table below also uses it as a flag: a row
// expecting it expects the second stage to return nothing.
constexpr std::string_view kGeneric = "Sub-GHz CSS / JANUS Custom Frame";

// Lets rows for text protocols be written as readable text while the table holds hex throughout.
std::string hex_of_text(std::string_view text) { return base::hex_encode_lower(base::as_bytes(text)); }

// The hex is an owned string because many rows build it from temporaries, by hex_of_text or by
// concatenation, and a view would dangle. The protocol can be a view, as it points at literals or
// at kGeneric.
struct EntryCase {
    std::string hex;
    std::string_view protocol;
};

// Most rows come in pairs just either side of a limit, so shifting a length or magic check by one
// fails at least one of them. Removing the last character of the 20-character AIS text, for
// example, must send it to the generic result. When a limit changes, both rows of the pair need to
// move.
TEST(SecondStageEntry, RecognitionBoundaries) {
    // Eight bytes that follow the four-byte magic to reach exactly 12. Taking substr(2) drops two
    // hex digits, hence one byte, and gives the 11-byte frame that must be refused.
    const std::string rds_pad = "5a3f00a800005a4d";
    const EntryCase kCases[] = {
        // AIS and EAS need 20 bytes.
        {hex_of_text("!AIVDM,1,1,,A,15M67F"), "ITU-R M.1371 Maritime AIS (!AIVDM)"},
        {hex_of_text("!AIVDO,1,1,,A,15M67F"), "ITU-R M.1371 Maritime AIS (!AIVDM)"},
        {hex_of_text("!AIVDM,1,1,,A,15M67"), kGeneric},
        {hex_of_text("!AIVDX,1,1,,A,15M67F"), kGeneric},
        {hex_of_text("ZCZC-WXR-TOR-006053+"), "NOAA Weather Radio SAME / EAS Alert"},
        {hex_of_text("ZCZC-WXR-TOR-006053"), kGeneric},
        // ACARS needs 16 bytes, a leading SOH and an STX anywhere.
        {"01322e4e3431355a4d15534130024141", "ARINC 618 VHF ACARS Aviation Datalink"},
        {"01322e4e3431355a4d155341304141"
         "02",
         "ARINC 618 VHF ACARS Aviation Datalink"},
        {"01322e4e3431355a4d155341300241", kGeneric},    // 15 bytes
        {"01322e4e3431355a4d15534130414141", kGeneric},  // no STX
        // UAT needs 18 bytes.
        {"ea78a4b21912014c882290fc11004a38011c", "FAA 978 MHz UAT ADS-B Uplink/Report"},
        {"ea78a4b21912014c882290fc11004a3801", kGeneric},
        // P25 and DMR need 14 bytes; 12 or 13 go on to the later tests.
        {"5575f5ff77ff293000650102", kGeneric},
        {"5575f5ff77ff29300065010203", kGeneric},
        {"5575f5ff77ff2930006501020304", "APCO P25 Phase 1 Trunked Frame"},
        {"755fd7df75f7310004d20001a4", kGeneric},
        {"755fd7df75f7310004d20001a4b2", "ETSI TS 102 361 DMR Tier II Frame"},
        // POCSAG from 12 bytes.
        {"7cd215d812345600a1b2c3", kGeneric},
        {"7cd215d812345600a1b2c3d4", "ITU-R M.584 POCSAG Paging Batch"},
        // wM-Bus: the length byte must be n - 1 exactly.
        {"0f4493157856341203077a01002025c0", "EN 13757-4 Wireless M-Bus (wM-Bus)"},
        {"0f4493157856341203077a01002025c000", kGeneric},
        {"0f4493157856341203077a01002025", kGeneric},
        {"0b449315785634120307ff", kGeneric},  // 11 bytes: too short
        {"0b449315785634120307ff00", "EN 13757-4 Wireless M-Bus (wM-Bus)"},
        // Remote ID: 25 bytes, message type 0x19 or 0x0D.
        {"f0195a4d2d5541532d303034313201b830007d0010203040", kGeneric},
        {"f0195a4d2d5541532d303034313201b830007d001020304050", "ASTM F3411 Open Drone Remote ID"},
        {"f00d5a4d2d5541532d303034313201b830007d001020304050", "ASTM F3411 Open Drone Remote ID"},
        {"f01a5a4d2d5541532d303034313201b830007d001020304050", kGeneric},
        // RDS and JANUS magics from 12 bytes.
        {"5244533a" + rds_pad, "IEC 62106 FM RDS / RBDS 104-bit Group"},
        {"5244533a" + rds_pad.substr(2), kGeneric},
        {"4a4e5331110200434d3837ee", "ANEP-87 JANUS Subsea / Weak-Signal Telemetry"},
        {"4a4e5331110200434d3837", kGeneric},
        // Short frames carrying a later family's magic stay generic.
        {hex_of_text("JNS1ab"), kGeneric},
        {hex_of_text("RDS:a"), kGeneric},
    };
    // Each frame is tried through the entry and then on the second stage alone, so a failure shows
    // whether the family or the path to it is at fault.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.hex);
        const auto bytes = dissect_test::bytes_of(c.hex);
        const DissectedFrame got = rf::dissect::dissect_frame(bytes);
        EXPECT_EQ(got.protocol, c.protocol);
        EXPECT_EQ(got.frame_len, bytes.size());
        // The second stage must claim a frame exactly when the row names a family. This ties the
        // table to second-stage families: a row for a first-stage protocol would demand that the
        // second stage claim it as well.
        EXPECT_EQ(rf::dissect::dissect_frame_more(bytes).has_value(), c.protocol != kGeneric);
    }
}

// What the dissect command prints for each built-in sample of these families.
std::string report(const DissectedFrame& f) {
    // The text leaves out summary, cost_metric and recognized, so a change to those does not show
    // in it. The test below checks the last two by themselves.
    std::string out = f.protocol + " (" + std::to_string(f.frame_len) + " B, crc=" + (f.crc_ok ? "true" : "false") +
                      ", " + std::to_string(f.energy_uj) + " uJ)\n";
    // Fields are printed in stored order, so reordering them changes the report just as a changed
    // value does.
    for (const auto& field : f.fields) out += "  [" + field.range + "] " + field.name + ": " + field.value + "\n";
    return out;
}

// Compares rendered text instead of whole structures, which keeps the rows close to what a user
// reads. The cost stands in its own column because the report does not print it.
TEST(SecondStageEntry, BuiltInSamplesFromHexText) {
    struct Case {
        std::string_view hex;
        std::string_view report;
        uint32_t cost_metric;
    };
    // Some values are worked out from the bytes. The AIS text carries checksum 5C, but its
    // characters between '!' and '*' XOR to 0x5F, hence crc=false and CHECK. The POCSAG word
    // 0x12345600 shifted right by 13 is 37282, and the two bits below that give function 2. The
    // UAT altitude is 0x4A38 = 19000 steps of 25 ft. The JANUS byte 0xEE is signed, so -18. The
    // wM-Bus maker 0x1593 holds three five-bit letters, 5, 12 and 19, which spell ELS.
    const Case kCases[] = {
        {"21414956444d2c312c312c2c412c31354d36374643303030473f75666245604665705440336e303053612c302a3543",
         "ITU-R M.1371 Maritime AIS (!AIVDM) (47 B, crc=false, 20 uJ)\n"
         "  [payload bit 0..6] Message Type: Type 1 (Position Report)\n"
         "  [payload bit 8..38] MMSI Vessel ID: 366053209\n"
         "  [payload bit 50..60] Speed Over Ground: 0.0 knots (Nav=3)\n"
         "  [tail] NMEA XOR Checksum: 0x5F (CHECK)\n",
         26667},
        {"ea78a4b21912014c882290fc11004a38011c9e24",
         "FAA 978 MHz UAT ADS-B Uplink/Report (20 B, crc=true, 28 uJ)\n"
         "  [0..2] UAT Sync / Header: 0xEA78\n"
         "  [2..5] 24-bit ICAO: 0xA4B219\n"
         "  [14..16] Barometric Altitude: 475000 ft\n",
         403},
        {"5575f5ff77ff29300065010203040506",
         "APCO P25 Phase 1 Trunked Frame (16 B, crc=true, 74 uJ)\n"
         "  [0..6] 48-bit Frame Sync: 0x5575F5FF77FF\n"
         "  [6..8] NAC / DUID: NAC=0x293 · HDU (Header Data)\n"
         "  [8..10] Talkgroup ID: 101 (Public-Safety Interop)\n",
         13328},
        {"755fd7df75f7310004d20001a4b2",
         "ETSI TS 102 361 DMR Tier II Frame (14 B, crc=true, 68 uJ)\n"
         "  [0..6] DMR Sync Pattern: 0x755FD7DF75F7\n"
         "  [6..7] Color Code / Slot: CC=3 · TS1\n"
         "  [8..14] Source -> Target ID: 107698 -> 315904\n",
         30000},
        {"5a435a432d5758522d544f522d3030363035332b303033302d333339303431352d4b4d54522f4e57532d",
         "NOAA Weather Radio SAME / EAS Alert (42 B, crc=true, 95 uJ)\n"
         "  [5..12] Originator / Event: WXR -> TOR\n"
         "  [13..24] FIPS & Purge: 006053+0030\n"
         "  [33..end] Issuing Station: KMTR/NWS\n",
         64000},
        {"5244533a5a3f00a800005a4d",
         "IEC 62106 FM RDS / RBDS 104-bit Group (12 B, crc=true, 12 uJ)\n"
         "  [4..6] PI / Callsign: 0x5A3F (WCDB)\n"
         "  [6..8] Group / PTY: 0A · PTY 5\n"
         "  [10..12] PS Name Segment: ZM\n",
         87600},
        {"4a4e5331110200434d3837ee9a",
         "ANEP-87 JANUS Subsea / Weak-Signal Telemetry (13 B, crc=true, 480 uJ)\n"
         "  [4..6] Class / App Type: Class=17 · App=2\n"
         "  [6..11] Mobility / Maidenhead: Mobile=false · Grid CM87\n"
         "  [11..12] Measured SNR: -18 dB\n",
         320000},
        {"01322e4e3431355a4d15534130024d3031412057494e4453203238302f31344b5403",
         "ARINC 618 VHF ACARS Aviation Datalink (34 B, crc=true, 420 uJ)\n"
         "  [2..9] Aircraft Reg: .N415ZM\n"
         "  [9..13] Label / Block / ACK: SA · Blk 0 · 0x15\n"
         "  [14..33] Message Text: M01A WINDS 280/14KT\n",
         113322},
        {"0f4493157856341203077a01002025c0",
         "EN 13757-4 Wireless M-Bus (wM-Bus) (16 B, crc=true, 52 uJ)\n"
         "  [0..2] L / C Field: L=15 B · C=0x44 (SND-NR)\n"
         "  [2..8] Manufacturer / ID: ELS · 0x12345678\n"
         "  [8..10] Medium / Version: Water (v3)\n",
         3904},
        {"7cd215d812345600a1b2c3d4",
         "ITU-R M.584 POCSAG Paging Batch (12 B, crc=true, 44 uJ)\n"
         "  [0..4] 32-bit Sync Codeword: 0x7CD215D8\n"
         "  [4..8] Address RIC / Func: RIC 37282 · Func 2\n"
         "  [8..12] Message Word: 0xA1B2C3D4\n",
         80004},
        {"f0195a4d2d5541532d303034313201b830007d001020304050",
         "ASTM F3411 Open Drone Remote ID (25 B, crc=true, 19 uJ)\n"
         "  [2..14] UAS Serial / Session: ZM-UAS-00412\n"
         "  [15..17] Track / Groundspeed: 184 deg · 12.0 m/s\n"
         "  [18..20] Geodetic Altitude: 125 m\n",
         340},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.hex);
        // Goes in through the hex text entry, so the conversion to bytes is tested together with
        // the dissection.
        const DissectedFrame got = rf::dissect::dissect_hex_text(c.hex);
        EXPECT_EQ(report(got), c.report);
        EXPECT_EQ(got.cost_metric, c.cost_metric);
        EXPECT_TRUE(got.recognized);
        // Upper case and separators read the same frame.
        std::string spaced;
        // Puts a space before every even position but the first, so separators fall between bytes
        // and never split a digit pair: "ea78" becomes "EA 78".
        for (size_t i = 0; i < c.hex.size(); ++i) {
            if (i > 0 && i % 2 == 0) spaced += ' ';
            // The cast to unsigned char is required because toupper is undefined for negative
            // values other than EOF, which a plain char may hold.
            spaced += static_cast<char>(std::toupper(static_cast<unsigned char>(c.hex[i])));
        }
        EXPECT_EQ(report(rf::dissect::dissect_hex_text(spaced)), c.report);
    }
}

}  // namespace second_stage_entry_test
}  // namespace
