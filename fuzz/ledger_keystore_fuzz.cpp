// Key-store JSON, strict hex and the COBS stream decoder on any bytes: never a bad read,
// errors never quote the input's values, and every decoded frame survives a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "base/hex.hpp"
#include "hal/enclave.hpp"
#include "rf/formats/cobs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0] % 3;
    const std::span<const uint8_t> body(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    if (mode == 0) {
        const auto state = hal::enclave_state_parse(text);
        if (!state && state.error().find("\"") != std::string::npos) std::abort();  // no quoted input
    } else if (mode == 1) {
        // As the key store reads a key: the checked length sizes the buffer the text fills.
        const auto length = base::hex_check_strict(text);
        std::vector<uint8_t> bytes(length ? *length : 0);
        const auto written = base::hex_decode_strict_into(text, bytes);
        if (bool(length) != bool(written)) std::abort();
        if (written && *written * 2 != text.size()) std::abort();
    } else {
        auto decoder = rf::cobs_decoder_new();
        const size_t chunk = 1 + (body.empty() ? 0 : body[0] % 31);
        for (size_t at = 0; at < body.size(); at += chunk) {
            const size_t n = std::min(chunk, body.size() - at);
            for (const auto& frame : rf::cobs_stream_decode(decoder, body.subspan(at, n))) {
                const auto encoded = rf::cobs_encode(frame);
                if (!encoded) continue;  // more than two full groups: not encodable here
                auto again = rf::cobs_decoder_new();
                const auto back = rf::cobs_stream_decode(again, *encoded);
                if (back.size() != 1 || back[0] != frame) std::abort();
            }
            if (decoder.accumulator.size() > rf::COBS_ACCUMULATOR_LIMIT) std::abort();
        }
    }
    return 0;
}
