// Small capture fixtures built in the tests: PCAPNG blocks and classic PCAP records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class CaptureBuilder {
public:
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }

    CaptureBuilder& u16(uint16_t v, bool big_endian = false) {
        return big_endian ? byte(v >> 8).byte(v) : byte(v).byte(v >> 8);
    }
    CaptureBuilder& u32(uint32_t v, bool big_endian = false) {
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (big_endian ? 24 - 8 * i : 8 * i)));
        return *this;
    }
    CaptureBuilder& byte(unsigned v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    CaptureBuilder& raw(const std::vector<uint8_t>& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }

    // PCAPNG section header (28 bytes) and interface description (20 bytes).
    CaptureBuilder& pcapng_header(bool big_endian = false) {
        u32(0x0A0D0D0A, big_endian)
            .u32(28, big_endian)
            .u32(0x1A2B3C4D, big_endian)
            .u16(1, big_endian)
            .u16(0, big_endian);
        u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(28, big_endian);
        return u32(1, big_endian)
            .u32(20, big_endian)
            .u16(147, big_endian)
            .u16(0, big_endian)
            .u32(65535, big_endian)
            .u32(20, big_endian);
    }
    // Enhanced packet block; the captured length defaults to the data size.
    CaptureBuilder& epb(const std::vector<uint8_t>& data, int64_t captured = -1, bool big_endian = false) {
        const auto len = static_cast<uint32_t>(data.size());
        const uint32_t pad = (4 - len % 4) % 4;
        const uint32_t block = 32 + len + pad;
        u32(6, big_endian).u32(block, big_endian).u32(0, big_endian).u32(0, big_endian).u32(0, big_endian);
        u32(captured < 0 ? len : static_cast<uint32_t>(captured), big_endian).u32(len, big_endian);
        raw(data);
        for (uint32_t i = 0; i < pad; ++i) byte(0);
        return u32(block, big_endian);
    }
    // Simple packet block carrying its original length.
    CaptureBuilder& spb(const std::vector<uint8_t>& data, int64_t original = -1) {
        const auto len = static_cast<uint32_t>(data.size());
        const uint32_t pad = (4 - len % 4) % 4;
        const uint32_t block = 16 + len + pad;
        u32(3).u32(block).u32(original < 0 ? len : static_cast<uint32_t>(original));
        raw(data);
        for (uint32_t i = 0; i < pad; ++i) byte(0);
        return u32(block);
    }
    // Any block with a body of zeros.
    CaptureBuilder& block(uint32_t type, uint32_t total_len, uint32_t body_bytes) {
        u32(type).u32(total_len);
        for (uint32_t i = 0; i < body_bytes; ++i) byte(0);
        return *this;
    }

    // Classic PCAP global header (24 bytes), microsecond magic unless told otherwise.
    CaptureBuilder& pcap_header(bool big_endian = false, uint32_t magic = 0xA1B2C3D4) {
        return u32(magic, big_endian)
            .u16(2, big_endian)
            .u16(4, big_endian)
            .u32(0)
            .u32(0)
            .u32(65535, big_endian)
            .u32(147, big_endian);
    }
    // A record header (timestamps filled with noise the reader must not use) and its data.
    CaptureBuilder& pcap_record(const std::vector<uint8_t>& data, bool big_endian = false, int64_t included = -1) {
        const auto len = static_cast<uint32_t>(data.size());
        u32(0xDEADBEEF).u32(0xFEEDFACE);
        u32(included < 0 ? len : static_cast<uint32_t>(included), big_endian).u32(0x7FFFFFFF);
        return raw(data);
    }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace testsupport
