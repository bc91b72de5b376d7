/*
 * Pins the exact bytes of a VITA-49.2 packet, the errors for malformed datagrams, and the verdict,
 * receipt and summary text of the hardware self-test report. The packet tests build with one
 * function and feed the bytes to the ingest function, which fills a sample ring. The report test
 * fills the fields by hand, so no hardware step runs, and calls the finish function again after
 * each change.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hal/hal_self_test.hpp"
#include "hal/iq_ring.hpp"

namespace {
namespace hal_self_test_test {

TEST(Vita49, PacketLayout) {
    const std::vector<hal::IqPair> samples = {{1, -1}, {-2000, 2000}};
    const auto packet = hal::vita49_build_packet(17, samples);
    // The low half of the first word is the length in 32-bit words: 5 words, 20 bytes. The count
    // 17 wraps to four bits, giving the 1 in 0xD1. Samples are big-endian 16-bit pairs, so -2000
    // is F8 30 and 2000 is 07 D0.
    const std::vector<uint8_t> expected = {0x18, 0xD1, 0x00, 0x05, 0x5A, 0x4D, 0x00, 0x01, 0x6B, 0x12,
                                           0xE3, 0x80, 0x00, 0x01, 0xFF, 0xFF, 0xF8, 0x30, 0x07, 0xD0};
    EXPECT_EQ(packet, expected);
    auto ring = hal::iq_ring_new(8);
    EXPECT_TRUE(hal::vita49_ingest_datagram(packet, ring).ok());
    EXPECT_EQ(hal::iq_ring_snapshot(ring), samples);
}

TEST(Vita49, ReceivedDatagramChecks) {
    std::vector<hal::IqPair> samples(256);
    const auto good = hal::vita49_build_packet(0, samples);
    ASSERT_EQ(good.size(), 1036u);
    // The true length is 12 + 256 * 4 = 1036 bytes, or 259 words. Only the size field changes, so
    // framing still passes and the word count check is reached.
    auto wrong_size = good;
    wrong_size[2] = 0x01;
    wrong_size[3] = 0x02;  // 258 words
    std::vector<uint8_t> long_one = good;
    // Two extra bytes leave a length that is not a whole number of words.
    long_one.push_back(0);
    long_one.push_back(0);
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        const char* error;
    };
    const Case cases[] = {
        {"10 bytes", std::vector<uint8_t>(10, 0x18), "invalid VITA-49.2 packet framing"},
        {"1038 bytes", long_one, "invalid VITA-49.2 packet framing"},
        {"size 258", wrong_size, "VITA-49.2 packet word count mismatch"},
        {"empty", {}, "invalid VITA-49.2 packet framing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ring = hal::iq_ring_new(16);
        const auto ingested = hal::vita49_ingest_datagram(c.datagram, ring);
        ASSERT_FALSE(ingested);
        EXPECT_EQ(ingested.error(), c.error);
        EXPECT_EQ(ring.length, 0u);  // nothing pushed
    }
}

TEST(HalSelfTestReport, SummaryReceiptAndFailure) {
    hal::HalSelfTestReport r;
    r.vita49_packets_rx = 4;
    r.wideband_peak_bin = 608;
    r.rtl_tcp_samples_rx = 1024;
    r.rtl_tcp_peak_bin = 576;
    r.rtl_tcp_e0406_blocked = true;
    r.cobs_frames_rx = 3;
    r.scpi_matched_vswr_x100 = 105;
    r.shunt_microjoules = 122;
    r.scpi_e0406_blocked = true;
    r.enclave_sig_verified = true;
    r.enclave_rollback_rejected = true;
    hal::hal_self_test_finish(r);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.blake3_receipt, "133b9f458ff762c4b94d0bb52c7c456d0c53badbc3616c5879c5b469e73b55db");
    EXPECT_EQ(r.summary,
              "HAL PASS · UDP VITA-49.2 (4 pkts -> 1024-pt peak bin 608) · rtl_tcp CU8 (1024 smp -> peak bin 576, "
              "E0406=true) · "
              "COBS (3 frames) · SCPI VSWR=1.05:1 · ZUZO 122uJ · Enclave ML-DSA-65=true");
    // A stale bundle accepted: not ok, and the summary says so.
    r.enclave_rollback_rejected = false;
    // Finishing again must rebuild the verdict and summary from the fields, replacing the earlier
    // pass.
    hal::hal_self_test_finish(r);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.summary.rfind("HAL FAIL · ", 0), 0u);
    // A ratio below 0.10 needs its leading zero: 7 hundredths must print as 0.07, not 0.7.
    r.scpi_matched_vswr_x100 = 7;
    hal::hal_self_test_finish(r);
    EXPECT_NE(r.summary.find("VSWR=0.07:1"), std::string::npos);
}

}  // namespace hal_self_test_test
}  // namespace
