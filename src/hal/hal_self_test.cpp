#include "hal/hal_self_test.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/byte_order.hpp"
#include "base/bytes.hpp"
#include "base/crc.hpp"
#include "base/digest.hpp"
#include "base/file_rules.hpp"
#include "base/hex.hpp"
#include "base/path_walk.hpp"
#include "base/stop_signals.hpp"
#include "base/system_error.hpp"
#include "base/unique_fd.hpp"
#include "hal/enclave.hpp"
#include "hal/ledger.hpp"
#include "hal/ota.hpp"
#include "hal/rtl_tcp.hpp"
#include "hal/scpi.hpp"
#include "rf/dsp/trig.hpp"
#include "rf/formats/cobs.hpp"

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

base::Status step_vita49(HalSelfTestReport& report) {
    auto receiver = hal_udp_bind_loopback();
    if (!receiver) return receiver.error_value();
    if (auto set = receiver->set_read_timeout(kUdpReceiveTimeout); !set) return set;
    IqRing ring = iq_ring_new(4096);
    const auto receiver_at = receiver->local_endpoint();
    if (!receiver_at) return receiver_at.error_value();
    auto sender = hal_udp_bind_loopback();
    if (!sender) return sender.error_value();
    if (auto connected = sender->connect(*receiver_at); !connected) return connected;
    // The receiver hears its sender only: no other local process can feed it.
    const auto sender_at = sender->local_endpoint();
    if (!sender_at) return sender_at.error_value();
    if (auto connected = receiver->connect(*sender_at); !connected) return connected;

    std::vector<IqPair> tone(kToneSamples);
    for (size_t i = 0; i < kToneSamples; ++i) {
        const auto cs = rf::sincos_q14(kToneStep * static_cast<int64_t>(i), static_cast<int64_t>(kToneSamples));
        tone[i].i = static_cast<int16_t>((kToneAmplitude * cs.cos_q14) >> 14);
        tone[i].q = static_cast<int16_t>((kToneAmplitude * cs.sin_q14) >> 14);
    }
    uint32_t count = 0;
    for (size_t at = 0; at < tone.size(); at += VITA49_SAMPLES_PER_PACKET, ++count) {
        const size_t n = std::min(VITA49_SAMPLES_PER_PACKET, tone.size() - at);
        if (auto sent = sender->send(vita49_build_packet(count, std::span<const IqPair>(tone.data() + at, n))); !sent)
            return sent;
    }

    std::vector<uint8_t> buffer(kUdpReceiveBuffer);
    for (size_t k = 0; k < kUdpMaxDatagrams; ++k) {
        const auto got = receiver->receive(buffer);
        if (!got) return base::Status::failure(fmt::format("UDP recv error: {}", got.error()));
        if (got->timed_out) break;
        if (auto ingested = vita49_ingest_datagram(std::span<const uint8_t>(buffer.data(), got->size), ring); !ingested)
            return ingested;
        ++report.vita49_packets_rx;
    }
    const auto spectrum = spectrum_fft1024_peaks(iq_ring_snapshot(ring));
    report.wideband_fft_bins = spectrum.fft_len;
    report.wideband_peak_bin = spectrum.peak_bin;
    report.wideband_cfar_count = spectrum.peaks.size();
    if (report.vita49_packets_rx != kVitaPackets || spectrum.fft_len != SPECTRUM_FFT_LEN || spectrum.peaks.empty())
        return base::Status::failure("UDP VITA-49.2 ring FFT self-test failed");
    return {};
}

