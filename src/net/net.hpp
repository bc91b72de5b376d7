// TCP sockets: owned descriptors, listeners, streams with read and write time-outs,
// exact reads under one deadline, writes that never raise SIGPIPE, and the owner of a
// thread that serves one loopback peer. Errors come back as the system's text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace net {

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

// The text of a read that met the end of the stream before it was complete.
inline constexpr std::string_view UNEXPECTED_END_OF_STREAM = "unexpected end of stream";

// A connected TCP stream.
class TcpStream {
public:
    TcpStream() = default;
    explicit TcpStream(UniqueFd fd) : fd_(std::move(fd)) {}

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    void close() { fd_.reset(); }

    // A blocked read (or write) then fails after this long instead of waiting forever.
    // Each returns the error text, empty on success.
    std::string set_read_timeout(std::chrono::milliseconds timeout);
    std::string set_write_timeout(std::chrono::milliseconds timeout);
    // Both at once (errors ignored).
    void set_timeouts(std::chrono::milliseconds timeout);

    // One read of at most buffer.size() bytes: the count (0 at the end of the stream),
    // or nothing with the error text in `error`.
    std::optional<size_t> read_some(std::span<char> buffer, std::string& error);
    std::optional<size_t> read_some(std::span<uint8_t> buffer, std::string& error) {
        return read_some(std::span<char>(reinterpret_cast<char*>(buffer.data()), buffer.size()), error);
    }

    // Fills the whole buffer, continuing after short and interrupted reads. The read
    // time-out bounds the whole call, not each piece. False with the error text in
    // `error`: the system's text, or UNEXPECTED_END_OF_STREAM when the peer closed first.
    bool read_exact(std::span<uint8_t> buffer, std::string& error);

    // Reads until the end of the stream, an error or `limit` bytes; what arrived is kept.
    std::string read_to_end(size_t limit);

