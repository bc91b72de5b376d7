// The custody bundle: its bytes, its block CRCs and the receiver's check against
// tampered and truncated copies.
#include <gtest/gtest.h>

#include <vector>

#include "base/bytes.hpp"
#include "base/crc.hpp"
#include "base/digest.hpp"
#include "base/hex.hpp"
#include "rf/formats/bpv7_bundle.hpp"

namespace {
namespace bpv7_bundle_test {

// Holds the start byte, the primary, hop-count and age blocks, and the first four bytes of the
// payload block. Both the builder's bytes and the report's hex text are compared with it.
constexpr std::string_view kFirst64Hex =
    "9f89070401820282182c0182028213018202821301821b000001a244c39c80071a0036ee804261db850a020000438210018507030000451a00"
    "07530086010100";

// The sizes add up as 1 start byte + 39 primary + 9 hop count + 11 age + 74 payload + 1 end byte =
// 135. If a block changes its length, the offsets of the later blocks move with it.
TEST(CustodyBundle, LayoutAndBlocks) {
    const rf::Bpv7Bundle b = rf::build_custody_bundle();
    ASSERT_EQ(b.bytes.size(), 135u);
    EXPECT_EQ(base::hex_encode_lower(std::span(b.bytes).first(64)), kFirst64Hex);
    EXPECT_EQ(b.primary.offset, 1u);
    EXPECT_EQ(b.primary.length, 39u);
    EXPECT_EQ(b.payload.offset, 60u);  // after the 9-byte hop-count and 11-byte age blocks
    EXPECT_EQ(b.payload.length, 74u);
    EXPECT_EQ(b.bytes.back(), 0xFF);
    // The payload block: its head, the 64-byte string, then its CRC string.
    const std::string payload_hex = base::hex_encode_lower(std::span(b.bytes).subspan(60, 7));
    // 0x86 opens an array of six items, and 0x58 0x40 announce a string of 64 bytes. These seven
    // bytes put the payload data at 67..130.
    EXPECT_EQ(payload_hex, "86010100015840");
    const std::vector<uint8_t> payload = rf::custody_payload();
    ASSERT_EQ(payload.size(), 64u);
    EXPECT_EQ(std::string(payload.begin(), payload.begin() + 18), "BPv7-ZM6G-CUSTODY:");
    // The filler is computed from the index in the whole payload, not from the end of the
    // 18-character prefix: index 18 gives 165 + 666 = 831, which is 63 modulo 256.
    EXPECT_EQ(payload[18], (165 + 37 * 18) % 256);
    EXPECT_EQ(payload[63], (165 + 37 * 63) % 256);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), b.bytes.begin() + 67));
    // 0x42 heads a two-byte string. The CRC follows at 132 and 133, just before the end byte at
    // 134.
    EXPECT_EQ(b.bytes[131], 0x42);
}

TEST(CustodyBundle, BlockCrcsAreX25HighByteFirst) {
    // 0x906E is the well-known check value of CRC-16/X.25 for these nine digits, so this line pins
    // the CRC variant before any block is compared.
    EXPECT_EQ(base::crc16_x25(base::as_bytes("123456789")), 0x906E);
    const rf::Bpv7Bundle b = rf::build_custody_bundle();
    EXPECT_EQ(b.bytes[38], 0x61);
    EXPECT_EQ(b.bytes[39], 0xDB);
    // Payload CRC over the block with its two CRC bytes zero.
    std::vector<uint8_t> block(b.bytes.begin() + 60, b.bytes.begin() + 134);
    // Block index 72 is bundle byte 132. The stored value has to be read before the next line
    // zeroes it, since the CRC is defined over the block with both bytes zero.
    const uint16_t stored = static_cast<uint16_t>(block[72] << 8 | block[73]);
    block[72] = block[73] = 0;
    EXPECT_EQ(base::crc16_x25(block), stored);
}

TEST(CustodyBundle, ReportOfTheIntactBundle) {
    const rf::DtnBpv7Report r = rf::run_dtn_bpv7();
    const rf::Bpv7Bundle b = rf::build_custody_bundle();
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.crc16_valid);
    EXPECT_TRUE(r.custody_accepted);
    EXPECT_FALSE(r.expired);
    EXPECT_EQ(r.bundle_version, 7);
    EXPECT_EQ(r.dest_eid, "ipn:44.1");
    EXPECT_EQ(r.src_eid, "ipn:19.1");
    EXPECT_EQ(r.lifetime_sec, 3600u);
    EXPECT_EQ(r.pass_gap_sec, 480u);
    // Lifetime minus pass gap: 3600 - 480 = 3120.
    EXPECT_EQ(r.holdover_margin_sec, 3120);
    EXPECT_EQ(r.payload_bytes, 64);
    EXPECT_EQ(r.wire_bytes, 135);
    // The hex text stops after 64 bytes, while the receipt below covers all 135.
    EXPECT_EQ(r.cbor_hex, kFirst64Hex);
    EXPECT_EQ(r.blake3_receipt, base::blake3_hex(b.bytes));
    EXPECT_EQ(r.summary, "RFC 9171 DTN BPv7 · 135B CBOR · X.25 CRC16=true · life=3600s gap=480s · custody=true");
}

