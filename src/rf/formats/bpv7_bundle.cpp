#include "rf/formats/bpv7_bundle.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "base/byte_order.hpp"
#include "base/crc.hpp"
#include "base/digest.hpp"
#include "base/hex.hpp"
#include "rf/formats/cbor.hpp"

namespace rf {
namespace {

constexpr uint64_t kDestNode = 44;
constexpr uint64_t kSourceNode = 19;
constexpr uint64_t kCreationMs = 1'796'450'000'000;  // DTN time of creation
constexpr uint64_t kSequence = 7;
constexpr uint64_t kLifetimeMs = 3'600'000;
constexpr uint64_t kBundleAgeMs = 480'000;  // the gap until the next contact
constexpr uint64_t kHopLimit = 16;
constexpr uint64_t kHopCount = 1;
constexpr size_t kPayloadBytes = 64;
constexpr std::string_view kPayloadTag = "BPv7-ZM6G-CUSTODY:";

// Appends a 2-byte CRC byte string of zeros; returns where the CRC bytes start.
size_t write_crc_placeholder(std::vector<uint8_t>& buffer) {
    buffer.push_back(0x42);
    buffer.push_back(0);
    buffer.push_back(0);
    return buffer.size() - 2;
}

// CRC-16/X-25 of a block whose last two bytes are its CRC, taken as zero.
uint16_t block_crc(std::span<const uint8_t> block) {
    std::vector<uint8_t> copy(block.begin(), block.end());
    copy[copy.size() - 2] = 0;
    copy[copy.size() - 1] = 0;
    return base::crc16_x25(copy);
}

void seal_block(std::vector<uint8_t>& buffer, size_t start) {
    const uint16_t crc = block_crc(std::span<const uint8_t>(buffer).subspan(start));
    base::store_be16(buffer, buffer.size() - 2, crc);
}

bool inside(std::span<const uint8_t> bundle, BundleSpan block) {
    return block.offset <= bundle.size() && block.length <= bundle.size() - block.offset;
}

// A block that lies inside the bundle, is at least min_length long and ends in a
// matching 2-byte CRC byte string.
bool block_crc_matches(std::span<const uint8_t> bundle, BundleSpan block, size_t min_length) {
    if (!inside(bundle, block) || block.length < min_length) return false;
    const auto bytes = bundle.subspan(block.offset, block.length);
    if (bytes[bytes.size() - 3] != 0x42) return false;
    const uint16_t stored = base::load_be16(bytes, bytes.size() - 2);
    return block_crc(bytes) == stored;
}

// The primary block's head at bundle[1]: an array of exactly 9 items, wholly inside the
// bundle, followed by the version byte 7.
bool primary_head_ok(std::span<const uint8_t> bundle) {
    if (bundle.size() < 2) return false;
    const uint8_t initial = bundle[1];
    if (initial >> 5 != static_cast<uint8_t>(CborMajor::Array)) return false;
    const uint8_t info = initial & 0x1F;
    size_t extra = 0;
    uint64_t items = info;
    if (info >= 24 && info <= 27) {
        extra = size_t{1} << (info - 24);
    } else if (info > 27) {
        return false;  // indefinite length or reserved: not a 9-item array
    }
    const size_t head_end = 2 + extra;  // one past the head
    if (head_end > bundle.size()) return false;
    if (extra > 0) items = base::load_be(bundle, 2, extra);
    return items == 9 && head_end < bundle.size() && bundle[head_end] == 7;
}

}  // namespace

std::vector<uint8_t> custody_payload() {
    std::vector<uint8_t> payload(kPayloadTag.begin(), kPayloadTag.end());
    for (size_t i = payload.size(); i < kPayloadBytes; ++i)
        payload.push_back(static_cast<uint8_t>((165 + 37 * i) % 256));
    return payload;
}

Bpv7Bundle build_custody_bundle() {
    Bpv7Bundle bundle;
    auto& b = bundle.bytes;
    b.push_back(0x9F);  // indefinite-length array of blocks

    // Primary block: version, processing flags (no fragmentation), CRC type 1 (CRC-16),
    // destination, source, report-to, creation timestamp, lifetime, CRC.
    const size_t primary = b.size();
    write_cbor_head(b, CborMajor::Array, 9);
    write_cbor_head(b, CborMajor::Unsigned, 7);
    write_cbor_head(b, CborMajor::Unsigned, 4);
    write_cbor_head(b, CborMajor::Unsigned, 1);
    write_cbor_ipn_eid(b, kDestNode);
    write_cbor_ipn_eid(b, kSourceNode);
    write_cbor_ipn_eid(b, kSourceNode);
    write_cbor_head(b, CborMajor::Array, 2);
    write_cbor_head(b, CborMajor::Unsigned, kCreationMs);
    write_cbor_head(b, CborMajor::Unsigned, kSequence);
    write_cbor_head(b, CborMajor::Unsigned, kLifetimeMs);
    write_crc_placeholder(b);
    seal_block(b, primary);
    bundle.primary = {primary, b.size() - primary};

    // Hop-count block (type 10, number 2, no flags, no CRC): [hop limit, hop count].
    std::vector<uint8_t> hop;
    write_cbor_head(hop, CborMajor::Array, 2);
    write_cbor_head(hop, CborMajor::Unsigned, kHopLimit);
    write_cbor_head(hop, CborMajor::Unsigned, kHopCount);
    write_cbor_head(b, CborMajor::Array, 5);
    for (const uint64_t item : {10, 2, 0, 0}) write_cbor_head(b, CborMajor::Unsigned, item);
    write_cbor_bytes(b, hop);

    // Bundle-age block (type 7, number 3, no flags, no CRC): the age in ms.
    std::vector<uint8_t> age;
    write_cbor_head(age, CborMajor::Unsigned, kBundleAgeMs);
    write_cbor_head(b, CborMajor::Array, 5);
    for (const uint64_t item : {7, 3, 0, 0}) write_cbor_head(b, CborMajor::Unsigned, item);
    write_cbor_bytes(b, age);

    // Payload block (type 1, number 1, no flags, CRC-16).
    const size_t payload = b.size();
    write_cbor_head(b, CborMajor::Array, 6);
    for (const uint64_t item : {1, 1, 0, 1}) write_cbor_head(b, CborMajor::Unsigned, item);
    write_cbor_bytes(b, custody_payload());
    write_crc_placeholder(b);
    seal_block(b, payload);
    bundle.payload = {payload, b.size() - payload};

    b.push_back(0xFF);  // break
    return bundle;
}

bool check_custody_bundle(std::span<const uint8_t> bundle, BundleSpan primary, BundleSpan payload) {
    if (bundle.empty() || bundle[0] != 0x9F) return false;
    if (primary.length >= bundle.size() || !block_crc_matches(bundle, primary, 12)) return false;
    if (!block_crc_matches(bundle, payload, 10)) return false;
    return primary_head_ok(bundle);
}

DtnBpv7Report report_custody_bundle(std::span<const uint8_t> bundle, BundleSpan primary, BundleSpan payload) {
    DtnBpv7Report r;
    r.ok = check_custody_bundle(bundle, primary, payload);
    r.bundle_version = 7;
    r.dest_eid = fmt::format("ipn:{}.1", kDestNode);
    r.src_eid = fmt::format("ipn:{}.1", kSourceNode);
    r.lifetime_sec = static_cast<uint32_t>(kLifetimeMs / 1000);
    r.pass_gap_sec = static_cast<uint32_t>(kBundleAgeMs / 1000);
    r.holdover_margin_sec = static_cast<int32_t>(r.lifetime_sec) - static_cast<int32_t>(r.pass_gap_sec);
    r.payload_bytes = static_cast<uint16_t>(kPayloadBytes);
    r.wire_bytes = static_cast<uint16_t>(std::min<size_t>(bundle.size(), 0xFFFF));
    r.crc16_valid = r.ok;
    r.expired = false;
    r.custody_accepted = r.ok;
    r.cbor_hex = base::hex_encode_lower(bundle.first(std::min<size_t>(bundle.size(), 64)));
    r.blake3_receipt = base::blake3_hex(bundle);
    r.summary = fmt::format("RFC 9171 DTN BPv7 · {}B CBOR · X.25 CRC16={} · life={}s gap={}s · custody={}",
                            r.wire_bytes, r.crc16_valid, r.lifetime_sec, r.pass_gap_sec, r.custody_accepted);
    return r;
}

DtnBpv7Report run_dtn_bpv7() {
    const Bpv7Bundle bundle = build_custody_bundle();
    return report_custody_bundle(bundle.bytes, bundle.primary, bundle.payload);
}

}  // namespace rf
