#include "rf/formats/cobs.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace rf {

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
            if (pos >= capacity)
                return base::Expected<std::vector<uint8_t>>::failure(std::string(COBS_OUTPUT_TOO_SMALL));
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
        frame.insert(frame.end(), acc.begin() + static_cast<ptrdiff_t>(pos + 1),
                     acc.begin() + static_cast<ptrdiff_t>(pos + code));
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
            acc.insert(acc.end(), chunk.begin() + static_cast<ptrdiff_t>(i),
                       chunk.begin() + static_cast<ptrdiff_t>(i + take));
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

}  // namespace rf
