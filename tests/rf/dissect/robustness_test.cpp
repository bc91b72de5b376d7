// Any bytes and any text dissect without reading outside the frame: every length from
// 0 to 300 with each family's leading bytes, the recognition boundaries, 64 KiB frames
// and odd hex text. Each frame lives in a heap block of exactly its size, so the
// sanitizer build reports any read past its end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "frames.hpp"
#include "rf/dissect/dissect.hpp"
#include "rf/dissect/families.hpp"

namespace {
namespace robustness_test {

using rf::dissect::DissectedFrame;
using namespace dissect_test;

// SplitMix64: a fixed, seedable stream of pseudo-random bytes.
struct Prng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint8_t byte() { return static_cast<uint8_t>(next() >> 56); }
};

// The leading bytes each family (or the frame before it) is recognised by.
const std::vector<std::vector<uint8_t>> kLeads = {
    {},
    text_then("ZMFW"),
    text_then("ZMB1"),
    text_then("ZMIB"),
    bytes_of("d6be898e"),
    bytes_of("d6"),
    bytes_of("1acffc1d"),
    bytes_of("18000000") /* + "ZM" below */,
    text_then("APRS:"),
    bytes_of("03f0"),
    bytes_of("8d"),
    bytes_of("4188"),
    bytes_of("40"),
    bytes_of("80"),
    text_then("!AIVDM,1,1,,A,"),
    text_then("!AIVDO"),
    text_then("!AIVDM,,,,,15M67FC000G?ufbE`FepT@3n00Sa,0*"),
    text_then("ZCZC-"),
    text_then("ZCZC-WXR-TOR-"),
    bytes_of("0102"),
    bytes_of("01"),
    bytes_of("ea78"),
    bytes_of("5575f5ff77ff"),
    bytes_of("755fd7df75f7"),
    bytes_of("7cd215d8"),
    bytes_of("f019"),
    bytes_of("f00d"),
    text_then("RDS:"),
    text_then("JNS1"),
};

// Dissects a copy of the frame in a block of exactly its size and checks what holds for
// every result.
void dissect_exact(const std::vector<uint8_t>& frame) {
    const size_t n = frame.size();
    auto block = std::make_unique<uint8_t[]>(n == 0 ? 1 : n);
    if (n > 0) std::memcpy(block.get(), frame.data(), n);
    const std::span<const uint8_t> bytes(block.get(), n);
    const DissectedFrame f = rf::dissect::dissect_frame(bytes);
    ASSERT_EQ(f.frame_len, n);
    ASSERT_EQ(f.recognized, n >= 4);
    ASSERT_FALSE(f.protocol.empty());
    ASSERT_EQ(f.fields.empty(), n < 4);
    // The second stage on its own, as the pcap path may call it.
    (void)rf::dissect::dissect_frame_more(bytes);
}

std::vector<uint8_t> random_frame(Prng& prng, const std::vector<uint8_t>& lead, size_t n) {
    std::vector<uint8_t> frame(n);
    for (auto& x : frame) x = prng.byte();
    for (size_t i = 0; i < lead.size() && i < n; ++i) frame[i] = lead[i];
    if (lead == bytes_of("18000000") && n >= 6) frame[4] = 'Z', frame[5] = 'M';
    if (lead == bytes_of("03f0") && n >= 2) {  // the pair somewhere else, not at the front
        frame[0] = 0x00;
        const size_t at = n > 2 ? prng.next() % (n - 1) : 0;
        frame[at] = 0x03, frame[at + 1] = 0xF0;
    }
    return frame;
}

TEST(DissectRobustness, EveryLengthWithEveryLead) {
    Prng prng{1};
    for (const auto& lead : kLeads) {
        for (size_t n = 0; n <= 300; ++n) {
            SCOPED_TRACE(testing::Message() << "lead " << base::hex_encode_lower(lead) << ", " << n << " bytes");
            for (int round = 0; round < 2; ++round) dissect_exact(random_frame(prng, lead, n));
        }
    }
}

TEST(DissectRobustness, LengthFieldsMatchingTheFrame) {
    // wM-Bus claims a frame whose first byte is its length less one: every such length.
    Prng prng{2};
    for (size_t n = 0; n <= 256; ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> frame = random_frame(prng, {}, n);
        if (n >= 2) frame[0] = static_cast<uint8_t>(n - 1), frame[1] = 0x44;
        dissect_exact(frame);
    }
    // LoRaWAN FPort offsets 8..23 against frames of 12..24 bytes.
    for (size_t n = 12; n <= 24; ++n) {
        for (unsigned fopts = 0; fopts < 16; ++fopts) {
            std::vector<uint8_t> frame = random_frame(prng, bytes_of("40"), n);
            frame[5] = static_cast<uint8_t>(0x80 | fopts);
            dissect_exact(frame);
        }
    }
    // The desired-state frame at its one length, random content and sealed.
    for (int round = 0; round < 64; ++round) {
        std::vector<uint8_t> frame = random_frame(prng, text_then("ZMFW"), 164);
        dissect_exact(frame);
        seal_zmfw(frame);
        dissect_exact(frame);
    }
}

TEST(DissectRobustness, LargeRandomFrames) {
    Prng prng{3};
    for (const auto& lead : kLeads) {
        SCOPED_TRACE(base::hex_encode_lower(lead));
        dissect_exact(random_frame(prng, lead, 64 * 1024));
    }
}

TEST(DissectRobustness, OddHexText) {
    Prng prng{4};
    constexpr std::string_view kAlphabet = "0123456789abcdefABCDEF xX:-\t\n,zZ\xC3\xA9\xFF";
    for (size_t len = 0; len <= 400; ++len) {
        std::string text(len, ' ');
        for (auto& c : text) c = kAlphabet[prng.next() % kAlphabet.size()];
        SCOPED_TRACE(text);
        const DissectedFrame f = rf::dissect::dissect_hex_text(text);
        EXPECT_EQ(f.recognized, f.frame_len >= 4);
    }
    // An odd number of digits drops the last one.
    EXPECT_EQ(rf::dissect::dissect_hex_text("1acffc1d0").frame_len, 4u);
    EXPECT_EQ(rf::dissect::dissect_hex_text("1acffc1").protocol, "Invalid");
}

// Each family function on its own is safe for any frame, also below the length its
// recognition test guarantees.
TEST(DissectRobustness, FamilyFunctionsOnShortFrames) {
    using Family = DissectedFrame (*)(rf::dissect::Bytes);
    namespace d = rf::dissect;
    constexpr Family kFamilies[] = {
        d::dissect_zmfw,     d::dissect_compact, d::dissect_ble,        d::dissect_ccsds,   d::dissect_vrt,
        d::dissect_aprs,     d::dissect_adsb,    d::dissect_ieee802154, d::dissect_lorawan, d::dissect_ais,
        d::dissect_eas_same, d::dissect_acars,   d::dissect_uat,        d::dissect_p25,     d::dissect_dmr,
        d::dissect_pocsag,   d::dissect_wmbus,   d::dissect_remote_id,  d::dissect_rds,     d::dissect_janus,
    };
    Prng prng{5};
    for (size_t n = 0; n <= 30; ++n) {
        const std::vector<uint8_t> frame = random_frame(prng, {}, n);
        auto block = std::make_unique<uint8_t[]>(n == 0 ? 1 : n);
        if (n > 0) std::memcpy(block.get(), frame.data(), n);
        for (Family family : kFamilies) {
            SCOPED_TRACE(n);
            EXPECT_EQ(family({block.get(), n}).frame_len, n);
        }
    }
}

}  // namespace robustness_test
}  // namespace