base::Status step_rtl_tcp(HalSelfTestReport& report) {
    auto server = hal_rtl_tcp_loopback_start();
    if (!server) return server.error_value();
    uint64_t samples = 0;
    {
        auto client = rtl_tcp_connect(server->address);
        if (!client) return client.error_value();
        report.rtl_tcp_tuner_id = client->header.tuner_type;
        report.rtl_tcp_e0406_blocked = rtl_tcp_set_center_freq(*client, kRtlTcpBlockedHz).refused();
        if (auto e = rtl_tcp_set_center_freq(*client, kRtlTcpTuneHz); !e) return e;
        if (auto e = rtl_tcp_send_command(*client, RTL_TCP_SET_SAMPLE_RATE, kRtlTcpRateHz); !e) return e;
        if (auto e = rtl_tcp_set_manual_gain(*client); !e) return e;
        IqRing ring = iq_ring_new(2048);
        auto read = rtl_tcp_read_iq_block(*client, ring);
        if (!read) return read.error_value();
        samples = *read;
        report.rtl_tcp_samples_rx = samples;
        report.rtl_tcp_peak_bin = spectrum_fft1024_peaks(iq_ring_snapshot(ring)).peak_bin;
    }  // the client is released before the dongle is joined
    const auto log = server->peer.join();
    const size_t commands = log ? log->size() : 0;
    if (report.rtl_tcp_tuner_id != RTL_TCP_LOOPBACK_TUNER || samples != RTL_TCP_BLOCK_SAMPLES ||
        !report.rtl_tcp_e0406_blocked || commands != kRtlTcpExpectedCommands)
        return base::Status::failure("rtl_tcp CU8 streaming self-test failed");
    return {};
}

base::Status step_scpi(HalSelfTestReport& report) {
    auto server = scpi_loopback_start();
    if (!server) return server.error_value();
    {
        // The instrument's own bound, not the 0.5 s for a running instrument: the first
        // reply waits for the instrument's thread to start and accept.
        auto connection = scpi_connect(server->address, SCPI_LOOPBACK_READ_TIMEOUT);
        if (!connection) return connection.error_value();
        auto idn = scpi_query_idn(*connection);
        if (!idn) return idn.error_value();
        report.scpi_idn = std::move(*idn);
        report.scpi_e0406_blocked = scpi_set_sweep(*connection, kScpiBlockedStartHz, kScpiBlockedStopHz).refused();
        if (auto e = scpi_set_sweep(*connection, kScpiStartHz, kScpiStopHz); !e) return e;
        auto match = scpi_fetch_touchstone(*connection);
        if (!match) return match.error_value();
        report.scpi_matched_vswr_x100 = match->matched_vswr_x100;
    }  // the connection is released before the instrument is joined, on every path
    // The instrument yields only that it ended; the sweep read above is the check.
    (void)server->peer.join();
    return {};
}

LedgerHeader step_ledger(HalSelfTestReport& report) {
    const ShuntMeterConfig meter;
    const LedgerEnergyRecord record = ledger_record_from_energy(meter.current_lsb, kShuntRawReading);
    const LedgerHeader header = ledger_header_build(record);
    report.shunt_microjoules = record.energy_uj;
    report.ledger_frame_hex = base::hex_encode_lower(header);
    return header;
}

// The self-test's key store, at its name in the folder the walk of the temporary folder
// reached and judged: saved there, and every removal and the stop-signal guard act from
// there, so that a link planted on the way, or the folder swapped meanwhile, never sends the
// secret key or a removal anywhere else. What stood at the name before this run is judged
// by the shared-folder rule before it is removed, as a write judges it: another user's
// entry in a shared folder stays. The store this run makes is known by the file each save
// put at the name, held from the moment it is there, never by the owner a namespace shows
// for it: when this ends, on every path and on a stop signal alike, the name is removed
// while it still is that file, and where the file keeps a name even so (a file mounted over
// it, or moved or linked away), it is emptied; a file the next save replaced is emptied
// then where it keeps a name. So no file holding the secret key stays behind, and no other
// is touched.
class SelfTestStore {
public:
    SelfTestStore(EnclaveLocation location, const base::WriterIdentity& writer)
        : enclave_{std::move(location), {}, {}, 0}, writer_(writer) {}
    SelfTestStore(const SelfTestStore&) = delete;
    SelfTestStore& operator=(const SelfTestStore&) = delete;
    // The guard goes with the removal, before a stop signal's handler could act once more.
    ~SelfTestStore() {
        const base::StopSignalsHeld held;
        remove_made();
        guard_.release();
    }

    // Removes what stood at the name before this run where the shared-folder rule lets this
    // user take it, judged by the walk a save makes of the name; "`{path}`: Permission
    // denied" where the rule refuses it, and it stays. Where nothing can be seen there,
    // nothing is removed.
    [[nodiscard]] base::Status remove_earlier() const {
        const EnclaveLocation& at = enclave_.location;
        const auto walked = base::walk_path_from(at.folder.get(), at.name, base::LastName::Keep, writer_);
        if (!walked && walked.error_value().system_error == EACCES)
            return base::Status::failure(fmt::format("`{}`: {}", at.path, base::system_error_text(EACCES)));
        if (walked && walked->end != base::PathEnd::Missing) (void)::unlinkat(at.folder.get(), at.name.c_str(), 0);
        return {};
    }

