#include "hal/hal_self_test.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "hal/enclave.hpp"
#include "hal/ledger.hpp"
#include "hal/ota.hpp"
#include "hal/rtl_tcp.hpp"
#include "hal/scpi.hpp"
#include "base/crc.hpp"
#include "base/digest.hpp"
#include "rf/dsp/numerics.hpp"

namespace hal {
namespace {

constexpr std::chrono::milliseconds kUdpReceiveTimeout{250};
constexpr size_t kUdpReceiveBuffer = 8192;
constexpr size_t kUdpMaxDatagrams = 8;
constexpr size_t kToneSamples = 1024;
constexpr int64_t kToneStep = 96;
constexpr int32_t kToneAmplitude = 2000;
constexpr uint64_t kVitaPackets = 4;
constexpr uint64_t kRtlTcpBlockedHz = 868'000'000;
constexpr uint64_t kRtlTcpTuneHz = 915'000'000;
constexpr uint32_t kRtlTcpRateHz = 1'024'000;
constexpr size_t kRtlTcpExpectedCommands = 3;
constexpr uint64_t kScpiBlockedStartHz = 860'000'000;
constexpr uint64_t kScpiBlockedStopHz = 880'000'000;
constexpr uint64_t kScpiStartHz = 902'000'000;
constexpr uint64_t kScpiStopHz = 928'000'000;
constexpr uint64_t kShuntRawReading = 120;
constexpr std::string_view kFirstBundle = "corridor-firmware-v2";
constexpr std::string_view kStaleBundle = "stale-firmware-v1";
constexpr size_t kCobsChunk = 17;
constexpr size_t kCobsZeroFrame = 164;
constexpr size_t kCobsLetterFrame = 48;

void put_be32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

using Failure = std::optional<std::string>;

Failure step_vita49(HalSelfTestReport& report) {
    auto receiver = hal_udp_bind_loopback();
    if (!receiver) return receiver.error();
    std::string error = receiver->set_read_timeout(kUdpReceiveTimeout);
    if (!error.empty()) return error;
    IqRing ring = iq_ring_new(4096);
    const auto receiver_at = receiver->local_endpoint(error);
    if (!receiver_at) return error;
    auto sender = hal_udp_bind_loopback();
    if (!sender) return sender.error();
    error = sender->connect(*receiver_at);
    if (!error.empty()) return error;
    // The receiver hears its sender only: no other local process can feed it.
    const auto sender_at = sender->local_endpoint(error);
    if (!sender_at) return error;
    error = receiver->connect(*sender_at);
    if (!error.empty()) return error;

    std::vector<IqPair> tone(kToneSamples);
    for (size_t i = 0; i < kToneSamples; ++i) {
        const auto cs = rf::sincos_q14(kToneStep * static_cast<int64_t>(i), static_cast<int64_t>(kToneSamples));
        tone[i].i = static_cast<int16_t>((kToneAmplitude * cs.cos_q14) >> 14);
        tone[i].q = static_cast<int16_t>((kToneAmplitude * cs.sin_q14) >> 14);
    }
    uint32_t count = 0;
    for (size_t at = 0; at < tone.size(); at += VITA49_SAMPLES_PER_PACKET, ++count) {
        const size_t n = std::min(VITA49_SAMPLES_PER_PACKET, tone.size() - at);
        error = sender->send(vita49_build_packet(count, std::span<const IqPair>(tone.data() + at, n)));
        if (!error.empty()) return error;
    }

    std::vector<uint8_t> buffer(kUdpReceiveBuffer);
    for (size_t k = 0; k < kUdpMaxDatagrams; ++k) {
        const auto got = receiver->receive(buffer);
        if (got.timed_out) break;
        if (!got.error.empty()) return fmt::format("UDP recv error: {}", got.error);
        if (auto bad = vita49_ingest_datagram(std::span<const uint8_t>(buffer.data(), got.size), ring)) return bad;
        ++report.vita49_packets_rx;
    }
    const auto spectrum = spectrum_fft1024_peaks(iq_ring_snapshot(ring));
    report.wideband_fft_bins = spectrum.fft_len;
    report.wideband_peak_bin = spectrum.peak_bin;
    report.wideband_cfar_count = spectrum.peaks.size();
    if (report.vita49_packets_rx != kVitaPackets || spectrum.fft_len != SPECTRUM_FFT_LEN || spectrum.peaks.empty())
        return std::string("UDP VITA-49.2 ring FFT self-test failed");
    return std::nullopt;
}

Failure step_rtl_tcp(HalSelfTestReport& report) {
    auto server = hal_rtl_tcp_loopback_start();
    if (!server) return server.error();
    uint64_t samples = 0;
    {
        auto client = rtl_tcp_connect(server->address);
        if (!client) return client.error();
        report.rtl_tcp_tuner_id = client->header.tuner_type;
        const auto blocked = rtl_tcp_set_center_freq(*client, kRtlTcpBlockedHz);
        report.rtl_tcp_e0406_blocked = blocked && starts_with(*blocked, "E0406");
        if (auto e = rtl_tcp_set_center_freq(*client, kRtlTcpTuneHz)) return e;
        if (auto e = rtl_tcp_send_command(*client, RTL_TCP_SET_SAMPLE_RATE, kRtlTcpRateHz)) return e;
        if (auto e = rtl_tcp_set_manual_gain(*client)) return e;
        IqRing ring = iq_ring_new(2048);
        auto read = rtl_tcp_read_iq_block(*client, ring);
        if (!read) return read.error();
        samples = *read;
        report.rtl_tcp_samples_rx = samples;
        report.rtl_tcp_peak_bin = spectrum_fft1024_peaks(iq_ring_snapshot(ring)).peak_bin;
    }  // the client is released before the dongle is joined
    const auto log = server->peer.join();
    const size_t commands = log ? log->size() : 0;
    if (report.rtl_tcp_tuner_id != RTL_TCP_LOOPBACK_TUNER || samples != RTL_TCP_BLOCK_SAMPLES || !report.rtl_tcp_e0406_blocked ||
        commands != kRtlTcpExpectedCommands)
        return std::string("rtl_tcp CU8 streaming self-test failed");
    return std::nullopt;
}

Failure step_scpi(HalSelfTestReport& report) {
    auto server = scpi_loopback_start();
    if (!server) return server.error();
    {
        auto connection = scpi_connect(server->address);
        if (!connection) return connection.error();
        auto idn = scpi_query_idn(*connection);
        if (!idn) return idn.error();
        report.scpi_idn = std::move(*idn);
        const auto blocked = scpi_set_sweep(*connection, kScpiBlockedStartHz, kScpiBlockedStopHz);
        report.scpi_e0406_blocked = blocked && starts_with(*blocked, "E0406");
        if (auto e = scpi_set_sweep(*connection, kScpiStartHz, kScpiStopHz)) return e;
        auto match = scpi_fetch_touchstone(*connection);
        if (!match) return match.error();
        report.scpi_matched_vswr_x100 = match->matched_vswr_x100;
    }  // the connection is released before the instrument is joined, on every path
    (void)server->peer.join();
    return std::nullopt;
}

LedgerHeader step_ledger(HalSelfTestReport& report) {
    const ShuntMeterConfig meter;
    const LedgerEnergyRecord record = ledger_record_from_energy(meter.current_lsb, kShuntRawReading);
    const LedgerHeader header = ledger_header_build(record);
    report.shunt_microjoules = record.energy_uj;
    report.ledger_frame_hex = hex_encode(header);
    return header;
}

Failure step_enclave(HalSelfTestReport& report, std::string_view temp_dir, uint64_t pid) {
    const std::string path = (std::filesystem::path(std::string(temp_dir)) / fmt::format("zm-enclave-{}.json", pid)).string();
    (void)std::remove(path.c_str());
    const base::Blake3Digest seed = base::blake3_digest(HAL_SELF_TEST_SEED_LABEL);
    auto enclave = enclave_open_or_provision(path, seed);
    if (!enclave) return enclave.error();
    auto signature = enclave_sign_ota_bundle(*enclave, base::as_bytes(kFirstBundle));
    if (!signature) return signature.error();
    report.enclave_epoch_accepted = enclave->epoch_floor;
    const auto stale = enclave_sign_ota_bundle(*enclave, base::as_bytes(kStaleBundle));
    report.enclave_rollback_rejected = !stale && starts_with(stale.error(), "E_ROLLBACK");
    report.enclave_sig_verified =
        signature->size() == MLDSA65_SIGNATURE_BYTES && ota_bundle_verify(enclave->public_key, base::as_bytes(kFirstBundle), *signature);
    (void)std::remove(path.c_str());
    return std::nullopt;
}

Failure step_cobs(HalSelfTestReport& report, const LedgerHeader& header) {
    const std::vector<uint8_t> frames_in[] = {
        std::vector<uint8_t>(header.begin(), header.end()),
        std::vector<uint8_t>(kCobsLetterFrame, 'T'),
        std::vector<uint8_t>(kCobsZeroFrame, 0x00),
    };
    std::vector<uint8_t> stream = {0xFF, 0x01, 0x00};  // malformed: the decoder must drop it
    for (const auto& frame : frames_in) {
        auto encoded = cobs_encode(frame);
        if (!encoded) return encoded.error();
        stream.insert(stream.end(), encoded->begin(), encoded->end());
    }
    CobsDecoder decoder = cobs_decoder_new();
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at < stream.size(); at += kCobsChunk) {
        const size_t n = std::min(kCobsChunk, stream.size() - at);
        for (auto& f : cobs_stream_decode(decoder, std::span<const uint8_t>(stream.data() + at, n))) frames.push_back(std::move(f));
    }
    report.cobs_frames_rx = frames.size();
    if (frames.size() != 3 || frames[0] != frames_in[0] || frames[2].size() != kCobsZeroFrame)
        return std::string("COBS serial streaming self-test failed");
    return std::nullopt;
}

}  // namespace

