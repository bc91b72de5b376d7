// Second-stage frame families, called directly: the built-in samples, the values that
// switch a branch, text that is not UTF-8, and every short length.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frames.hpp"
#include "rf/dissect/families.hpp"

namespace {
namespace second_stage_test {

using rf::dissect::Bytes;
using rf::dissect::DissectedFrame;
using rf::dissect::FrameField;
using Family = DissectedFrame (*)(Bytes);
using dissect_test::bytes_of;
using dissect_test::text_then;

// Copies the bytes into a heap block of exactly n bytes, so that the sanitizer build
// catches any read past the end of the frame.
DissectedFrame dissect_exact(Family family, const std::vector<uint8_t>& bytes, size_t n) {
    auto block = std::make_unique<uint8_t[]>(n);
    if (n > 0) std::memcpy(block.get(), bytes.data(), n);
    return family(Bytes{block.get(), n});
}

std::string describe(const std::vector<FrameField>& fields) {
    std::string out;
    for (const auto& f : fields) out += "[" + f.range + "] " + f.name + ": " + f.value + "\n";
    return out;
}

void expect_frame(const DissectedFrame& got, const DissectedFrame& want) {
    EXPECT_EQ(got.protocol, want.protocol);
    EXPECT_EQ(got.summary, want.summary);
    EXPECT_EQ(describe(got.fields), describe(want.fields));
    EXPECT_EQ(got.frame_len, want.frame_len);
    EXPECT_EQ(got.cost_metric, want.cost_metric);
    EXPECT_EQ(got.energy_uj, want.energy_uj);
    EXPECT_EQ(got.recognized, want.recognized);
    EXPECT_EQ(got.crc_ok, want.crc_ok);
}

const std::string kAis = "ITU-R M.1371 Maritime AIS (!AIVDM)";
const std::string kEas = "NOAA Weather Radio SAME / EAS Alert";
const std::string kAcars = "ARINC 618 VHF ACARS Aviation Datalink";

// The dissect command's built-in samples of these families, dissected in full.
struct SampleCase {
    Family family;
    std::string_view hex;
    DissectedFrame want;
};

const SampleCase kSamples[] = {
    {rf::dissect::dissect_ais,
     "21414956444d2c312c312c2c412c31354d36374643303030473f75666245604665705440336e303053612c302a3543",
     {kAis,
      "AIS Msg #1 · MMSI 366053209 · SOG 0.0 kt · NavStatus 3",
      {{"Message Type", "payload bit 0..6", "Type 1 (Position Report)"},
       {"MMSI Vessel ID", "payload bit 8..38", "366053209"},
       {"Speed Over Ground", "payload bit 50..60", "0.0 knots (Nav=3)"},
       // The sample carries channel A with the checksum of the channel-B sentence.
       {"NMEA XOR Checksum", "tail", "0x5F (CHECK)"}},
      47,
      26667,
      20,
      true,
      false}},
    {rf::dissect::dissect_eas_same,
     "5a435a432d5758522d544f522d3030363035332b303033302d333339303431352d4b4d54522f4e57532d",
     {kEas,
      "SAME WXR/TOR · Area/Valid 006053+0030 · Sender KMTR/NWS",
      {{"Originator / Event", "5..12", "WXR -> TOR"},
       {"FIPS & Purge", "13..24", "006053+0030"},
       {"Issuing Station", "33..end", "KMTR/NWS"}},
      42,
      64000,
      95,
      true,
      true}},
    {rf::dissect::dissect_acars,
     "01322e4e3431355a4d15534130024d3031412057494e4453203238302f31344b5403",
     {kAcars,
      "ACARS Mode 2 · Reg .N415ZM · Label SA · Msg \"M01A WINDS 280/14KT\"",
      {{"Aircraft Reg", "2..9", ".N415ZM"},  // only white space is trimmed
       {"Label / Block / ACK", "9..13", "SA · Blk 0 · 0x15"},
       {"Message Text", "14..33", "M01A WINDS 280/14KT"}},
      34,
      113322,
      420,
      true,
      true}},
    {rf::dissect::dissect_uat,
     "ea78a4b21912014c882290fc11004a38011c9e24",
     {"FAA 978 MHz UAT ADS-B Uplink/Report",
      "978 MHz UAT · ICAO 0xA4B219 · Pressure Alt 475000 ft",
      {{"UAT Sync / Header", "0..2", "0xEA78"},
       {"24-bit ICAO", "2..5", "0xA4B219"},
       {"Barometric Altitude", "14..16", "475000 ft"}},
      20,
      403,
      28,
      true,
      true}},
    {rf::dissect::dissect_p25,
     "5575f5ff77ff29300065010203040506",
     {"APCO P25 Phase 1 Trunked Frame",
      "P25 NAC 0x293 · HDU (Header Data) · TGID 101",
      {{"48-bit Frame Sync", "0..6", "0x5575F5FF77FF"},
       {"NAC / DUID", "6..8", "NAC=0x293 · HDU (Header Data)"},
       {"Talkgroup ID", "8..10", "101 (Public-Safety Interop)"}},
      16,
      13328,
      74,
      true,
      true}},
    {rf::dissect::dissect_dmr,
     "755fd7df75f7310004d20001a4b2",
     {"ETSI TS 102 361 DMR Tier II Frame",
      "DMR CC=3 · Slot=1 · Src 107698 -> Dst 315904",
      {{"DMR Sync Pattern", "0..6", "0x755FD7DF75F7"},
       {"Color Code / Slot", "6..7", "CC=3 · TS1"},
       {"Source -> Target ID", "8..14", "107698 -> 315904"}},
      14,
      30000,
      68,
      true,
      true}},
    {rf::dissect::dissect_pocsag,
     "7cd215d812345600a1b2c3d4",
     {"ITU-R M.584 POCSAG Paging Batch",
      "POCSAG Batch · RIC Capcode 37282 · Function #2",
      {{"32-bit Sync Codeword", "0..4", "0x7CD215D8"},
       {"Address RIC / Func", "4..8", "RIC 37282 · Func 2"},
       {"Message Word", "8..12", "0xA1B2C3D4"}},
      12,
      80004,
      44,
      true,
      true}},
    {rf::dissect::dissect_wmbus,
     "0f4493157856341203077a01002025c0",
     {"EN 13757-4 Wireless M-Bus (wM-Bus)",
      "wM-Bus SND-NR · Mfg ELS · Serial 12345678 · Water v3",
      {{"L / C Field", "0..2", "L=15 B · C=0x44 (SND-NR)"},
       {"Manufacturer / ID", "2..8", "ELS · 0x12345678"},
       {"Medium / Version", "8..10", "Water (v3)"}},
      16,
      3904,
      52,
      true,
      true}},
    {rf::dissect::dissect_remote_id,
     "f0195a4d2d5541532d303034313201b830007d001020304050",
     {"ASTM F3411 Open Drone Remote ID",
      "Remote ID · UAS ZM-UAS-00412 · Hdg 184 deg · Spd 12.0 m/s · Alt 125 m",
      {{"UAS Serial / Session", "2..14", "ZM-UAS-00412"},
       {"Track / Groundspeed", "15..17", "184 deg · 12.0 m/s"},
       {"Geodetic Altitude", "18..20", "125 m"}},
      25,
      340,
      19,
      true,
      true}},
    {rf::dissect::dissect_rds,
     "5244533a5a3f00a800005a4d",
     {"IEC 62106 FM RDS / RBDS 104-bit Group",
      "RDS Group 0A · Call WCDB (0x5A3F) · PTY 5 · PS \"ZM\"",
      {{"PI / Callsign", "4..6", "0x5A3F (WCDB)"},
       {"Group / PTY", "6..8", "0A · PTY 5"},
       {"PS Name Segment", "10..12", "ZM"}},
      12,
      87600,
      12,
      true,
      true}},
    {rf::dissect::dissect_janus,
     "4a4e5331110200434d3837ee9a",
     {"ANEP-87 JANUS Subsea / Weak-Signal Telemetry",
      "JANUS Class 17 · App 2 · Mobility=false · Grid CM87 · -18 dB",
      {{"Class / App Type", "4..6", "Class=17 · App=2"},
       {"Mobility / Maidenhead", "6..11", "Mobile=false · Grid CM87"},
       {"Measured SNR", "11..12", "-18 dB"}},
      13,
      320000,
      480,
      true,
      true}},
};

TEST(SecondStage, BuiltInSamples) {
    for (const auto& c : kSamples) {
        SCOPED_TRACE(c.hex);
        expect_frame(c.family(bytes_of(c.hex)), c.want);
    }
}

// Every length from 0 to well past each family's minimum, from two fillers: the family
// reads only inside the frame and still returns a full record.
TEST(SecondStage, EveryShortLengthStaysInsideTheFrame) {
    for (const auto& c : kSamples) {
        SCOPED_TRACE(c.hex);
        std::vector<uint8_t> sample = bytes_of(c.hex);
        const size_t fields = c.want.fields.size();
        for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
            std::vector<uint8_t> bytes = sample;
            bytes.resize(sample.size() + 8, fill);
            for (size_t n = 0; n <= bytes.size(); ++n) {
                SCOPED_TRACE(n);
                const DissectedFrame got = dissect_exact(c.family, bytes, n);
                EXPECT_EQ(got.frame_len, n);
                EXPECT_EQ(got.protocol, c.want.protocol);
                EXPECT_EQ(got.fields.size(), fields);
                EXPECT_TRUE(got.recognized);
            }
            std::vector<uint8_t> filled(sample.size() + 8, fill);
            const DissectedFrame got = dissect_exact(c.family, filled, filled.size());
            EXPECT_EQ(got.fields.size(), fields);
        }
    }
}

// Arbitrary bytes of arbitrary short lengths (a fixed linear congruential sequence),
// text families included: every family returns a record of its own length.
TEST(SecondStage, ArbitraryBytesOfEveryFamily) {
    uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<uint8_t>(state >> 16);
    };
    for (const auto& c : kSamples) {
        SCOPED_TRACE(c.want.protocol);
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> bytes(next() % 48);
            for (auto& v : bytes) v = next() % 4 == 0 ? static_cast<uint8_t>(next() % 4) : next();
            const DissectedFrame got = dissect_exact(c.family, bytes, bytes.size());
            EXPECT_EQ(got.frame_len, bytes.size());
            EXPECT_EQ(got.fields.size(), c.want.fields.size());
        }
    }
}

