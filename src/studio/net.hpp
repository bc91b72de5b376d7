// TCP sockets for the local web view: owned descriptors, a listener, a stream with
// time-outs, and writes that never raise SIGPIPE. Errors come back as the system's text.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace studio {

// One file descriptor, closed when its owner ends.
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
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The system's description of an errno value.
std::string system_error_text(int error_number);

// A connected TCP stream.
class TcpStream {
public:
    TcpStream() = default;
    explicit TcpStream(UniqueFd fd) : fd_(std::move(fd)) {}

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }

    // Read and write time-outs; a blocked call then fails instead of waiting forever.
    void set_timeouts(std::chrono::milliseconds timeout);

    // One read of at most buffer.size() bytes: the count (0 at the end of the stream),
    // or nothing with the error text in `error`.
    std::optional<size_t> read_some(std::span<char> buffer, std::string& error);

    // Reads until the end of the stream, an error or `limit` bytes; what arrived is kept.
    std::string read_to_end(size_t limit);

    // Writes every byte of every piece in order; the error text, or empty on success.
    std::string write_all(std::span<const std::string_view> pieces);
    std::string write_all(std::string_view bytes) { return write_all(std::span<const std::string_view>(&bytes, 1)); }

    // Ends the stream politely: stops sending, then reads and drops what the peer still
    // sends (at most `drain_limit` bytes, for at most `drain_time`) before closing, so that
    // unread request bytes do not make the kernel reset the connection and destroy the
    // reply before the peer has read it.
    void close_after_drain(size_t drain_limit, std::chrono::milliseconds drain_time);

private:
    UniqueFd fd_;
};

// A listening TCP socket.
class TcpListener {
public:
    TcpListener() = default;
    explicit TcpListener(UniqueFd fd) : fd_(std::move(fd)) {}

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    void close() { fd_.reset(); }

    // The bound address as text: "127.0.0.1:9658", or "[::1]:9658" for IPv6.
    std::optional<std::string> local_address(std::string& error) const;

    // Waits for the next connection; nothing with the error text on failure.
    std::optional<TcpStream> accept(std::string& error) const;

    // As accept, but gives up when `stop_fd` becomes readable (or is closed by its
    // writer), so another thread can always unblock the waiting one.
    std::optional<TcpStream> accept_unless(int stop_fd, std::string& error) const;

private:
    UniqueFd fd_;
};

// Binds a listener to an address text "host:port" (the port in decimal, an IPv6 host in
// brackets, a host name resolved). Nothing with the error text on failure.
std::optional<TcpListener> bind_tcp_listener(std::string_view address, std::string& error);

// Connects to an address text of the same form.
std::optional<TcpStream> connect_tcp(std::string_view address, std::string& error);

}  // namespace studio
