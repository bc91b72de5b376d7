/*
 * Overwrites secret buffers with zeros, first growing each container to its capacity, without
 * reallocating, so bytes beyond its current size are cleared too.
 */
#include "hal/secret.hpp"

#include <cstring>

namespace hal {

void secure_wipe(void* data, size_t size) {
    if (data != nullptr && size > 0) ::explicit_bzero(data, size);
}

void SecretBytes::wipe() {
    bytes_.resize(bytes_.capacity());
    secure_wipe(bytes_.data(), bytes_.size());
    bytes_.clear();
}

void SecretString::wipe() {
    text_.resize(text_.capacity());
    secure_wipe(text_.data(), text_.size());
    text_.clear();
}

}  // namespace hal
