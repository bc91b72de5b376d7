// Owners of secret bytes: move-only, and overwritten with zeros (their whole allocation)
// when released, so no copy of a key outlives its use in freed memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hal {

// Zeros that the compiler may not drop as dead stores.
void secure_wipe(void* data, size_t size);

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(size_t size) : bytes_(size) {}
    SecretBytes(SecretBytes&&) noexcept = default;
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    size_t size() const { return bytes_.size(); }
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    std::span<uint8_t> span() { return bytes_; }
    std::span<const uint8_t> span() const { return bytes_; }
    // Zeros every byte of the allocation and leaves the owner empty.
    void wipe();

private:
    std::vector<uint8_t> bytes_;
};

class SecretString {
public:
    SecretString() = default;
    SecretString(SecretString&&) noexcept = default;
    SecretString& operator=(SecretString&& other) noexcept {
        if (this != &other) {
            wipe();
            text_ = std::move(other.text_);
        }
        return *this;
    }
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
    ~SecretString() { wipe(); }

    // The text, for appending: reserve first so that growth leaves no old copy behind.
    std::string& text() { return text_; }
    std::string_view view() const { return text_; }
    void wipe();

private:
    std::string text_;
};

}  // namespace hal
