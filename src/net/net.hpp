// TCP sockets: owned descriptors, listeners, streams with read and write time-outs and
// a deadline for a whole session, exact reads under one deadline, writes that never
// raise SIGPIPE, and the owner of a thread that serves one loopback peer. Errors come
// back as the system's text, in a base::Expected or base::Status.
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

#include "base/expected.hpp"
#include "base/unique_fd.hpp"

namespace net {

// The text of a read that met the end of the stream before it was complete.
inline constexpr std::string_view UNEXPECTED_END_OF_STREAM = "unexpected end of stream";

// The moment by which a wait on a socket gives up.
using Deadline = std::chrono::steady_clock::time_point;

// A connected TCP stream.
class TcpStream {
public:
    TcpStream() = default;
    explicit TcpStream(base::UniqueFd fd) : fd_(std::move(fd)) {}

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    void close() { fd_.reset(); }

    // A blocked read (or write) then fails after this long instead of waiting forever.
    base::Status set_read_timeout(std::chrono::milliseconds timeout);
    base::Status set_write_timeout(std::chrono::milliseconds timeout);
    // Both at once; the first error.
    base::Status set_timeouts(std::chrono::milliseconds timeout);
    // From now on every read and write of the stream ends by `deadline`, however slowly
    // the peer sends or takes bytes: the time-outs bound each call, this bounds the whole
    // of what is left of the session. Past it a read or write fails as a time-out does.
    void set_deadline(Deadline deadline) { deadline_ = deadline; }

    // One read of at most buffer.size() bytes: the count (0 at the end of the stream).
    base::Expected<size_t> read_some(std::span<char> buffer);
    base::Expected<size_t> read_some(std::span<uint8_t> buffer) {
        return read_some(std::span<char>(reinterpret_cast<char*>(buffer.data()), buffer.size()));
    }

    // Fills the whole buffer, continuing after short and interrupted reads. The read
    // time-out bounds the whole call, not each piece; the deadline, if set, still holds.
    // The error is the system's text, or UNEXPECTED_END_OF_STREAM when the peer closed
    // first.
    base::Status read_exact(std::span<uint8_t> buffer);

    // Reads until the end of the stream, an error or `limit` bytes; what arrived is kept.
    std::string read_to_end(size_t limit);

    // Writes every byte of every piece in order.
    base::Status write_all(std::span<const std::string_view> pieces);
    base::Status write_all(std::string_view bytes) { return write_all(std::span<const std::string_view>(&bytes, 1)); }
    base::Status write_all(std::span<const uint8_t> bytes) {
        return write_all(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    // Ends the stream politely: stops sending, then reads and drops what the peer still
    // sends (at most `drain_limit` bytes, for at most `drain_time`) before closing, so that
    // unread request bytes do not make the kernel reset the connection and destroy the
    // reply before the peer has read it.
    void close_after_drain(size_t drain_limit, std::chrono::milliseconds drain_time);

private:
    base::UniqueFd fd_;
    std::chrono::milliseconds read_timeout_{0};  // 0: none
    std::optional<Deadline> deadline_;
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
    explicit TcpListener(base::UniqueFd fd) : fd_(std::move(fd)) {}

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    void close() { fd_.reset(); }

    // The bound address as text: "127.0.0.1:9658", or "[::1]:9658" for IPv6.
    base::Expected<std::string> local_address() const;

    // Waits for the next connection.
    base::Expected<TcpStream> accept() const;

    // As accept, but gives up after `timeout` ("timed out waiting for a connection") or
    // as soon as `stop` is signalled ("stopped"), so a peer never waits unbounded. A
    // connection already waiting is taken even when stop has been signalled.
    base::Expected<TcpStream> accept_within(std::chrono::milliseconds timeout, StopToken stop) const;

private:
    base::UniqueFd fd_;
};

// Binds a listener to an address text "host:port" (the port in decimal, an IPv6 host in
// brackets, a host name resolved).
base::Expected<TcpListener> bind_tcp_listener(std::string_view address);

// A listener on 127.0.0.1 with a port the system chooses.
base::Expected<TcpListener> bind_loopback_listener();

// How long a client waits for a connection when it names no time-out of its own.
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{3000};

// Connects to an address text of the same form, trying each resolved address in turn;
// the error is that of the last attempt. All attempts together take at most `timeout`
// ("Connection timed out"), so a peer that drops the handshake never holds a client for
// the kernel's own two minutes of retries.
base::Expected<TcpStream> connect_tcp(std::string_view address, std::chrono::milliseconds timeout = CONNECT_TIMEOUT);

// An IPv4 UDP endpoint: the address in host byte order and the port.
struct UdpEndpoint {
    uint32_t ipv4 = 0;
    uint16_t port = 0;
    bool operator==(const UdpEndpoint&) const = default;
};

// One datagram received, or the read time-out passed (any other failure is an error).
struct UdpReceive {
    size_t size = 0;         // bytes of the datagram (truncated to the buffer)
    bool timed_out = false;  // the read time-out passed (or the call would block)
};

// A UDP socket on the loopback interface.
class UdpSocket {
public:
    UdpSocket() = default;
    explicit UdpSocket(base::UniqueFd fd) : fd_(std::move(fd)) {}

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }

    base::Expected<UdpEndpoint> local_endpoint() const;
    // Fixes the peer: sends go there and datagrams from anyone else are discarded by the
    // kernel. Retried while interrupted.
    base::Status connect(UdpEndpoint peer);
    base::Status set_read_timeout(std::chrono::milliseconds timeout);
    // One datagram to the connected peer (never raises SIGPIPE).
    base::Status send(std::span<const uint8_t> datagram);
    base::Expected<UdpReceive> receive(std::span<uint8_t> buffer);

private:
    base::UniqueFd fd_;
};

// A UDP socket bound to 127.0.0.1 with a port the system chooses.
base::Expected<UdpSocket> bind_udp_loopback();

// How long a loopback peer waits for its one client.
inline constexpr std::chrono::milliseconds PEER_ACCEPT_TIMEOUT{5000};

// A stop signal: a pipe whose write end closes on `signal`, waking every waiter.
class StopSignal {
public:
    // The system's error when the pipe cannot be made.
    static base::Expected<StopSignal> create();
    StopToken token() const { return StopToken{read_.get()}; }
    void signal() { write_.reset(); }

private:
    base::UniqueFd read_;
    base::UniqueFd write_;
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

    // Starts the thread; the system's error when it cannot be started (the body, and
    // whatever it owns, is then released on this thread).
    template <typename Body>
    static base::Expected<PeerThread> start(Body body) {
        auto stop = StopSignal::create();
        if (!stop) return stop.error_value();
        PeerThread peer;
        peer.stop_ = std::make_unique<StopSignal>(std::move(*stop));
        peer.result_ = std::make_unique<std::optional<T>>();
        try {
            peer.thread_ = std::thread(
                [body = std::move(body), token = peer.stop_->token(), slot = peer.result_.get()]() mutable {
                    try {
                        slot->emplace(body(token));
                    } catch (...) {
                        // An abnormal end: the joiner sees no result.
                    }
                });
        } catch (const std::system_error& e) {
            return base::Error{e.code().message()};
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
