// Text seen as the bytes it is made of.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace base {

inline std::span<const uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace base
