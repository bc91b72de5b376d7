// The one owner of a file descriptor: files, sockets and pipes close when it ends.
#pragma once

#include <cstdint>
#include <span>

#include "base/expected.hpp"

namespace base {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the held descriptor, if any, and holds fd instead; a close failure is lost.
    void reset(int fd = -1);
    // Closes the held descriptor where its result matters (a file just written): 0, or
    // the errno of the failed close. Holds none afterwards.
    [[nodiscard]] int close();

private:
    int fd_ = -1;
};

// Writes all bytes to the descriptor, retrying short and interrupted writes; the
// system's error text when a write fails.
[[nodiscard]] Status write_fd_all(int fd, std::span<const uint8_t> bytes);

}  // namespace base