    // Writes every byte of every piece in order; the error text, or empty on success.
    std::string write_all(std::span<const std::string_view> pieces);
    std::string write_all(std::string_view bytes) { return write_all(std::span<const std::string_view>(&bytes, 1)); }
    std::string write_all(std::span<const uint8_t> bytes) {
        return write_all(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    // Ends the stream politely: stops sending, then reads and drops what the peer still
    // sends (at most `drain_limit` bytes, for at most `drain_time`) before closing, so that
    // unread request bytes do not make the kernel reset the connection and destroy the
    // reply before the peer has read it.
    void close_after_drain(size_t drain_limit, std::chrono::milliseconds drain_time);

private:
    UniqueFd fd_;
    std::chrono::milliseconds read_timeout_{0};  // 0: none
};

// The waiting side of a stop signal: becomes readable once the owner signals stop.
// It does not own the descriptor; the owner keeps it open until the waiter is done.
struct StopToken {
    int fd = -1;  // -1: never stops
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

    // As accept, but gives up after `timeout` ("timed out waiting for a connection") or
    // as soon as `stop` is signalled ("stopped"), so a peer never waits unbounded. A
    // connection already waiting is taken even when stop has been signalled.
    std::optional<TcpStream> accept_within(std::chrono::milliseconds timeout, StopToken stop, std::string& error) const;

private:
    UniqueFd fd_;
};

// Binds a listener to an address text "host:port" (the port in decimal, an IPv6 host in
// brackets, a host name resolved). Nothing with the error text on failure.
std::optional<TcpListener> bind_tcp_listener(std::string_view address, std::string& error);

// A listener on 127.0.0.1 with a port the system chooses.
std::optional<TcpListener> bind_loopback_listener(std::string& error);

// Connects to an address text of the same form, trying each resolved address in turn;
// the error is that of the last attempt.
std::optional<TcpStream> connect_tcp(std::string_view address, std::string& error);

// An IPv4 UDP endpoint: the address in host byte order and the port.
struct UdpEndpoint {
    uint32_t ipv4 = 0;
    uint16_t port = 0;
    bool operator==(const UdpEndpoint&) const = default;
};

// The outcome of one datagram receive.
struct UdpReceive {
    size_t size = 0;         // bytes of the datagram (truncated to the buffer)
    bool timed_out = false;  // the read time-out passed (or the call would block)
    std::string error;       // any other failure; empty otherwise
};

// A UDP socket on the loopback interface.
class UdpSocket {
public:
    UdpSocket() = default;
    explicit UdpSocket(UniqueFd fd) : fd_(std::move(fd)) {}

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }

    std::optional<UdpEndpoint> local_endpoint(std::string& error) const;
    // Fixes the peer: sends go there and datagrams from anyone else are discarded by the
    // kernel. Retried while interrupted. The error text, or empty.
    std::string connect(UdpEndpoint peer);
    std::string set_read_timeout(std::chrono::milliseconds timeout);
    // One datagram to the connected peer (never raises SIGPIPE). The error text, or empty.
    std::string send(std::span<const uint8_t> datagram);
    UdpReceive receive(std::span<uint8_t> buffer);

private:
    UniqueFd fd_;
};

// A UDP socket bound to 127.0.0.1 with a port the system chooses.
std::optional<UdpSocket> bind_udp_loopback(std::string& error);

// How long a loopback peer waits for its one client.
inline constexpr std::chrono::milliseconds PEER_ACCEPT_TIMEOUT{5000};

// A stop signal: a pipe whose write end closes on `signal`, waking every waiter.
class StopSignal {
public:
    // Nothing with the error text when the pipe cannot be made.
    static std::optional<StopSignal> create(std::string& error);
    StopToken token() const { return StopToken{read_.get()}; }
    void signal() { write_.reset(); }

private:
    UniqueFd read_;
    UniqueFd write_;
};

// The owner of one peer thread. The body (a callable taking a StopToken and returning T)
// moves into the thread with everything it captured, a listener and its state; every
// exception inside it is caught and leaves no result. The result comes back through
// join(). Stop is signalled and the thread joined on every path, the destructor
// included: the thread is never detached and never left joinable.
template <typename T>
class PeerThread {
public:
    PeerThread() = default;
    PeerThread(PeerThread&&) noexcept = default;
    PeerThread& operator=(PeerThread&& other) noexcept {
        if (this != &other) {
            finish();
            stop_ = std::move(other.stop_);
            result_ = std::move(other.result_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    PeerThread(const PeerThread&) = delete;
    PeerThread& operator=(const PeerThread&) = delete;
    ~PeerThread() { finish(); }

    // Starts the thread. Nothing with the system's error text when it cannot be started
    // (the body, and whatever it owns, is then released on this thread).
    template <typename Body>
    static std::optional<PeerThread> start(Body body, std::string& error) {
        auto stop = StopSignal::create(error);
        if (!stop) return std::nullopt;
        PeerThread peer;
        peer.stop_ = std::make_unique<StopSignal>(std::move(*stop));
        peer.result_ = std::make_unique<std::optional<T>>();
        try {
            peer.thread_ = std::thread([body = std::move(body), token = peer.stop_->token(), slot = peer.result_.get()]() mutable {
                try {
                    slot->emplace(body(token));
                } catch (...) {
                    // An abnormal end: the joiner sees no result.
                }
            });
        } catch (const std::system_error& e) {
            error = e.code().message();
            return std::nullopt;
        }
        return peer;
    }

    // Signals stop, waits for the thread and hands over its result: nothing when the body
    // threw, or when there is no thread. A peer that already holds its client finishes
    // serving it; only a wait for a connection ends at the signal.
    std::optional<T> join() {
        if (!thread_.joinable()) return std::nullopt;
        finish();
        std::optional<T> result = std::move(*result_);
        result_->reset();
        return result;
    }

private:
    void finish() noexcept {
        if (stop_) stop_->signal();
        if (thread_.joinable()) thread_.join();
    }

    std::unique_ptr<StopSignal> stop_;
    std::unique_ptr<std::optional<T>> result_;
    std::thread thread_;
};

}  // namespace net