    [[nodiscard]] base::Status provision(std::span<const uint8_t, MLDSA65_SEED_BYTES> seed) {
        return saving([&] { return enclave_provision(enclave_, seed); });
    }

    [[nodiscard]] base::Expected<OtaBundleSignature> sign(std::string_view label) {
        return saving([&] { return enclave_sign_ota_bundle(enclave_, base::as_bytes(label)); });
    }

    const Enclave& enclave() const { return enclave_; }

private:
    // Runs a change that may save the store with stop signals held until the file its save
    // put at the name is guarded: a stop signal meanwhile removes that file then. The guard
    // is let go first, as the save may replace the file it names. Where the new guard cannot
    // be taken, the file goes at once.
    template <typename Change>
    auto saving(Change change) -> decltype(change()) {
        const base::StopSignalsHeld held;
        guard_.release();
        auto changed = change();
        if (auto guarded = guard_made(); !guarded) {
            remove_made();
            return base::Error{fmt::format("write tmp enclave: {}", guarded.error())};
        }
        return changed;
    }

    // Guards the file the last save made, anew after every change: a save may have made
    // another.
    [[nodiscard]] base::Status guard_made() {
        const EnclaveLocation& at = enclave_.location;
        if (!at.made.exists()) return {};
        auto guard = base::RemovedOnStop::guard(at.folder.get(), at.name, at.made);
        if (!guard) return guard.error_value();
        guard_ = std::move(*guard);
        return {};
    }

    void remove_made() const {
        const EnclaveLocation& at = enclave_.location;
        base::remove_made_file(at.folder.get(), at.name.c_str(), at.made);
    }

    Enclave enclave_;
    base::WriterIdentity writer_;
    base::RemovedOnStop guard_;
};

base::Status step_enclave(HalSelfTestReport& report, std::string_view temp_dir, uint64_t pid) {
    const std::string name = fmt::format("zm-enclave-{}.json", pid);
    const std::string path = (std::filesystem::path(std::string(temp_dir)) / name).string();
    // The temporary folder is made (where it is missing) and walked once, under the
    // shared-folder rule; where the walk refuses it, nothing is removed.
    const base::WriterIdentity writer = base::read_writer_identity();
    auto folder = base::create_and_open_parent_folder(path, writer);
    if (!folder) return base::Status::failure(fmt::format("mkdir enclave error: {}", folder.error()));
    SelfTestStore store(EnclaveLocation{std::move(*folder), name, path, {}}, writer);
    // A store an earlier run with this pid left (none is usual) goes first, so that its key
    // does not outlive this run even where this run's first save fails.
    if (auto removed = store.remove_earlier(); !removed)
        return base::Status::failure(fmt::format("write tmp enclave: {}", removed.error()));
    // Always a fresh store: this run reads no file it did not make.
    const base::Blake3Digest seed = base::blake3_digest(HAL_SELF_TEST_SEED_LABEL);
    if (auto provisioned = store.provision(seed); !provisioned) return provisioned;
    auto signature = store.sign(kFirstBundle);
    if (!signature) return signature.error_value();
    const Enclave& enclave = store.enclave();
    report.enclave_epoch_accepted = enclave.epoch_floor;
    report.enclave_rollback_rejected = store.sign(kStaleBundle).refused();
    report.enclave_sig_verified = signature->size() == MLDSA65_SIGNATURE_BYTES &&
                                  ota_bundle_verify(enclave.public_key, base::as_bytes(kFirstBundle), *signature);
    return {};
}