struct AisCase {
    std::string_view sentence;
    std::string_view summary;
    std::string_view checksum;
    bool crc_ok;
};

TEST(SecondStage, AisSentences) {
    const AisCase kCases[] = {
        {"!AIVDM,1,1,,A,15M67FC000G,0*1C", "AIS Msg #1 · MMSI 366053209 · SOG 0.0 kt · NavStatus 3", "0x1C (VALID)",
         true},
        {"!AIVDM,1,1,,A,15M67FC000G,0*1c", "AIS Msg #1 · MMSI 366053209 · SOG 0.0 kt · NavStatus 3", "0x1C (VALID)",
         true},
        {"!AIVDM,1,1,,A,15M67FC000G,0*1D", "AIS Msg #1 · MMSI 366053209 · SOG 0.0 kt · NavStatus 3", "0x1C (CHECK)",
         false},
        // "!AIVDO" is read alike and shares the protocol name.
        {"!AIVDO,1,1,,A,15M67FC000G,0*1E", "AIS Msg #1 · MMSI 366053209 · SOG 0.0 kt · NavStatus 3", "0x1E (VALID)",
         true},
        // One checksum digit, a non-hex digit, and no "*" at all.
        {"!AIVDM,1,1,,A,15M67FC000G,0*1", "AIS Msg #1 · MMSI 366053209 · SOG 0.0 kt · NavStatus 3", "0x1C (CHECK)",
         false},
        {"!AIVDM,1,1,,A,15M67FC000G,0*1G", "AIS Msg #1 · MMSI 366053209 · SOG 0.0 kt · NavStatus 3", "0x1C (CHECK)",
         false},
        {"!AIVDM,1,1,,A,15M67FC000G,0", "AIS Msg #1 · MMSI 366053209 · SOG 0.0 kt · NavStatus 3", "0x00 (CHECK)",
         false},
        // Fewer than six pieces: an empty payload (its checksum happens to hold).
        {"!AIVDM,1,1,A15M67FC000G*00", "AIS Msg #0 · MMSI 000000000 · SOG 0.0 kt · NavStatus 0", "0x00 (VALID)", true},
        // Exactly six pieces: the last one is the payload; "w" is 63, all ones.
        {"!AIVDM,1,1,,A,wwwwwwwwww", "AIS Msg #63 · MMSI 1073741823 · SOG 102.3 kt · NavStatus 15", "0x00 (CHECK)",
         false},
        // Characters below "0" give 0; "W" (v = 39) is kept; "`" (v = 48) loses 8 to 40.
        {"!AIVDM,1,1,,A,W`////////,0*00", "AIS Msg #39 · MMSI 536870912 · SOG 0.0 kt · NavStatus 0", "0x11 (CHECK)",
         false},
        // Speed over ground 123 tenths in bits 50..59: "1" (000001) then "s" (111011).
        {"!AIVDM,1,1,,A,000000001s,0*00", "AIS Msg #0 · MMSI 000000000 · SOG 12.3 kt · NavStatus 0", "0x64 (CHECK)",
         false},
        // A non-ASCII character is one six-bit symbol from its code point (U+00E9: 49).
        {"!AIVDM,1,1,,A,\xC3\xA9,0*00", "AIS Msg #49 · MMSI 000000000 · SOG 0.0 kt · NavStatus 0", "0x4C (CHECK)",
         false},
        // Not UTF-8: the payload is empty, the checksum still covers the raw bytes.
        {"!AIVDM,1,1,,A,15M67FC000G\xFF,0*00", "AIS Msg #0 · MMSI 000000000 · SOG 0.0 kt · NavStatus 0", "0xE3 (CHECK)",
         false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sentence);
        const DissectedFrame got = rf::dissect::dissect_ais(text_then(c.sentence));
        EXPECT_EQ(got.protocol, kAis);
        EXPECT_EQ(got.summary, c.summary);
        ASSERT_EQ(got.fields.size(), 4u);
        EXPECT_EQ(got.fields[3].value, c.checksum);
        EXPECT_EQ(got.crc_ok, c.crc_ok);
        EXPECT_EQ(got.frame_len, c.sentence.size());
    }
}

