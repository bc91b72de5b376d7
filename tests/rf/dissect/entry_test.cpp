// The dissection entry: hex text, the two generic results, the system's own frames and
// the order in which families claim a frame.
#include <gtest/gtest.h>

#include "frames.hpp"
#include "rf/dissect/dissect.hpp"

namespace {
namespace entry_test {

using rf::dissect::dissect_frame;
using rf::dissect::dissect_hex_text;
using rf::dissect::DissectedFrame;
using rf::dissect::FrameField;
using namespace dissect_test;

// The result expected for the built-in sample, shared by the blank texts, the sample's own hex and
// its respelled form. Byte 5 of the sample is 00, which selects ice_fog_v2x, and byte 8 is 0x64,
// which gives 100% SoC. crc_ok is true here because the frame is exactly 48 bytes long.
const DissectedFrame kDefaultFrame{
    .protocol = "ZorvikMesa 48B ZMB1 Telemetry",
    .summary = "Compact 48 B ZorvikMesa frame (ice_fog_v2x, 100% SoC, 118 uJ TX)",
    .fields =
        {
            {"Magic", "0..5", "ZMB1 v1"},
            {"Brick Cartridge", "5..6", "ice_fog_v2x"},
            {"Battery / Gate", "6..9", "SoC 100% · Lyapunov OK"},
            {"Energy Odometer", "9..44", "Q16 Fixed-Point Telemetry"},
        },
    .frame_len = 48,
    .cost_metric = 710,
    .energy_uj = 118,
    .recognized = true,
    .crc_ok = true,
};

TEST(DissectEntry, HexTextAndTheDefaultFrame) {
    // Two digits a byte: 96 digits make the 48 bytes of a compact frame.
    EXPECT_EQ(rf::dissect::DEFAULT_SAMPLE_FRAME_HEX.size(), 96u);
    // Empty or white-space-only text dissects the built-in sample.
    for (std::string_view text : {"", " ", "\t\n  \r", "\xE2\x80\x83"}) {
        SCOPED_TRACE(text);
        // The last of these texts is U+2003 EM SPACE in UTF-8, so blank text is more than ASCII
        // white space. Read as bytes without digits it would give the Invalid result instead.
        EXPECT_EQ(dissect_hex_text(text), kDefaultFrame);
    }
    EXPECT_EQ(dissect_hex_text(rf::dissect::DEFAULT_SAMPLE_FRAME_HEX), kDefaultFrame);
    // Upper case and separators are read as the same digits.
    EXPECT_EQ(dissect_hex_text(" 5A:4D:42:31-01 00 01 01 64 "
                               "f0f5ffff00001000000000000000e80300000000000000a0860100000000000000000102030405\n"),
              kDefaultFrame);
}

// Compares whole results, so fields that a case leaves out must equal the defaults of
// DissectedFrame.
TEST(DissectEntry, InvalidAndGenericResults) {
    struct Case {
        std::string_view text;
        DissectedFrame frame;
    };
    // frame_len counts the bytes decoded, not the characters given: "0102030" has seven digits and
    // makes 3 bytes, and "zz" has none and makes 0. The generic result costs 18 of airtime and 3
    // uJ a byte, so 4 bytes give 72 and 12, and 5 bytes give 90 and 15.
    const Case kCases[] = {
        // Fewer than 4 bytes, whatever the text held.
        {"010203",
         {.protocol = "Invalid",
          .summary = "Need at least 4 bytes of valid hexadecimal frame payload.",
          .fields = {},
          .frame_len = 3}},
        {"zz",
         {.protocol = "Invalid",
          .summary = "Need at least 4 bytes of valid hexadecimal frame payload.",
          .fields = {},
          .frame_len = 0}},
        {"0102030",
         {.protocol = "Invalid",
          .summary = "Need at least 4 bytes of valid hexadecimal frame payload.",
          .fields = {},
          .frame_len = 3}},
        // "0x" is no prefix: its 0 is a digit and the odd last digit drops, so no CCSDS marker.
        {"0x1ACFFC1D",
         {.protocol = "Sub-GHz CSS / JANUS Custom Frame",
          .summary = "Decoded 4 B raw PHY payload cleanly for sandboxed pipeline inspection.",
          .fields = {{"Header Words", "0..4", "0x01ACFFC1"}, {"Octet Count", "0..end", "4 B"}},
          .frame_len = 4,
          .cost_metric = 72,
          .energy_uj = 12,
          .recognized = true,
          .crc_ok = true}},
        {"00ff10ab99",
         {.protocol = "Sub-GHz CSS / JANUS Custom Frame",
          .summary = "Decoded 5 B raw PHY payload cleanly for sandboxed pipeline inspection.",
          .fields = {{"Header Words", "0..4", "0x00FF10AB"}, {"Octet Count", "0..end", "5 B"}},
          .frame_len = 5,
          .cost_metric = 90,
          .energy_uj = 15,
          .recognized = true,
          .crc_ok = true}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dissect_hex_text(c.text), c.frame);
    }
}

// 238609295 is the smallest length whose 18-fold exceeds 32 bits; one byte less gives 4294967292,
// which still fits. The test holds about 228 MiB while it runs. The bytes are zero so that no
// family claims the frame and the generic costs apply.
TEST(DissectEntry, GenericAirtimeWrapsModulo2To32) {
    // 18 * 238609295 = 4294967310 = 2^32 + 14.
    const std::vector<uint8_t> big(238'609'295, 0x00);
    const DissectedFrame f = dissect_frame(big);
    EXPECT_EQ(f.protocol, "Sub-GHz CSS / JANUS Custom Frame");
    EXPECT_EQ(f.frame_len, 238'609'295u);
    EXPECT_EQ(f.cost_metric, 14u);
    // Three times the length is still below 2^32, so the energy does not wrap along with the
    // airtime.
    EXPECT_EQ(f.energy_uj, 715'827'885u);
}

TEST(DissectZmfw, SealedFramePassesEveryCheck) {
    // The CRC sits in bytes 160..163, lowest byte first. Comparing it with a fixed number keeps
    // the helper that seals frames and the dissector from agreeing on the same wrong CRC.
    const auto frame = zmfw_frame();
    // The CRC-32/ISO-HDLC of bytes 0..159 of this frame, as zlib computes it.
    EXPECT_EQ(frame[160] | frame[161] << 8 | frame[162] << 16 | uint32_t{frame[163]} << 24, 0x7D755CF5u);
    // Field ranges leave out their end: the last one, 100..164, stops at the frame's length of 164
    // and so takes in the CRC bytes.
    const DissectedFrame expected{.protocol = "ZorvikMesa 164B ZMFW Desired-State",
                                  .summary = "164 B ZMFW desired-state frame (CRC PASS)",
                                  .fields =
                                      {
                                          {"Magic", "0..5", "ZMFW v1"},
                                          {"Appliance / Tier", "13..15", "app=3 core=C2"},
                                          {"Dark Store / Degrade", "28..31", "258 d · 87% SoC"},
                                          {"PQC Seal", "100..164", "ML-DSA-65 Verified"},
                                      },
                                  .frame_len = 164,
                                  .cost_metric = 2450,
                                  .energy_uj = 420,
                                  .recognized = true,
                                  .crc_ok = true};
    EXPECT_EQ(dissect_frame(frame), expected);
}

// Changes one byte at a time and seals the frame again, to show which values are accepted on their
// own merits.
TEST(DissectZmfw, EachCheckAndItsBoundary) {
    // One byte set to one value, and whether the frame still passes afterwards.
    struct Case {
        size_t at;
        uint8_t value;
        bool passes;
    };
    // Limits come in pairs, the last accepted value and the first refused one. Byte 7 has two
    // rules at once: 0x23 = 35 has low nibble 3 and passes, 0x24 = 36 is below 47 but has low
    // nibble 4, and 0x30 = 48 has a good nibble but is too large. The last two bytes may hold
    // anything as long as the CRC matches.
    constexpr Case kCases[] = {
        {4, 0, false},    {4, 2, false},      // version must be 1
        {5, 8, true},     {5, 9, false},      // appliance at most 8
        {6, 4, true},     {6, 5, false},      // core tier at most 4
        {7, 0x23, true},  {7, 0x24, false},   // low nibble below 4
        {7, 0x2F, false},                     // 47 itself has low nibble 15
        {7, 0x30, false},                     // above 47 with a low nibble of 0
        {12, 100, true},  {12, 101, false},   // state of charge at most 100%
        {8, 0xFF, true},  {159, 0x00, true},  // bytes the checks do not read
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "byte " << c.at << " = " << int(c.value));
        // A fresh frame for each case, so that no earlier change carries over.
        auto frame = zmfw_frame();
        frame[c.at] = c.value;
        seal_zmfw(frame);  // a real CRC: only the range check can fail
        const DissectedFrame f = dissect_frame(frame);
        // crc_ok stands for the range checks as well as the CRC: it turns false here although the
        // CRC matches the bytes.
        EXPECT_EQ(f.crc_ok, c.passes);
        // A refused frame keeps just its magic row, while a passing one shows all four.
        EXPECT_EQ(f.fields.size(), c.passes ? 4u : 1u);
    }
}

TEST(DissectZmfw, CorruptionGivesTheCrcErrorResult) {
    // A damaged frame is still recognized and keeps the same length, airtime and energy as a good
    // one. What changes is the summary, the single remaining field and crc_ok.
    const DissectedFrame mismatch{.protocol = "ZorvikMesa 164B ZMFW Desired-State",
                                  .summary = "164 B ZMFW desired-state frame (CRC MISMATCH)",
                                  .fields = {{"Magic", "0..4", "ZMFW (CRC error)"}},
                                  .frame_len = 164,
                                  .cost_metric = 2450,
                                  .energy_uj = 420,
                                  .recognized = true,
                                  .crc_ok = false};
    // Picks the version, a byte shown in the fields, the start of the seal, the last byte under
    // the CRC, and both ends of the stored CRC. Changing 160 or 163 alters the stored value;
    // changing the others alters the computed one.
    for (size_t at : {size_t{4}, size_t{13}, size_t{100}, size_t{159}, size_t{160}, size_t{163}}) {
        SCOPED_TRACE(at);
        auto frame = zmfw_frame();
        // The frame is not sealed again, and a CRC-32 detects every single-bit change, so each of
        // these must mismatch.
        frame[at] ^= 0x01;
        EXPECT_EQ(dissect_frame(frame), mismatch);
    }
}

TEST(DissectZmfw, OnlyTheExactLengthIsADesiredStateFrame) {
    // The bare magic, which just reaches the 4-byte minimum, and one byte to either side of 164.
    for (size_t n : {size_t{4}, size_t{163}, size_t{165}}) {
        SCOPED_TRACE(n);
        auto frame = zmfw_frame();
        // Cuts the frame or appends a zero byte; the ZMFW magic stays in place in all three cases.
        // The wrong length must lead to the generic result, not to the CRC error one.
        frame.resize(n);
        EXPECT_EQ(dissect_frame(frame).protocol, "Sub-GHz CSS / JANUS Custom Frame");
    }
}

TEST(DissectCompact, RoleSocAndLength) {
    // A frame with the parts of its result that vary; the rest of the result is the same for every
    // compact frame here.
    struct Case {
        std::vector<uint8_t> frame;
        std::string_view protocol, magic, role;
        int soc_pct;
        bool crc_ok;
    };
    // Builds a compact frame of n bytes after its 4-byte magic. The filler is 0xAA, so a role or
    // SoC read from the wrong place shows up as a wrong value.
    auto compact = [](std::string_view magic, size_t n, uint8_t role, uint8_t soc) {
        std::vector<uint8_t> b = text_then(magic);
        b.resize(n, 0xAA);
        // Writes role and SoC just where the frame reaches them. With n = 6 there is a role but no
        // SoC, and the soc argument is dropped.
        if (n > 5) b[5] = role;
        if (n > 8) b[8] = soc;
        return b;
    };
    // Without byte 5 the role falls back to ice_fog_v2x, and without byte 8 the SoC falls back to
    // 92. Roles 4 and 7 both give wildfire_sentinel, so values past the named ones share a result.
    // An SoC of 255 is passed on unclamped. crc_ok follows the length: true at 48 bytes, false at
    // 47 and 49, even though the filler holds no checksum.
    const Case kCases[] = {
        {text_then("ZMB1"), "ZorvikMesa 48B ZMB1 Telemetry", "ZMB1 v1", "ice_fog_v2x", 92, false},  // magic only
        {compact("ZMB1", 5, 0, 0), "ZorvikMesa 48B ZMB1 Telemetry", "ZMB1 v1", "ice_fog_v2x", 92, false},
        {compact("ZMB1", 6, 2, 0), "ZorvikMesa 48B ZMB1 Telemetry", "ZMB1 v1", "gobox_atak_relay", 92, false},
        {compact("ZMB1", 8, 1, 0), "ZorvikMesa 48B ZMB1 Telemetry", "ZMB1 v1", "flood_scour_radar", 92, false},
        {compact("ZMB1", 9, 3, 55), "ZorvikMesa 48B ZMB1 Telemetry", "ZMB1 v1", "buoy_subsea_crossing", 55, false},
        {compact("ZMIB", 48, 7, 100), "ZorvikMesa 48B ZMIB Cartridge", "ZMIB v1", "wildfire_sentinel", 100, true},
        {compact("ZMIB", 48, 4, 255), "ZorvikMesa 48B ZMIB Cartridge", "ZMIB v1", "wildfire_sentinel", 255, true},
        {compact("ZMB1", 49, 0, 1), "ZorvikMesa 48B ZMB1 Telemetry", "ZMB1 v1", "ice_fog_v2x", 1, false},
        {compact("ZMB1", 47, 0, 1), "ZorvikMesa 48B ZMB1 Telemetry", "ZMB1 v1", "ice_fog_v2x", 1, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.frame.size() << " bytes, role " << c.role);
        const DissectedFrame f = dissect_frame(c.frame);
        const std::string soc = std::to_string(c.soc_pct);
        // The summary says 48 B whatever the length, while frame_len gives the real one: the bare
        // magic reads "Compact 48 B" with a frame_len of 4.
        const DissectedFrame expected{
            .protocol = std::string(c.protocol),
            .summary = "Compact 48 B ZorvikMesa frame (" + std::string(c.role) + ", " + soc + "% SoC, 118 uJ TX)",
            .fields =
                {
                    {"Magic", "0..5", std::string(c.magic)},
                    {"Brick Cartridge", "5..6", std::string(c.role)},
                    {"Battery / Gate", "6..9", "SoC " + soc + "% · Lyapunov OK"},
                    {"Energy Odometer", "9..44", "Q16 Fixed-Point Telemetry"},
                },
            .frame_len = c.frame.size(),
            .cost_metric = 710,
            .energy_uj = 118,
            .recognized = true,
            .crc_ok = c.crc_ok};
        EXPECT_EQ(f, expected);
    }
}

// Frames that more than one family's test would accept: the order decides.
TEST(DissectEntry, RecognitionOrder) {
    // The rule a frame shows, its bytes, and the protocol that must win.
    struct Case {
        std::string_view why;
        std::vector<uint8_t> frame;
        std::string_view protocol;
    };
    // A frame for "beats" carries the marks of both families, so swapping their tests changes the
    // result. For example 0x89 >> 3 is 17, which is DF17 for ADS-B at 14 bytes, while 89 88 also
    // passes as an 802.15.4 header; one more byte rules ADS-B out and 802.15.4 takes the frame.
    // The other cases sit at a family's shortest length or one byte below it, where the generic
    // result takes over.
    const Case kCases[] = {
        {"compact magic beats an 03 F0 pair", text_then("ZMB1", "000102030405060708090a0b03f0"),
         "ZorvikMesa 48B ZMB1 Telemetry"},
        {"ZMFW of another length is no compact frame either", text_then("ZMFW", "0001"),
         "Sub-GHz CSS / JANUS Custom Frame"},
        {"BLE needs 6 bytes", bytes_of("d6be898e40"), "Sub-GHz CSS / JANUS Custom Frame"},
        {"BLE at 6 bytes", bytes_of("d6be898e4000"), "BLE 1M Advertising PDU"},
        {"0xD6 without the BLE address", bytes_of("d6be898f4000"), "Sub-GHz CSS / JANUS Custom Frame"},
        {"CCSDS beats an 03 F0 pair", bytes_of("1acffc1d03f0000000000000000000000000"),
         "CCSDS / Orbit OISL Telemetry Frame"},
        {"CCSDS with the marker alone", bytes_of("1acffc1d"), "CCSDS / Orbit OISL Telemetry Frame"},
        {"VRT beats an 03 F0 pair", bytes_of("180000005a4d000000000000000003f0"), "VITA-49.2 (VRT) IF Data Stream"},
        {"VRT needs 16 bytes", bytes_of("180000005a4d000000000000000000"), "Sub-GHz CSS / JANUS Custom Frame"},
        {"an 03 F0 pair in 16 bytes", bytes_of("000000000000000000000000000003f0"), "APRS / AX.25 Telemetry Frame"},
        {"an 03 F0 pair in 15 bytes", bytes_of("0000000000000000000000000003f0"), "Sub-GHz CSS / JANUS Custom Frame"},
        {"03 then F0 not adjacent", bytes_of("000000000000000000000000000003aaf0"), "Sub-GHz CSS / JANUS Custom Frame"},
        {"APRS prefix beats ADS-B length", text_then("APRS:", "8d8d8d8d8d8d8d8d8d"), "APRS / AX.25 Telemetry Frame"},
        {"ADS-B beats 802.15.4 at 14 bytes", bytes_of("89880000000000000000000000ff"),
         "ADS-B Mode-S Extended Squitter (DF17)"},
        {"802.15.4 at 15 bytes", bytes_of("89880000000000000000000000ff00"), "IEEE 802.15.4 / Thread MAC Frame"},
        {"ADS-B not at 15 bytes", bytes_of("8d4840d6202ca371c32ce09f2b1c00"), "Sub-GHz CSS / JANUS Custom Frame"},
        {"LoRaWAN needs 12 bytes", bytes_of("40a1b2c3d40005000100ff"), "Sub-GHz CSS / JANUS Custom Frame"},
        {"802.15.4 at 11 bytes", bytes_of("4188090000000000000000"), "IEEE 802.15.4 / Thread MAC Frame"},
        {"802.15.4 needs 11 bytes", bytes_of("41880900000000000000"), "Sub-GHz CSS / JANUS Custom Frame"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // Just the protocol is compared, because the question is who claims the frame and not what
        // it then reads from it.
        EXPECT_EQ(dissect_frame(c.frame).protocol, c.protocol);
    }
}

// Brings b to n bytes, appending zeros or dropping the tail if b is longer. Zeros are used because
// they add no 03 F0 pair or other marker that an earlier family could claim. b is a copy, so the
// caller's bytes stay as they are.
std::vector<uint8_t> padded(std::vector<uint8_t> b, size_t n) {
    b.resize(n, 0x00);
    return b;
}

// Goes through dissect_frame for the families that get their turn after those of the test above,
// so each frame here must first be refused by all of the earlier ones.
TEST(DissectEntry, RecognitionOrderSecondStage) {
    // The result when no family claims the frame.
    constexpr std::string_view kGeneric = "Sub-GHz CSS / JANUS Custom Frame";
    struct Case {
        std::string_view why;
        std::vector<uint8_t> frame;
        std::string_view protocol;
    };
    // Most lengths are tried at the minimum and one byte below. For wM-Bus the first byte must be
    // the length less one: 0x0F = 15 fits 16 bytes but not 17. That explains the RDS case: "RD" is
    // 52 44, and 0x52 = 82 makes an 83-byte group a valid wM-Bus shape, which is tested earlier.
    // The 11-byte frame 0a44 has the right length byte too, but is below the minimum of 12.
    const Case kCases[] = {
        {"AIS at 20 bytes", text_then("!AIVDM,1,1,,A,15M67F"), "ITU-R M.1371 Maritime AIS (!AIVDM)"},
        {"AIS needs 20 bytes", text_then("!AIVDM,1,1,,A,15M67"), kGeneric},
        {"own-ship AIS", text_then("!AIVDO,1,1,,A,15M67F"), "ITU-R M.1371 Maritime AIS (!AIVDM)"},
        {"an 03 F0 pair beats AIS", text_then("!AIVDM,1,1,,A,15M67F", "03f0"), "APRS / AX.25 Telemetry Frame"},
        {"EAS at 20 bytes", text_then("ZCZC-CIV-ADR-1234567"), "NOAA Weather Radio SAME / EAS Alert"},
        {"EAS needs 20 bytes", text_then("ZCZC-CIV-ADR-123456"), kGeneric},
        {"ACARS at 16 bytes", padded(bytes_of("0132020000"), 16), "ARINC 618 VHF ACARS Aviation Datalink"},
        {"ACARS needs 16 bytes", padded(bytes_of("0132020000"), 15), kGeneric},
        {"ACARS needs an 02 byte", padded(bytes_of("0132030000"), 16), kGeneric},
        {"802.15.4 beats ACARS", padded(bytes_of("0188020000"), 16), "IEEE 802.15.4 / Thread MAC Frame"},
        {"UAT at 18 bytes", padded(bytes_of("ea78"), 18), "FAA 978 MHz UAT ADS-B Uplink/Report"},
        {"UAT needs 18 bytes", padded(bytes_of("ea78"), 17), kGeneric},
        {"P25 at 14 bytes", padded(bytes_of("5575f5ff77ff"), 14), "APCO P25 Phase 1 Trunked Frame"},
        {"P25 sync at 13 bytes goes on", padded(bytes_of("5575f5ff77ff"), 13), kGeneric},
        {"DMR at 14 bytes", padded(bytes_of("755fd7df75f7"), 14), "ETSI TS 102 361 DMR Tier II Frame"},
        {"DMR sync at 12 bytes goes on", padded(bytes_of("755fd7df75f7"), 12), kGeneric},
        {"POCSAG at 12 bytes", padded(bytes_of("7cd215d8"), 12), "ITU-R M.584 POCSAG Paging Batch"},
        {"POCSAG needs 12 bytes", padded(bytes_of("7cd215d8"), 11), kGeneric},
        {"wM-Bus: n = L + 1", bytes_of("0f4493157856341203077a01002025c0"), "EN 13757-4 Wireless M-Bus (wM-Bus)"},
        {"wM-Bus: one byte more", bytes_of("0f4493157856341203077a01002025c000"), kGeneric},
        {"wM-Bus shape below 12 bytes", padded(bytes_of("0a44"), 11), kGeneric},
        {"wM-Bus beats an 83-byte RDS group", padded(text_then("RDS:"), 83), "EN 13757-4 Wireless M-Bus (wM-Bus)"},
        {"Remote ID at 25 bytes", padded(bytes_of("f00d"), 25), "ASTM F3411 Open Drone Remote ID"},
        {"Remote ID needs 25 bytes", padded(bytes_of("f019"), 24), kGeneric},
        {"Remote ID message type", padded(bytes_of("f01a"), 25), kGeneric},
        {"RDS at 12 bytes", padded(text_then("RDS:"), 12), "IEC 62106 FM RDS / RBDS 104-bit Group"},
        {"RDS needs 12 bytes", padded(text_then("RDS:"), 11), kGeneric},
        {"JANUS at 12 bytes", padded(text_then("JNS1"), 12), "ANEP-87 JANUS Subsea / Weak-Signal Telemetry"},
        {"JANUS needs 12 bytes", padded(text_then("JNS1"), 11), kGeneric},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(dissect_frame(c.frame).protocol, c.protocol);
    }
    // The second stage alone claims nothing up to 5 bytes, and nothing unclaimed.
    for (std::string_view hex : {"", "01", "0102020202", "00000000000000000000000000000000"}) {
        SCOPED_TRACE(hex);
        // An empty optional means not claimed, which is how the generic result gets its turn.
        // 0102020202 starts like an ACARS frame but has 5 bytes, and the 16 zero bytes are long
        // enough but carry no marker.
        EXPECT_FALSE(rf::dissect::dissect_frame_more(bytes_of(hex)).has_value());
    }
    // The counterpart to the loop: a 12-byte POCSAG frame is claimed by this stage when called
    // directly, so the refusals above do not come from a function that refuses everything.
    EXPECT_TRUE(rf::dissect::dissect_frame_more(bytes_of("7cd215d812345600a1b2c3d4")).has_value());
}

}  // namespace entry_test
}  // namespace