std::vector<uint8_t> vita49_build_packet(uint32_t packet_count, std::span<const IqPair> samples) {
    const uint32_t words = static_cast<uint32_t>(VITA49_PREFIX_BYTES / 4 + samples.size());
    std::vector<uint8_t> packet;
    packet.reserve(4 * words);
    put_be32(packet, VITA49_HEADER_BASE + ((packet_count % 16) << 16) + (words & 0xFFFF));
    put_be32(packet, VITA49_STREAM_ID);
    put_be32(packet, VITA49_TIMESTAMP_S);
    for (const IqPair s : samples) put_be32(packet, uint32_t(uint16_t(s.i)) << 16 | uint16_t(s.q));
    return packet;
}

std::optional<std::string> vita49_ingest_datagram(std::span<const uint8_t> datagram, IqRing& ring) {
    const size_t n = datagram.size();
    if (n < VITA49_PREFIX_BYTES || n % 4 != 0) return std::string("invalid VITA-49.2 packet framing");
    const size_t words = size_t{datagram[2]} << 8 | datagram[3];
    if (words * 4 != n) return std::string("VITA-49.2 packet word count mismatch");
    for (size_t at = VITA49_PREFIX_BYTES; at < n; at += 4) {
        const auto i = static_cast<int16_t>(uint16_t(datagram[at] << 8 | datagram[at + 1]));
        const auto q = static_cast<int16_t>(uint16_t(datagram[at + 2] << 8 | datagram[at + 3]));
        iq_ring_push(ring, IqPair{i, q});
    }
    return std::nullopt;
}