// The spans stay those of the intact bundle, so only the bytes differ. Byte 0 lies outside both
// blocks and no block CRC covers it, yet crc16_valid must turn false for it too: the flag carries
// the verdict on the framing as well as on the two CRCs.
TEST(CustodyBundle, TamperedBytesFailTheCheck) {
    // Each byte gets its lowest bit flipped.
    struct Case {
        size_t index;
        const char* what;
    };
    const Case kCases[] = {
        {100, "a payload byte"},
        {20, "a primary byte"},
        {38, "the primary CRC high byte"},
        {39, "the primary CRC low byte"},
        {132, "the payload CRC high byte"},
        {133, "the payload CRC low byte"},
        {0, "the indefinite-array start"},
        {1, "the primary array head"},
        {2, "the version"},
        {37, "the primary CRC string head"},
        {61, "the payload block type"},
    };
    const rf::Bpv7Bundle b = rf::build_custody_bundle();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = b.bytes;
        bytes[c.index] ^= 0x01;
        const rf::DtnBpv7Report r = rf::report_custody_bundle(bytes, b.primary, b.payload);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.crc16_valid);
        EXPECT_FALSE(r.custody_accepted);
        EXPECT_NE(r.summary.find("CRC16=false"), std::string::npos);
    }
}

// The cuts fall around block edges: 39 leaves the primary block one byte short, 40 ends right
// behind it, 60 is where the payload block would start, and 133 loses the low CRC byte and the end
// byte.
TEST(CustodyBundle, TruncatedBundlesAndStrayBlocksFailInBounds) {
    const rf::Bpv7Bundle b = rf::build_custody_bundle();
    for (const size_t keep :
         {size_t{0}, size_t{1}, size_t{2}, size_t{12}, size_t{39}, size_t{40}, size_t{60}, size_t{100}, size_t{133}}) {
        SCOPED_TRACE(keep);
        // A copy of exactly the kept bytes, so that any read past them is caught.
        const std::vector<uint8_t> bytes(b.bytes.begin(), b.bytes.begin() + static_cast<ptrdiff_t>(keep));
        EXPECT_FALSE(rf::check_custody_bundle(bytes, b.primary, b.payload));
        EXPECT_FALSE(rf::report_custody_bundle(bytes, b.primary, b.payload).ok);
    }
    struct Spans {
        rf::BundleSpan primary, payload;
        const char* what;
    };
    // A plain offset + length can wrap: SIZE_MAX - 10 + 74 comes out as 63, which looks in range.
    // {60, 76} ends at 136, one past the bundle. {125, 9} ends at 134 like the real payload block,
    // so only its length gives it away.
    const Spans kSpans[] = {
        {{1, SIZE_MAX}, b.payload, "a primary length that wraps"},
        {{SIZE_MAX, 39}, b.payload, "a primary offset past the end"},
        {b.primary, {60, 76}, "a payload reaching past the end"},
        {b.primary, {SIZE_MAX - 10, 74}, "a payload offset that wraps"},
        {{0, 135}, b.payload, "a primary block as long as the bundle"},
        {{1, 11}, b.payload, "a primary block below 12 bytes"},
        {b.primary, {125, 9}, "a payload block below 10 bytes"},
        {{0, 0}, {0, 0}, "empty blocks"},
    };
    for (const Spans& s : kSpans) {
        SCOPED_TRACE(s.what);
        EXPECT_FALSE(rf::check_custody_bundle(b.bytes, s.primary, s.payload));
    }
}

// 0x9B is an array head whose low five bits are 27, which means eight argument bytes, but a single
// byte is left. The check must refuse it without reading on.
TEST(CustodyBundle, PrimaryHeadWithLongArgumentsStaysInBounds) {
    // A head announcing 8 argument bytes right at the end of a short bundle.
    const std::vector<uint8_t> bytes = {0x9F, 0x9B, 0x00};
    EXPECT_FALSE(rf::check_custody_bundle(bytes, {0, 0}, {0, 0}));
}

}  // namespace bpv7_bundle_test
}  // namespace
