// The hardware self-test: every device link exercised end to end against loopback peers
// (a VITA-49.2 stream over UDP into the ring and spectrum, the rtl_tcp dongle, the SCPI
// instrument, the ledger header, the key store with OTA signing, COBS over a chunked
// stream), collected into one report.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "hal/iq_ring.hpp"

namespace hal {

// VITA-49.2 signal data packets as the self-test writes them: header, stream id and
// integer-seconds timestamp, then one word per sample (I high, Q low), all big-endian.
inline constexpr uint32_t VITA49_HEADER_BASE = 0x18D00000;
inline constexpr uint32_t VITA49_STREAM_ID = 0x5A4D0001;  // "ZM", 0, 1
inline constexpr uint32_t VITA49_TIMESTAMP_S = 1796400000;
inline constexpr size_t VITA49_PREFIX_BYTES = 12;
inline constexpr size_t VITA49_SAMPLES_PER_PACKET = 256;

std::vector<uint8_t> vita49_build_packet(uint32_t packet_count, std::span<const IqPair> samples);
// Checks one received datagram and pushes its samples.
base::Status vita49_ingest_datagram(std::span<const uint8_t> datagram, IqRing& ring);

// The fixed label whose BLAKE3 digest seeds the self-test's key store. It ships in the
// binary, so the key pair it gives is public: a self-test vector, trusted nowhere else.
inline constexpr std::string_view HAL_SELF_TEST_SEED_LABEL = "zorvik-hal-self-test-v1";
static_assert(HAL_SELF_TEST_SEED_LABEL.size() == 23);

struct HalSelfTestReport {
    bool ok = false;
    uint64_t vita49_packets_rx = 0;
    uint64_t wideband_fft_bins = 0;
    uint64_t wideband_peak_bin = 0;
    uint64_t wideband_cfar_count = 0;
    uint32_t rtl_tcp_tuner_id = 0;
    uint64_t rtl_tcp_samples_rx = 0;
    uint64_t rtl_tcp_peak_bin = 0;
    bool rtl_tcp_e0406_blocked = false;
    std::string scpi_idn;
    uint32_t scpi_matched_vswr_x100 = 0;
    bool scpi_e0406_blocked = false;
    uint64_t shunt_microjoules = 0;
    std::string ledger_frame_hex;
    uint64_t enclave_epoch_accepted = 0;
    bool enclave_rollback_rejected = false;
    bool enclave_sig_verified = false;
    uint64_t cobs_frames_rx = 0;
    std::string blake3_receipt;
    std::string summary;
};

// Runs every step in order; the first error ends the run with its text. The key store
// lives at `temp_dir`/zm-enclave-{pid}.json only while step 5 runs.
base::Expected<HalSelfTestReport> run_hal_self_test(std::string_view temp_dir, uint64_t pid);

// Fills `ok`, the receipt and the summary from the other fields. The summary begins with
// "HAL FAIL" instead of "HAL PASS" when the report is not ok.
void hal_self_test_finish(HalSelfTestReport& report);

// The report as a two-space indented JSON object, keys in declaration order.
std::string hal_self_test_json(const HalSelfTestReport& report);

}  // namespace hal