void hal_self_test_finish(HalSelfTestReport& r) {
    r.ok = r.enclave_sig_verified && r.enclave_rollback_rejected && r.scpi_e0406_blocked;
    const std::string receipt_line = fmt::format("{}|{}|{}|{}|{}|{}", r.vita49_packets_rx, r.wideband_peak_bin, r.rtl_tcp_peak_bin,
                                                 r.scpi_matched_vswr_x100, r.shunt_microjoules, r.enclave_sig_verified);
    r.blake3_receipt = base::blake3_hex(receipt_line);
    r.summary = fmt::format(
        "{} · UDP VITA-49.2 ({} pkts -> 1024-pt peak bin {}) · rtl_tcp CU8 ({} smp -> peak bin {}, E0406={}) · COBS ({} frames) · "
        "SCPI VSWR={}.{:02}:1 · ZUZO {}uJ · Enclave ML-DSA-65={}",
        r.ok ? "HAL PASS" : "HAL FAIL", r.vita49_packets_rx, r.wideband_peak_bin, r.rtl_tcp_samples_rx, r.rtl_tcp_peak_bin,
        r.rtl_tcp_e0406_blocked, r.cobs_frames_rx, r.scpi_matched_vswr_x100 / 100, r.scpi_matched_vswr_x100 % 100, r.shunt_microjoules,
        r.enclave_sig_verified);
}

std::string hal_self_test_json(const HalSelfTestReport& r) {
    nlohmann::ordered_json j;
    j["ok"] = r.ok;
    j["vita49_packets_rx"] = r.vita49_packets_rx;
    j["wideband_fft_bins"] = r.wideband_fft_bins;
    j["wideband_peak_bin"] = r.wideband_peak_bin;
    j["wideband_cfar_count"] = r.wideband_cfar_count;
    j["rtl_tcp_tuner_id"] = r.rtl_tcp_tuner_id;
    j["rtl_tcp_samples_rx"] = r.rtl_tcp_samples_rx;
    j["rtl_tcp_peak_bin"] = r.rtl_tcp_peak_bin;
    j["rtl_tcp_e0406_blocked"] = r.rtl_tcp_e0406_blocked;
    j["scpi_idn"] = r.scpi_idn;
    j["scpi_matched_vswr_x100"] = r.scpi_matched_vswr_x100;
    j["scpi_e0406_blocked"] = r.scpi_e0406_blocked;
    j["shunt_microjoules"] = r.shunt_microjoules;
    j["ledger_frame_hex"] = r.ledger_frame_hex;
    j["enclave_epoch_accepted"] = r.enclave_epoch_accepted;
    j["enclave_rollback_rejected"] = r.enclave_rollback_rejected;
    j["enclave_sig_verified"] = r.enclave_sig_verified;
    j["cobs_frames_rx"] = r.cobs_frames_rx;
    j["blake3_receipt"] = r.blake3_receipt;
    j["summary"] = r.summary;
    // The texts are valid UTF-8; a stray byte would be replaced, never thrown over.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

base::Expected<HalSelfTestReport> run_hal_self_test(std::string_view temp_dir, uint64_t pid) {
    using Result = base::Expected<HalSelfTestReport>;
    HalSelfTestReport report;
    if (auto e = step_vita49(report)) return Result::failure(*e);
    if (auto e = step_rtl_tcp(report)) return Result::failure(*e);
    if (auto e = step_scpi(report)) return Result::failure(*e);
    const LedgerHeader header = step_ledger(report);
    if (auto e = step_enclave(report, temp_dir, pid)) return Result::failure(*e);
    if (auto e = step_cobs(report, header)) return Result::failure(*e);
    hal_self_test_finish(report);
    return report;
}

}  // namespace hal