TEST(SecondStage, EasSameHeaders) {
    struct Case {
        std::string_view header;
        std::string_view summary;
    };
    const Case kCases[] = {
        {"ZCZC-WXR-TOR-000000+0030-0000000-NWS-", "SAME WXR/TOR · Area/Valid 000000+0030 · Sender NWS"},
        // Four pieces: the fourth is the area as it stands; the sender takes its default.
        {"ZCZC-CIV-ADR-1234567", "SAME CIV/ADR · Area/Valid 1234567 · Sender KMTR/NWS"},
        // Three pieces: area and sender default.
        {"ZCZC-CIV-ADR_1234567", "SAME CIV/ADR_1234567 · Area/Valid 006053+0030 · Sender KMTR/NWS"},
        // Two pieces and one piece.
        {"ZCZC-CIVADR_12345678", "SAME CIVADR_12345678/EAS · Area/Valid 006053+0030 · Sender KMTR/NWS"},
        {"ZCZC", "SAME WXR/EAS · Area/Valid 006053+0030 · Sender KMTR/NWS"},
        // Empty pieces are kept: the sixth piece is empty, not skipped.
        {"ZCZC-EAS-RWT-012345+0015--", "SAME EAS/RWT · Area/Valid 012345+0015 · Sender "},
        // Not UTF-8: the fixed header stands in for the whole text.
        {"ZCZC-CIV-EVI-\xFF\xFE-1234567-ABCD-", "SAME WXR/TOR · Area/Valid 000000+0030 · Sender NWS"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.header);
        const DissectedFrame got = rf::dissect::dissect_eas_same(text_then(c.header));
        EXPECT_EQ(got.protocol, kEas);
        EXPECT_EQ(got.summary, c.summary);
        EXPECT_TRUE(got.crc_ok);
    }
    const DissectedFrame got = rf::dissect::dissect_eas_same(text_then("ZCZC-CIV-ADR-1234567"));
    EXPECT_EQ(describe(got.fields),
              "[5..12] Originator / Event: CIV -> ADR\n[13..24] FIPS & Purge: 1234567\n"
              "[33..end] Issuing Station: KMTR/NWS\n");
}

