// The first-stage families: worked values, the boundary that switches a branch, and the
// airtime and energy models.
#include <gtest/gtest.h>

#include "frames.hpp"
#include "rf/dissect/dissect.hpp"

namespace {
namespace first_stage_test {

using rf::dissect::dissect_frame;
using rf::dissect::DissectedFrame;
using namespace dissect_test;

// One row of a test table. The label is a view, so it must point at text that outlives the table,
// as the string literals here do.
struct Case {
    std::string_view why;
    std::vector<uint8_t> frame;
    DissectedFrame expected;
};

// Compares the whole result with operator==, so a row has to state every member, down to the
// wording of the summary and the field texts. A member left out of a designated initializer takes
// its default and is compared as such. EXPECT_EQ does not stop the loop, so one failing row leaves
// the later ones still checked.
void check_all(std::span<const Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(dissect_frame(c.frame), c.expected);
    }
}

// The access address is sent low byte first, so d6 be 89 8e reads as 0x8E89BED6. The payload
// length is byte 5 as sent (0x15 = 21), not a count of the bytes that follow. Cost 328 and energy
// 28 are the same for 26 bytes and for 6, so neither scales with the length here.
TEST(DissectBle, AdvertisingPdu) {
    const Case kCases[] = {
        {"sample: header 0x40, payload length 21",
         bytes_of("d6be898e4015aabbccddeeff0201060b095a6f7276696b546167"),
         {.protocol = "BLE 1M Advertising PDU",
          .summary = "BLE ADV_IND PDU (AA 0x8E89BED6, payload 21 B)",
          .fields = {{"Access Address", "0..4", "0x8E89BED6"},
                     {"PDU Header", "4..6", "Type 0x40 · Len 21"},
                     {"Payload", "6..", "Corridor Tag / Pole QR Discovery"}},
          .frame_len = 26,
          .cost_metric = 328,
          .energy_uj = 28,
          .recognized = true,
          .crc_ok = true}},
        {"shortest: the whole header byte is shown",
         bytes_of("d6be898eff00"),
         {.protocol = "BLE 1M Advertising PDU",
          .summary = "BLE ADV_IND PDU (AA 0x8E89BED6, payload 0 B)",
          .fields = {{"Access Address", "0..4", "0x8E89BED6"},
                     {"PDU Header", "4..6", "Type 0xFF · Len 0"},
                     {"Payload", "6..", "Corridor Tag / Pole QR Discovery"}},
          .frame_len = 6,
          .cost_metric = 328,
          .energy_uj = 28,
          .recognized = true,
          .crc_ok = true}},
    };
    check_all(kCases);
}

// The marker is read in frame order, unlike the BLE address. The payload length is what remains
// after its four bytes: 20 - 4 = 16 for the sample and 0 when the marker stands alone. Cost and
// energy stay at 120 and 19 for both lengths, and the second row also covers upper-case hex.
TEST(DissectCcsds, SyncMarkerFrames) {
    const Case kCases[] = {
        {"sample",
         bytes_of("1acffc1d00407f01a2b3c4d5e6f708192a3b4c5d"),
         {.protocol = "CCSDS / Orbit OISL Telemetry Frame",
          .summary = "CCSDS 0x1ACFFC1D synchronized optical crosslink frame (20 B)",
          .fields = {{"ASM Sync Word", "0..4", "0x1ACFFC1D"}, {"Payload Len", "4..", "16 bytes"}},
          .frame_len = 20,
          .cost_metric = 120,
          .energy_uj = 19,
          .recognized = true,
          .crc_ok = true}},
        {"marker alone",
         bytes_of("1ACFFC1D"),
         {.protocol = "CCSDS / Orbit OISL Telemetry Frame",
          .summary = "CCSDS 0x1ACFFC1D synchronized optical crosslink frame (4 B)",
          .fields = {{"ASM Sync Word", "0..4", "0x1ACFFC1D"}, {"Payload Len", "4..", "0 bytes"}},
          .frame_len = 4,
          .cost_metric = 120,
          .energy_uj = 19,
          .recognized = true,
          .crc_ok = true}},
    };
    check_all(kCases);
}

// Builds the expected result of a stream packet. The first three words are header, stream and
// time, and the rest is samples of four bytes a pair, so 28 bytes give (28 - 12) / 4 = 4 pairs.
// Cost is four times and energy twice the word count: 16 and 8 for that frame. Both pairs and
// words are passed in rather than worked out from n, so each row states its own numbers.
DissectedFrame vrt(std::string header, std::string stream, std::string utc, uint64_t n, int pairs, uint32_t words,
                   bool crc_ok) {
    const std::string p = std::to_string(pairs);
    return {.protocol = "VITA-49.2 (VRT) IF Data Stream",
            .summary = "VITA-49 VRT IF Data · Stream " + stream + " · UTC " + utc + " · " + p + " I/Q pairs",
            .fields = {{"VRT Header", "0..4", header + " (IF+SID+UTC)"},
                       {"Stream ID", "4..8", stream},
                       {"UTC Timestamp", "8..12", utc + " s"},
                       {"I/Q Sample Words", "12.." + std::to_string(n), p + " complex ci16 pairs"}},
            .frame_len = n,
            .cost_metric = 4 * words,
            .energy_uj = 2 * words,
            .recognized = true,
            .crc_ok = crc_ok};
}

// Only the first byte of the header and the 5A4D at the start of the stream ID are common to the
// rows; the other header bits vary freely. The 17-byte row holds one whole pair and one spare
// byte: the pair count rounds down to 1, and crc_ok turns false because 17 is not a multiple of 4.
// The ffffffff time guards against a signed conversion, which would print -1.
TEST(DissectVrt, StreamPacketsAndWordCount) {
    const Case kCases[] = {
        {"sample: 4 pairs", bytes_of("185000075a4d09156933c34002d002d0fd3a02c1fd35fd4202d2fd3a"),
         vrt("0x18500007", "0x5A4D0915", "1765000000", 28, 4, 4, true)},
        {"16 bytes: 1 pair", bytes_of("1800000a5a4d0000ffffffff00000000"),
         vrt("0x1800000A", "0x5A4D0000", "4294967295", 16, 1, 1, true)},
        {"17 bytes: not whole words", bytes_of("1800000a5a4d0000ffffffff0000000000"),
         vrt("0x1800000A", "0x5A4D0000", "4294967295", 17, 1, 1, false)},
        {"20 bytes: 2 pairs", bytes_of("18ABCDEF5a4dffff0000000100000000aaaaaaaa"),
         vrt("0x18ABCDEF", "0x5A4DFFFF", "1", 20, 2, 2, true)},
    };
    check_all(kCases);
}

// Covers both ways into the family: text that begins with "APRS:", and a frame with the byte pair
// 03 F0 further in. Cost is 820 and energy 21 per byte of the whole frame, so 38 bytes give 31160
// and 798. The information text is filtered from byte 0, which is why the prefix itself shows up
// in it.
TEST(DissectAprs, InformationTextAndTest) {
    const std::vector<uint8_t> ax25 = bytes_of("82a0a4a6404060ae6e88ac40a06103f0");  // addresses, 03 F0
    std::vector<uint8_t> beacon = ax25;
    for (char c : std::string_view("!3613.28N")) beacon.push_back(static_cast<uint8_t>(c));
    // The four bytes sit on both sides of the printable limits: 0x1F and 0x7F must vanish, while
    // 0x20 and 0x7E must stay, which leaves the " ~" at the end of the expected text. They bring
    // the frame to 16 + 9 + 4 = 29 bytes.
    beacon.push_back(0x1F), beacon.push_back(0x20), beacon.push_back(0x7E), beacon.push_back(0x7F);
    const Case kCases[] = {
        {"sample",
         text_then("APRS:ZM-MP44>APRS,!3613.28N/12144.47W_"),
         {.protocol = "APRS / AX.25 Telemetry Frame",
          .summary = "AX.25 UI APRS beacon (38 B): APRS:ZM-MP44>APRS,!3613.28N/12144.47W_",
          .fields = {{"Protocol", "0..5", "AX.25 UI (0x03 0xF0)"},
                     {"Information Field", "5..", "APRS:ZM-MP44>APRS,!3613.28N/12144.47W_"}},
          .frame_len = 38,
          .cost_metric = 31160,
          .energy_uj = 798,
          .recognized = true,
          .crc_ok = true}},
        {"prefix alone",
         text_then("APRS:"),
         {.protocol = "APRS / AX.25 Telemetry Frame",
          .summary = "AX.25 UI APRS beacon (5 B): APRS:",
          .fields = {{"Protocol", "0..5", "AX.25 UI (0x03 0xF0)"}, {"Information Field", "5..", "APRS:"}},
          .frame_len = 5,
          .cost_metric = 4100,
          .energy_uj = 105,
          .recognized = true,
          .crc_ok = true}},
        // Only bytes 32..126 stay; the shifted AX.25 address bytes are mostly above 126.
        {"AX.25 UI frame",
         beacon,
         {.protocol = "APRS / AX.25 Telemetry Frame",
          .summary = "AX.25 UI APRS beacon (29 B): @@`n@a!3613.28N ~",
          .fields = {{"Protocol", "0..5", "AX.25 UI (0x03 0xF0)"}, {"Information Field", "5..", "@@`n@a!3613.28N ~"}},
          .frame_len = 29,
          .cost_metric = 23780,
          .energy_uj = 609,
          .recognized = true,
          .crc_ok = true}},
    };
    check_all(kCases);
    // "APRS" without the colon is not the prefix.
    EXPECT_EQ(dissect_frame(text_then("APRS-")).protocol, "Sub-GHz CSS / JANUS Custom Frame");
}

TEST(DissectAprs, ProductsWrapModulo2To32) {
    // 820 * 5237765 = 2^32 + 4, 21 * 5237765 = 109993065.
    std::vector<uint8_t> frame = text_then("APRS:");
    // This is the shortest length whose cost passes 32 bits: one byte less gives 4294966480, which
    // still fits. The zero filler is not printable, so it adds nothing to the text, and the prefix
    // survives the resize. The energy product stays well below 2^32 and checks that only the cost
    // wraps.
    frame.resize(5'237'765, 0x00);
    const DissectedFrame f = dissect_frame(frame);
    EXPECT_EQ(f.protocol, "APRS / AX.25 Telemetry Frame");
    EXPECT_EQ(f.cost_metric, 4u);
    EXPECT_EQ(f.energy_uj, 109'993'065u);
}

// Builds the expected result of a 14-byte squitter. Cost and energy are constants because every
// row has that same length; the parity is the last three bytes in frame order.
DissectedFrame adsb(std::string ca, std::string icao, std::string tc, std::string parity) {
    return {.protocol = "ADS-B Mode-S Extended Squitter (DF17)",
            .summary = "1090 MHz DF17 ADS-B · ICAO " + icao + " · Type Code " + tc,
            .fields = {{"DF / CA", "0..1", "DF=17 (Extended) · CA=" + ca},
                       {"ICAO Address", "1..4", "0x" + icao},
                       {"ME Type Code", "4..11", "TC=" + tc},
                       {"PI CRC Parity", "11..14", "0x" + parity}},
            .frame_len = 14,
            .cost_metric = 120,
            .energy_uj = 14,
            .recognized = true,
            .crc_ok = true};
}

// The first byte splits into a five-bit format and a three-bit CA: 0x8D is 10001 101, so 17 and 5.
// The type code is the top five bits of byte 4: 0x20 gives 4, 0xF8 gives 31 and 0x07 gives 0, the
// last showing that the low three bits are dropped.
TEST(DissectAdsb, ExtendedSquitter) {
    const Case kCases[] = {
        {"sample: CA=5, TC=4", bytes_of("8d4840d6202ca371c32ce09f2b1c"), adsb("5", "4840D6", "4", "9F2B1C")},
        {"lowest first byte 0x88: CA=0, TC=31", bytes_of("8800000af8000000000000000001"),
         adsb("0", "00000A", "31", "000001")},
        {"highest first byte 0x8F: CA=7", bytes_of("8fabcdef07000000000000abcdef"), adsb("7", "ABCDEF", "0", "ABCDEF")},
    };
    check_all(kCases);
    // Both frames keep the 14-byte length, so the first byte alone must turn them away: 0x87 holds
    // format 16 and 0x90 holds 18.
    for (std::string_view hex : {"878d4840d6202ca371c32ce09f2b", "908d4840d6202ca371c32ce09f2b"}) {
        SCOPED_TRACE(hex);  // first byte outside 0x88..0x8F
        EXPECT_NE(dissect_hex(hex).protocol, "ADS-B Mode-S Extended Squitter (DF17)");
    }
}

// Builds the expected result of a short-address data frame. Cost is 32 and energy 2 for each of n
// + 6 bytes, so the 15-byte sample gives 672 and 42. The casts are needed because n has 64 bits
// and braces reject a narrowing conversion.
DissectedFrame ieee802154(std::string fc, std::string seq, std::string pan, std::string route, std::string fcs_range,
                          std::string fcs, uint64_t n) {
    return {.protocol = "IEEE 802.15.4 / Thread MAC Frame",
            .summary = "802.15.4 Data · Seq #" + seq + " · PAN " + pan + " · " + route,
            .fields = {{"Frame Control", "0..2", fc + " (Data Short-Addr)"},
                       {"Seq / PAN ID", "2..5", "Seq " + seq + " · PAN " + pan},
                       {"Dst -> Src", "5..9", route},
                       {"FCS", fcs_range, fcs}},
            .frame_len = n,
            .cost_metric = static_cast<uint32_t>(32 * (n + 6)),
            .energy_uj = static_cast<uint32_t>(2 * n + 12),
            .recognized = true,
            .crc_ok = true};
}

// Frame control, PAN and both addresses are read low byte first, so 41 88 becomes 0x8841, while
// the FCS is shown in frame order, so be ef stays 0xBEEF. The FCS range moves with the length, as
// the last two bytes. In the third row 0xF9 still has 1 in its low three bits, and 0xBB & 0xCC is
// 0x88.
TEST(DissectIeee802154, ShortAddressDataFrames) {
    const Case kCases[] = {
        {"sample", bytes_of("418809f0de02000100aabbccdd1234"),
         ieee802154("0x8841", "9", "0xDEF0", "0x0001 -> 0x0002", "13..15", "0x1234", 15)},
        {"word at 7..8 printed first",
         bytes_of("618b2a3412"
                  "3412"
                  "cdab"
                  "beef"),
         ieee802154("0x8B61", "42", "0x1234", "0xABCD -> 0x1234", "9..11", "0xBEEF", 11)},
        // Only the addressing-mode bits of the second byte are tested.
        {"mode bits under 0xCC", bytes_of("f9bbff00000000000000000000"),
         ieee802154("0xBBF9", "255", "0x0000", "0x0000 -> 0x0000", "11..13", "0x0000", 13)},
    };
    check_all(kCases);
    // Each frame changes one byte of the sample: 0x42 has type 2, 0xC8 alters the source mode and
    // 0x8C the destination mode.
    for (std::string_view hex :
         {"424809f0de02000100aabbccdd1234", "41c809f0de02000100aabbccdd1234", "418c09f0de02000100aabbccdd1234"}) {
        SCOPED_TRACE(hex);  // not a data frame, or a destination/source mode other than short
        EXPECT_NE(dissect_hex(hex).protocol, "IEEE 802.15.4 / Thread MAC Frame");
    }
}

// Builds the expected result of a data frame. Cost is 1450 and energy 16 per byte, cut to 32 bits
// by the casts. The MIC is the last four bytes, so the range of its field is derived from n.
DissectedFrame lorawan(std::string type, std::string mhdr, std::string addr, std::string fctrl, std::string adr,
                       std::string fcnt, std::string fport, std::string mic, uint64_t n) {
    return {.protocol = "LoRaWAN 1.0/1.1 PHY Frame",
            .summary = "LoRaWAN " + type + " · DevAddr " + addr + " · FCnt " + fcnt + " · FPort " + fport,
            .fields = {{"MHDR", "0..1", mhdr + " (" + type + ")"},
                       {"DevAddr (LE)", "1..5", addr},
                       {"FCtrl / FCnt", "5..8", fctrl + " (ADR=" + adr + ") · FCnt=" + fcnt},
                       {"FPort / MIC", std::to_string(n - 4) + ".." + std::to_string(n),
                        "FPort " + fport + " · MIC " + mic}},
            .frame_len = n,
            .cost_metric = static_cast<uint32_t>(1450 * n),
            .energy_uj = static_cast<uint32_t>(16 * n),
            .recognized = true,
            .crc_ok = true};
}

// The low four bits of FCtrl count option bytes that push FPort back from offset 8. With 0x03 it
// sits at 8 + 3 = 11, the last byte of a 12-byte frame, and reads 0xAA = 170; with 0x04 it would
// be at 12, so 0 is reported instead. The bound is the end of the frame, so at 12 bytes FPort can
// share a byte with the MIC. Address and counter are low byte first, the MIC is in frame order.
TEST(DissectLorawan, DataUpFrames) {
    const Case kCases[] = {
        {"sample", bytes_of("40a1b2c3d400050001cafe123499887766"),
         lorawan("Unconfirmed Data Up", "0x40", "0xD4C3B2A1", "0x00", "false", "5", "1", "0x99887766", 17)},
        {"FCtrl 0x80: ADR, FPort at 8", bytes_of("80010000008034127bdeadbeef"),
         lorawan("Confirmed Data Up", "0x80", "0x00000001", "0x80", "true", "4660", "123", "0xDEADBEEF", 13)},
        {"12 bytes, FCtrl 0x80", bytes_of("40ffffffff80ffff09000102"),
         lorawan("Unconfirmed Data Up", "0x40", "0xFFFFFFFF", "0x80", "true", "65535", "9", "0x09000102", 12)},
        {"FCtrl 0x8F: FPort offset 23 beyond the frame", bytes_of("40ffffffff8fffff09000102"),
         lorawan("Unconfirmed Data Up", "0x40", "0xFFFFFFFF", "0x8F", "true", "65535", "0", "0x09000102", 12)},
        {"FPort offset at the last byte", bytes_of("4000000000030000000000aa"),
         lorawan("Unconfirmed Data Up", "0x40", "0x00000000", "0x03", "false", "0", "170", "0x000000AA", 12)},
        {"FPort offset one past the end", bytes_of("4000000000040000000000aa"),
         lorawan("Unconfirmed Data Up", "0x40", "0x00000000", "0x04", "false", "0", "0", "0x000000AA", 12)},
    };
    check_all(kCases);
    // 0x41 differs from the sample's 0x40 in the lowest bit alone, so a match on just the top
    // three bits of the byte would wrongly accept it.
    for (std::string_view hex : {"41a1b2c3d400050001cafe123499887766", "c0a1b2c3d400050001cafe123499887766"}) {
        SCOPED_TRACE(hex);  // other message types
        EXPECT_NE(dissect_hex(hex).protocol, "LoRaWAN 1.0/1.1 PHY Frame");
    }
}

TEST(DissectLorawan, ProductsWrapModulo2To32) {
    // 1450 * 2962054 = 2^32 + 11004, 16 * 2962054 = 47392864.
    std::vector<uint8_t> frame = bytes_of("40");
    // The resize keeps the 0x40 and fills the rest with zeros, so the first byte alone selects the
    // family. The full cost is 4294978300; the energy product fits in 32 bits unchanged.
    frame.resize(2'962'054, 0x00);
    const DissectedFrame f = dissect_frame(frame);
    EXPECT_EQ(f.protocol, "LoRaWAN 1.0/1.1 PHY Frame");
    EXPECT_EQ(f.cost_metric, 11004u);
    EXPECT_EQ(f.energy_uj, 47'392'864u);
}

}  // namespace first_stage_test
}  // namespace