base::Status step_cobs(HalSelfTestReport& report, const LedgerHeader& header) {
    const std::vector<uint8_t> frames_in[] = {
        std::vector<uint8_t>(header.begin(), header.end()),
        std::vector<uint8_t>(kCobsLetterFrame, 'T'),
        std::vector<uint8_t>(kCobsZeroFrame, 0x00),
    };
    std::vector<uint8_t> stream = {0xFF, 0x01, 0x00};  // malformed: the decoder must drop it
    for (const auto& frame : frames_in) {
        auto encoded = rf::cobs_encode(frame);
        if (!encoded) return encoded.error_value();
        stream.insert(stream.end(), encoded->begin(), encoded->end());
    }
    rf::CobsDecoder decoder = rf::cobs_decoder_new();
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at < stream.size(); at += kCobsChunk) {
        const size_t n = std::min(kCobsChunk, stream.size() - at);
        for (auto& f : rf::cobs_stream_decode(decoder, std::span<const uint8_t>(stream.data() + at, n)))
            frames.push_back(std::move(f));
    }
    report.cobs_frames_rx = frames.size();
    if (frames.size() != 3 || frames[0] != frames_in[0] || frames[2].size() != kCobsZeroFrame)
        return base::Status::failure("COBS serial streaming self-test failed");
    return {};
}

}  // namespace

std::vector<uint8_t> vita49_build_packet(uint32_t packet_count, std::span<const IqPair> samples) {
    const uint32_t words = static_cast<uint32_t>(VITA49_PREFIX_BYTES / 4 + samples.size());
    std::vector<uint8_t> packet;
    packet.reserve(4 * words);
    base::append_be32(packet, VITA49_HEADER_BASE + ((packet_count % 16) << 16) + (words & 0xFFFF));
    base::append_be32(packet, VITA49_STREAM_ID);
    base::append_be32(packet, VITA49_TIMESTAMP_S);
    for (const IqPair s : samples) base::append_be32(packet, uint32_t(uint16_t(s.i)) << 16 | uint16_t(s.q));
    return packet;
}

base::Status vita49_ingest_datagram(std::span<const uint8_t> datagram, IqRing& ring) {
    const size_t n = datagram.size();
    if (n < VITA49_PREFIX_BYTES || n % 4 != 0) return base::Status::failure("invalid VITA-49.2 packet framing");
    const size_t words = base::load_be16(datagram, 2);
    if (words * 4 != n) return base::Status::failure("VITA-49.2 packet word count mismatch");
    for (size_t at = VITA49_PREFIX_BYTES; at < n; at += 4) {
        const auto i = static_cast<int16_t>(base::load_be16(datagram, at));
        const auto q = static_cast<int16_t>(base::load_be16(datagram, at + 2));
        iq_ring_push(ring, IqPair{i, q});
    }
    return {};
}

void hal_self_test_finish(HalSelfTestReport& r) {
    r.ok = r.enclave_sig_verified && r.enclave_rollback_rejected && r.scpi_e0406_blocked;
    const std::string receipt_line = fmt::format("{}|{}|{}|{}|{}|{}", r.vita49_packets_rx, r.wideband_peak_bin,
                                                 r.rtl_tcp_peak_bin, r.scpi_matched_vswr_x100, r.shunt_microjoules,
                                                 r.enclave_sig_verified);
    r.blake3_receipt = base::blake3_hex(receipt_line);
    r.summary = fmt::format(
        "{} · UDP VITA-49.2 ({} pkts -> 1024-pt peak bin {}) · rtl_tcp CU8 ({} smp -> peak bin {}, E0406={}) · COBS "
        "({} frames) · "
        "SCPI VSWR={}.{:02}:1 · ZUZO {}uJ · Enclave ML-DSA-65={}",
        r.ok ? "HAL PASS" : "HAL FAIL", r.vita49_packets_rx, r.wideband_peak_bin, r.rtl_tcp_samples_rx,
        r.rtl_tcp_peak_bin, r.rtl_tcp_e0406_blocked, r.cobs_frames_rx, r.scpi_matched_vswr_x100 / 100,
        r.scpi_matched_vswr_x100 % 100, r.shunt_microjoules, r.enclave_sig_verified);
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
    if (auto e = step_vita49(report); !e) return Result::failure(e.error());
    if (auto e = step_rtl_tcp(report); !e) return Result::failure(e.error());
    if (auto e = step_scpi(report); !e) return Result::failure(e.error());
    const LedgerHeader header = step_ledger(report);
    if (auto e = step_enclave(report, temp_dir, pid); !e) return Result::failure(e.error());
    if (auto e = step_cobs(report, header); !e) return Result::failure(e.error());
    hal_self_test_finish(report);
    return report;
}

}  // namespace hal