TEST(SecondStage, AcarsMessages) {
    struct Case {
        std::string_view frame;
        std::string_view summary;
        std::string_view fields;
    };
    using namespace std::string_view_literals;
    const Case kCases[] = {
        // No ETX: the text runs to the end of the frame.
        {"\x01"
         "2 N123AB!H1D\x02"
         "HELLO WORLD"sv,
         "ACARS Mode 2 · Reg N123AB · Label H1 · Msg \"HELLO WORLD\"",
         "[2..9] Aircraft Reg: N123AB\n[9..13] Label / Block / ACK: H1 · Blk D · 0x21\n"
         "[14..25] Message Text: HELLO WORLD\n"},
        // The last ETX ends the text, an earlier one belongs to it.
        {"\x01"
         "2.N123AB\x15"
         "H1D\x02"
         "A\x03"
         "B\x03"
         "C"sv,
         "ACARS Mode 2 · Reg .N123AB · Label H1 · Msg \"A\x03"
         "B\"",
         "[2..9] Aircraft Reg: .N123AB\n[9..13] Label / Block / ACK: H1 · Blk D · 0x15\n"
         "[14..17] Message Text: A\x03"
         "B\n"},
        // The last ETX lies before the first STX: empty text, range end below its start.
        {"\x01"
         "2 N123AB\x15"
         "H1\x03\x02"
         "TEXT AFTER"sv,
         "ACARS Mode 2 · Reg N123AB · Label H1 · Msg \"\"",
         "[2..9] Aircraft Reg: N123AB\n[9..13] Label / Block / ACK: H1 · Blk \x03 · 0x15\n"
         "[14..12] Message Text: \n"},
        // Bytes above 0x7F as mode and block are characters of the same code point.
        {"\x01\xE9 N123AB\x06"
         "H1\xB5\x02"
         "OK\x03"sv,
         "ACARS Mode \xC3\xA9 · Reg N123AB · Label H1 · Msg \"OK\"",
         "[2..9] Aircraft Reg: N123AB\n[9..13] Label / Block / ACK: H1 · Blk \xC2\xB5 · 0x06\n"
         "[14..16] Message Text: OK\n"},
        // Registration, label and text that are not UTF-8 take their defaults.
        {"\x01"
         "2"
         "N12\xFF"
         "AB "
         "\x15"
         "\xC3"
         "1D\x02"
         "BAD \xC3\x28 TEXT\x03"sv,
         "ACARS Mode 2 · Reg UNKNOWN · Label -- · Msg \"\"",
         "[2..9] Aircraft Reg: UNKNOWN\n[9..13] Label / Block / ACK: -- · Blk D · 0x15\n"
         "[14..25] Message Text: \n"},
        // Unicode white space (U+00A0) is trimmed as well as tabs.
        {"\x01"
         "2\t\xC2\xA0N1AB\x15"
         "H1D\x02"
         "X\x03"sv,
         "ACARS Mode 2 · Reg N1AB · Label H1 · Msg \"X\"",
         "[2..9] Aircraft Reg: N1AB\n[9..13] Label / Block / ACK: H1 · Blk D · 0x15\n"
         "[14..15] Message Text: X\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.summary);
        const DissectedFrame got = rf::dissect::dissect_acars(text_then(c.frame));
        EXPECT_EQ(got.protocol, kAcars);
        EXPECT_EQ(got.summary, c.summary);
        EXPECT_EQ(describe(got.fields), c.fields);
        EXPECT_EQ(got.cost_metric, 3333u * c.frame.size());
        EXPECT_EQ(got.energy_uj, 420u);
    }
}

// The per-byte airtime wraps modulo 2^32 instead of overflowing.
TEST(SecondStage, AcarsAirtimeWraps) {
    std::vector<uint8_t> frame(1'288'620, 'A');
    frame[0] = 0x01;
    frame[13] = 0x02;
    const DissectedFrame got = rf::dissect::dissect_acars(frame);
    EXPECT_EQ(got.cost_metric, 3164u);  // 3333 * 1288620 - 2^32
    EXPECT_EQ(got.fields[2].range, "14..1288620");
    const std::vector<uint8_t> p25(5'200'000, 0x55);
    EXPECT_EQ(rf::dissect::dissect_p25(p25).cost_metric, 36'632'704u);  // 833 * 5200000 - 2^32
}

// One value of a binary family: the frame's hex, then the field (or summary) it shows.
struct ValueCase {
    Family family;
    std::string_view hex;
    size_t field;  // index into the fields; 3 selects the summary
    std::string_view want;
};

std::string shown(const DissectedFrame& f, size_t field) {
    return field < f.fields.size() ? f.fields[field].value : f.summary;
}

TEST(SecondStage, BinaryFamilyValues) {
    using namespace rf::dissect;
    const ValueCase kCases[] = {
        // UAT: the largest altitude word stays positive.
        {dissect_uat, "ea78000000000000000000000000ffff0000", 2, "1638375 ft"},
        {dissect_uat,
         "ea78ffffff"
         "000000000000000000"
         "0001"
         "ffff",
         3, "978 MHz UAT · ICAO 0xFFFFFF · Pressure Alt 25 ft"},
        // P25 data unit names by the low nibble of byte 7, and the 12-bit NAC.
        {dissect_p25, "5575f5ff77ff2935ffff0000", 1, "NAC=0x293 · LDU1 (Voice)"},
        {dissect_p25, "5575f5ff77ff0058000000000000", 1, "NAC=0x005 · Data Unit"},
        {dissect_p25, "5575f5ff77ff0003000000000000", 1, "NAC=0x000 · TDU (Terminator)"},
        {dissect_p25, "5575f5ff77ff0007000000000000", 1, "NAC=0x000 · TSBK (Trunk Signalling)"},
        {dissect_p25, "5575f5ff77ff0001000000000000", 1, "NAC=0x000 · Data Unit"},
        {dissect_p25, "5575f5ff77ffffffffff00000000", 3, "P25 NAC 0xFFF · Data Unit · TGID 65535"},
        // DMR: source is the second identifier, target the first.
        {dissect_dmr, "755fd7df75f7f200000001000002", 3, "DMR CC=15 · Slot=2 · Src 2 -> Dst 1"},
        {dissect_dmr, "755fd7df75f700ffffffffffffff", 2, "16777215 -> 16777215"},
        // POCSAG: capcode and function from the address codeword.
        {dissect_pocsag, "7cd215d8fffffffF00000000", 1, "RIC 262143 · Func 3"},
        {dissect_pocsag, "7cd215d80000180000000000", 1, "RIC 0 · Func 3"},
        {dissect_pocsag, "7cd215d80000200000000a0b", 3, "POCSAG Batch · RIC Capcode 1 · Function #0"},
        {dissect_pocsag, "7cd215d80000200000000a0b", 2, "0x00000A0B"},
        // wM-Bus media names and manufacturer letters.
        {dissect_wmbus, "0b44000000000000000200", 2, "Electricity (v0)"},
        {dissect_wmbus, "0b44000000000000010300", 2, "Gas (v1)"},
        {dissect_wmbus, "0b440000000000000a0400", 2, "Heat (v10)"},
        {dissect_wmbus, "0b4400000000000000ff00", 2, "Utility Meter (v0)"},
        {dissect_wmbus, "0b44ffff78563412000600", 1, "___ · 0x12345678"},
        {dissect_wmbus, "0b44000001000000000000", 3, "wM-Bus SND-NR · Mfg @@@ · Serial 00000001 · Utility Meter v0"},
        // Remote ID (serial, byte 14, heading, speed, byte 17, altitude, padding): speed
        // tenths truncated, serial trailing NULs removed.
        {dissect_remote_id,
         "f019"
         "5a4d00000000000000000000"
         "00"
         "00"
         "03"
         "00"
         "0000"
         "0000000000",
         1, "0 deg · 0.7 m/s"},
        {dissect_remote_id,
         "f00d"
         "5a4d00000000000000000000"
         "00"
         "ff"
         "ff"
         "00"
         "0000"
         "0000000000",
         1, "255 deg · 63.7 m/s"},
        {dissect_remote_id,
         "f019"
         "5a4d00000000000000000000"
         "00"
         "00"
         "01"
         "00"
         "0000"
         "0000000000",
         1, "0 deg · 0.2 m/s"},
        {dissect_remote_id,
         "f019"
         "5a4d00000000000000000000"
         "00"
         "00"
         "00"
         "00"
         "ffff"
         "0000000000",
         2, "65535 m"},
        {dissect_remote_id,
         "f019"
         "5a4d00000000000000000000"
         "00"
         "00"
         "00"
         "00"
         "0102"
         "0000000000",
         2, "513 m"},
        {dissect_remote_id,
         "f019"
         "5a4d00000000000000000000"
         "00"
         "00"
         "00"
         "00"
         "0000"
         "0000000000",
         0, "ZM"},
        // A NUL inside the serial stays; only trailing ones go.
        {dissect_remote_id,
         "f019"
         "5a004d000000000000000000"
         "00"
         "00"
         "00"
         "00"
         "0000"
         "0000000000",
         0, std::string_view("Z\0M", 3)},
        // Not UTF-8 (a lone continuation byte): the default serial.
        {dissect_remote_id,
         "f019"
         "5a4d80000000000000000000"
         "00"
         "00"
         "00"
         "00"
         "0000"
         "0000000000",
         0, "ZM-UAS-ID"},
        // RDS: group version B, programme type across bytes 6 and 7, PS not UTF-8.
        {dissect_rds, "5244533a10000bff0000c328", 1, "0B · PTY 31"},
        {dissect_rds, "5244533a10000bff0000c328", 2, "ZM"},
        {dissect_rds, "5244533a1000f7000000c3a9", 3, "RDS Group 15A · Call KAAA (0x1000) · PTY 24 · PS \"\xC3\xA9\""},
        // JANUS: signed SNR, mobility bit 0 only, grid not UTF-8.
        {dissect_janus, "4a4e5331000003434d3837f6", 2, "-10 dB"},
        {dissect_janus, "4a4e5331000003434d3837f6", 1, "Mobile=true · Grid CM87"},
        {dissect_janus, "4a4e5331ff02fe4a4f3031 7f", 3,
         "JANUS Class 255 · App 2 · Mobility=false · Grid JO01 · 127 dB"},
        {dissect_janus, "4a4e53310000014a4fff3180", 1, "Mobile=true · Grid CM87"},
        {dissect_janus, "4a4e53310000014a4fff3180", 2, "-128 dB"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(shown(c.family(bytes_of(c.hex)), c.field), c.want);
    }
}

TEST(SecondStage, RdsCallSignBlock) {
    struct Case {
        std::string_view pi_hex;
        std::string_view value;
    };
    const Case kCases[] = {
        {"1000", "0x1000 (KAAA)"},    {"54a7", "0x54A7 (KZZZ)"},  // 21671: the last K
        {"54a8", "0x54A8 (WAAA)"},    {"994f", "0x994F (WZZZ)"},  // 21672: the first W
        {"0fff", "0x0FFF (PI-0FFF)"}, {"9950", "0x9950 (PI-9950)"}, {"0000", "0x0000 (PI-0000)"},
        {"ffff", "0xFFFF (PI-FFFF)"}, {"5a3f", "0x5A3F (WCDB)"},    {"12a5", "0x12A5 (KBAB)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pi_hex);
        const std::string hex = "5244533a" + std::string(c.pi_hex) + "00000000" + "5a4d";
        EXPECT_EQ(rf::dissect::dissect_rds(bytes_of(hex)).fields[0].value, c.value);
    }
}

}  // namespace second_stage_test
}  // namespace
