// The custody bundle of the DTN scenario: a Bundle Protocol version 7 bundle in CBOR
// (primary block, hop-count, bundle-age and payload blocks) whose primary and payload
// blocks carry CRC-16/X-25, and the receiver's check of it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rf {

// Where a block lies inside the bundle's bytes.
struct BundleSpan {
    size_t offset = 0;
    size_t length = 0;
};

struct Bpv7Bundle {
    std::vector<uint8_t> bytes;  // 135 bytes
    BundleSpan primary;          // 39 bytes, from its array head to the end of its CRC
    BundleSpan payload;          // 74 bytes, from its array head to the end of its CRC
};

// The 64-byte payload: "BPv7-ZM6G-CUSTODY:" and then (165 + 37 i) mod 256 for i = 18..63.
std::vector<uint8_t> custody_payload();

// Builds the bundle; each CRC is computed over its block with the CRC bytes zero and
// then written in place, high byte first.
Bpv7Bundle build_custody_bundle();

// The receiver's check: the bundle starts an indefinite array, both blocks lie inside it
// and end in a 2-byte CRC byte string that matches, and the primary block opens with an
// array of 9 items whose first item is version 7. Reads only inside the bundle: blocks
// that reach outside it, or a truncated head, fail the check.
bool check_custody_bundle(std::span<const uint8_t> bundle, BundleSpan primary, BundleSpan payload);

// The DTN section of the report.
struct DtnBpv7Report {
    bool ok = false;
    uint8_t bundle_version = 0;
    std::string dest_eid;
    std::string src_eid;
    uint32_t lifetime_sec = 0;
    uint32_t pass_gap_sec = 0;
    int32_t holdover_margin_sec = 0;
    uint16_t payload_bytes = 0;
    uint16_t wire_bytes = 0;
    bool crc16_valid = false;
    bool expired = false;
    bool custody_accepted = false;
    std::string cbor_hex;        // the first 64 bundle bytes
    std::string blake3_receipt;  // BLAKE3 of the whole bundle
    std::string summary;
};

// Checks a bundle as the receiver would and reports it.
DtnBpv7Report report_custody_bundle(std::span<const uint8_t> bundle, BundleSpan primary, BundleSpan payload);

// Builds the custody bundle and reports it.
DtnBpv7Report run_dtn_bpv7();

}  // namespace rf
