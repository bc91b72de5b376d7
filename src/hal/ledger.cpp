#include "hal/ledger.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "base/crc.hpp"

namespace hal {
namespace {

void put_le(uint8_t* out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

LedgerEnergyRecord ledger_record_from_energy(uint32_t current_lsb, uint64_t raw) {
    const uint64_t raw40 = raw & ((uint64_t{1} << 40) - 1);
    const uint64_t e = raw40 * 512;  // at most 2^49
    uint64_t p = 0;
    if (__builtin_mul_overflow(e, uint64_t{current_lsb}, &p)) p = std::numeric_limits<uint64_t>::max();
    LedgerEnergyRecord record;
    record.energy_uj = std::max<uint64_t>(p / 10000, 1);
    return record;
}

LedgerHeader ledger_header_build(const LedgerEnergyRecord& record) {
    LedgerHeader h{};
    std::copy(LEDGER_MAGIC.begin(), LEDGER_MAGIC.end(), h.begin());
    h[4] = LEDGER_VERSION;
    h[5] = record.flag_a;
    h[6] = record.flag_c;
    h[7] = record.flag_b;
    put_le(&h[8], record.tag, 8);
    put_le(&h[16], record.value_a, 4);
    put_le(&h[20], record.value_b, 4);
    put_le(&h[24], std::min<uint64_t>(record.energy_uj, std::numeric_limits<uint32_t>::max()), 4);
    put_le(&h[28], base::crc32_iso_hdlc(std::span<const uint8_t>(h.data(), 28)), 4);
    return h;
}

base::Expected<std::vector<uint8_t>> cobs_encode(std::span<const uint8_t> input) {
    const size_t capacity = input.size() + 4;
    std::vector<uint8_t> out(capacity);
    size_t code_at = 0;
    size_t pos = 1;
    uint8_t code = 1;
    // Every group costs one code byte; the buffer has room for the first group's code,
    // the delimiter and two more codes, so the writes are checked against it.
    for (const uint8_t byte : input) {
        if (byte != 0) {
            if (pos >= capacity) return base::Expected<std::vector<uint8_t>>::failure(std::string(COBS_OUTPUT_TOO_SMALL));
            out[pos++] = byte;
            if (++code != 0xFF) continue;
        }
        out[code_at] = code;
        if (pos >= capacity) return base::Expected<std::vector<uint8_t>>::failure(std::string(COBS_OUTPUT_TOO_SMALL));
        code_at = pos++;
        code = 1;
    }
    out[code_at] = code;
    if (pos >= capacity) return base::Expected<std::vector<uint8_t>>::failure(std::string(COBS_OUTPUT_TOO_SMALL));
    out[pos++] = 0x00;
    out.resize(pos);
    return out;
}

CobsDecoder cobs_decoder_new() {
    CobsDecoder decoder;
    decoder.accumulator.reserve(512);
    return decoder;
}

namespace {

// Decodes one accumulated frame; false when a code reaches past its end.
bool cobs_decode_frame(std::span<const uint8_t> acc, std::vector<uint8_t>& frame) {
    frame.reserve(acc.size() + 2);
    size_t pos = 0;
    while (pos < acc.size()) {
        const size_t code = acc[pos];
        if (code > acc.size() - pos) return false;
        frame.insert(frame.end(), acc.begin() + static_cast<ptrdiff_t>(pos + 1), acc.begin() + static_cast<ptrdiff_t>(pos + code));
        pos += code;
        if (code < 0xFF && pos < acc.size()) frame.push_back(0x00);
    }
    return true;
}

}  // namespace

std::vector<std::vector<uint8_t>> cobs_stream_decode(CobsDecoder& decoder, std::span<const uint8_t> chunk) {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t>& acc = decoder.accumulator;
    size_t i = 0;
    while (i < chunk.size()) {
        const auto* start = chunk.data() + i;
        const auto* zero = static_cast<const uint8_t*>(std::memchr(start, 0, chunk.size() - i));
        size_t run = zero ? static_cast<size_t>(zero - start) : chunk.size() - i;
        // The non-zero run: appended up to the limit; a byte arriving at the limit
        // empties the accumulator and is itself dropped.
        while (run > 0) {
            const size_t room = COBS_ACCUMULATOR_LIMIT - acc.size();
            if (room == 0) {
                acc.clear();
                ++i;
                --run;
                continue;
            }
            const size_t take = std::min(room, run);
            acc.insert(acc.end(), chunk.begin() + static_cast<ptrdiff_t>(i), chunk.begin() + static_cast<ptrdiff_t>(i + take));
            i += take;
            run -= take;
        }
        if (zero == nullptr) break;
        ++i;  // the delimiter
        if (acc.empty()) continue;
        std::vector<uint8_t> frame;
        if (cobs_decode_frame(acc, frame)) frames.push_back(std::move(frame));
        acc.clear();
    }
    return frames;
}

base::Expected<net::UdpSocket> hal_udp_bind_loopback() {
    std::string error;
    auto socket = net::bind_udp_loopback(error);
    if (!socket) return base::Expected<net::UdpSocket>::failure(error);
    return std::move(*socket);
}

}  // namespace hal
