// libFuzzer target: arbitrary sample streams through the blind receiver and arbitrary
// symbols through the EVM/MER measurement. Every figure must stay inside its limits and
// the verdicts must agree with each other.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rf/phy/phy_modem.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const auto mod = (control & 1) ? rf::Modulation::Bpsk : rf::Modulation::Qpsk;
    const bool wide = control & 2;  // 64-bit components instead of 16-bit ones
    ++data;
    --size;

    std::vector<rf::IqPoint> points;
    const size_t width = wide ? 16 : 4;
    for (size_t pos = 0; pos + width <= size; pos += width) {
        rf::IqPoint p;
        if (wide) {
            std::memcpy(&p.i, data + pos, 8);
            std::memcpy(&p.q, data + pos + 8, 8);
        } else {
            int16_t i16, q16;
            std::memcpy(&i16, data + pos, 2);
            std::memcpy(&q16, data + pos + 2, 2);
            p = {i16, q16};
        }
        points.push_back(p);
    }

    const rf::ReceiverReport rx = rf::receive_blind(points, mod);
    if (rx.symbols.size() > std::max<size_t>(points.size() / 4, 1)) __builtin_trap();
    if (rx.lock && !rx.crc_ok) __builtin_trap();
    if (rx.crc_ok && !rx.sync_found) __builtin_trap();
    if (rx.payload.size() != (rx.sync_found ? 8u : 0u)) __builtin_trap();
    if (rx.rotation > 3 || (mod == rf::Modulation::Bpsk && rx.rotation % 2)) __builtin_trap();
    if (rx.quality.evm_pct_x100 < 35 || rx.quality.evm_pct_x100 > 4500) __builtin_trap();
    if (rx.quality.mer_cdb < 200 || rx.quality.mer_cdb > 3800) __builtin_trap();

    const rf::EvmMer m = rf::measure_evm_mer(points, control >> 2, mod);
    if (m.amplitude < 100 || m.error_energy == 0 || m.ideal_energy == 0) __builtin_trap();
    if (m.evm_pct_x100 < 35 || m.evm_pct_x100 > 4500) __builtin_trap();
    if (m.mer_cdb < 200 || m.mer_cdb > 3800) __builtin_trap();
    return 0;
}
