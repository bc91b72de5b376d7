// libFuzzer target: the custody-bundle receiver check on tampered, truncated and
// arbitrary bundles with arbitrary block spans. It must stay inside the bytes it is
// given, accept the intact bundle and reject anything that does not open with 9F.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "rf/formats/bpv7_bundle.hpp"

namespace {

uint64_t read_u64(const uint8_t* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const rf::Bpv7Bundle kBundle = rf::build_custody_bundle();
    const uint8_t mode = data[0];
    const std::span<const uint8_t> rest(data + 1, size - 1);

    std::vector<uint8_t> bytes;
    rf::BundleSpan primary = kBundle.primary;
    rf::BundleSpan payload = kBundle.payload;
    if (mode & 1) {
        // The built bundle with the input XORed in from a chosen position, cut to a length.
        bytes = kBundle.bytes;
        if (rest.size() >= 2) {
            const size_t keep = rest[0] % (bytes.size() + 1);
            const size_t at = rest[1] % bytes.size();
            for (size_t i = 2; i < rest.size() && at + i - 2 < bytes.size(); ++i) bytes[at + i - 2] ^= rest[i];
            bytes.resize(keep);
        }
    } else {
        // Arbitrary bytes with arbitrary 64-bit spans (huge offsets and lengths included).
        if (rest.size() < 32) return 0;
        primary = {static_cast<size_t>(read_u64(rest.data())), static_cast<size_t>(read_u64(rest.data() + 8))};
        payload = {static_cast<size_t>(read_u64(rest.data() + 16)), static_cast<size_t>(read_u64(rest.data() + 24))};
        bytes.assign(rest.begin() + 32, rest.end());
    }
    // An exact-size heap copy, so that any read past the end is caught.
    const bool accepted = rf::check_custody_bundle(bytes, primary, payload);
    if (accepted && (bytes.empty() || bytes[0] != 0x9F)) __builtin_trap();
    if ((mode & 1) && bytes == kBundle.bytes && !accepted) __builtin_trap();
    return 0;
}
