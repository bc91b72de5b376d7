/*
 * Wraps POSIX TCP and UDP sockets in owning objects that report failures as values. Both listening
 * and connecting resolve an address and try a fresh socket for each result until one works. A
 * stream has two kinds of bound: socket time-outs, which limit single calls, and an optional
 * deadline, which limits all its reads and writes together by polling before each one. Interrupted
 * calls are retried throughout, and deadlines use the steady clock, so a retry does not restart
 * the wait and a change of the wall clock does not move it.
 */
#include "net/net.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/system_error.hpp"

namespace net {
namespace {

constexpr int kListenBacklog = 128;

// One or more decimal digits, at most 65535 (no sign).
bool is_port_number(std::string_view text) {
    if (text.empty()) return false;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Checked at each digit, so the value never exceeds 655359 before it is refused and cannot
        // overflow on long input. Leading zeros pass: "00080" is port 80.
        if (value > 65535) return false;
    }
    return true;
}

// Owned strings rather than views, because getaddrinfo needs null-terminated text and a view into
// the address does not end where its part does.
struct HostPort {
    std::string host;
    std::string port;
};

// "host:port", "[v6]:port": the port must be a decimal 16-bit number.
std::optional<HostPort> split_address(std::string_view address) {
    std::string_view host;
    std::string_view port;
    if (address.starts_with('[')) {
        // For "[::1]:80" the bracket closes at index 4, so the host is the three characters from
        // index 1 and the port starts at index 6. Anything but a colon right after the bracket is
        // refused.
        const size_t close = address.find(']');
        if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':')
            return std::nullopt;
        host = address.substr(1, close - 1);
        port = address.substr(close + 2);
    } else {
        // The last colon is taken, so "::1:80" would split into "::1" and "80"; the colon left in
        // the host is what gets it refused below.
        const size_t colon = address.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
        // An unbracketed IPv6 literal is ambiguous about where its port starts.
        if (host.find(':') != std::string_view::npos) return std::nullopt;
    }
    if (host.empty() || !is_port_number(port)) return std::nullopt;
    return HostPort{std::string(host), std::string(port)};
}

// Frees the whole linked list from its head, so the entries must not be used once the owning
// pointer is gone.
struct FreeAddrInfo {
    void operator()(addrinfo* head) const { ::freeaddrinfo(head); }
};
using AddrInfoList = std::unique_ptr<addrinfo, FreeAddrInfo>;

// Resolves the address text into the system's list of its addresses.
base::Expected<AddrInfoList> resolve(std::string_view address, bool passive) {
    const auto parts = split_address(address);
    if (!parts) return base::Error{"invalid socket address"};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is already known to be digits, so AI_NUMERICSERV keeps the resolver from looking up
    // a service name.
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* head = nullptr;
    const int rc = ::getaddrinfo(parts->host.c_str(), parts->port.c_str(), &hints, &head);
    if (rc != 0)
        return base::Error{rc == EAI_SYSTEM ? base::system_error_text(errno) : std::string(::gai_strerror(rc))};
    return AddrInfoList(head);
}

// Waits until `fd` is ready for `events` (or has an error or hang-up to report) or
// `deadline` passes, retrying interrupted waits: 0, ETIMEDOUT at the deadline, or the
// errno of the wait. Every bounded wait on one socket goes through here.
int wait_ready_by(int fd, short events, Deadline deadline) {
    for (;;) {
        // Rounded up, so that 0.4 ms left becomes a 1 ms poll. Rounding down would give 0 and
        // report the time-out too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A deadline that has already passed fails here without a poll, even when data is waiting.
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd pfd{fd, events, 0};
        // poll takes an int, so a very long wait is cut to INT_MAX milliseconds and the loop waits
        // again for the rest. A poll that returns 0 also goes round, and the check above decides.
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
        if (ready > 0) return 0;
        if (ready < 0 && errno != EINTR) return errno;
    }
}

// A read or write that meets its deadline fails as one that meets its time-out does.
base::Error deadline_failure(int error) { return base::system_failure(error == ETIMEDOUT ? EAGAIN : error); }

timeval to_timeval(std::chrono::milliseconds timeout) {
    // A zero timeval would mean no time-out at all to the socket, so zero and negative values
    // become 1 ms. 1500 ms becomes 1 s and 500000 us.
    const auto ms = std::max<std::chrono::milliseconds::rep>(timeout.count(), 1);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return tv;
}

}  // namespace

base::Status TcpStream::set_read_timeout(std::chrono::milliseconds timeout) {
    const timeval tv = to_timeval(timeout);
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return base::system_failure(errno);
    // Kept for read_exact, which turns it into one deadline for a whole buffer. It is stored only
    // once the socket has taken it, with the same 1 ms minimum, so a set time-out always counts as
    // greater than zero there.
    read_timeout_ = std::max(timeout, std::chrono::milliseconds(1));
    return {};
}

base::Status TcpStream::set_write_timeout(std::chrono::milliseconds timeout) {
    const timeval tv = to_timeval(timeout);
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return base::system_failure(errno);
    return {};
}

base::Status TcpStream::set_timeouts(std::chrono::milliseconds timeout) {
    // When the read side fails the write side is not tried. When only the write side fails, the
    // new read time-out stays in force.
    if (auto status = set_read_timeout(timeout); !status) return status;
    return set_write_timeout(timeout);
}

// Returns whatever one receive yields, which may be less than the buffer holds; 0 for a non-empty
// buffer means the peer has ended the stream. The deadline is checked inside the loop, so an
// interrupted receive does not wait past it.
base::Expected<size_t> TcpStream::read_some(std::span<char> buffer) {
    for (;;) {
        if (deadline_) {
            if (const int error = wait_ready_by(fd_.get(), POLLIN, *deadline_); error != 0)
                return deadline_failure(error);
        }
        const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        return base::system_failure(errno);
    }
}

base::Status TcpStream::read_exact(std::span<uint8_t> buffer) {
    // One deadline for the whole buffer: a peer that trickles bytes cannot stretch it.
    std::optional<Deadline> deadline = deadline_;
    // The earlier bound wins: with a 3 s read time-out and 1 s left on the stream's deadline, the
    // buffer has 1 s to fill. Without either, the receive below blocks for as long as the socket
    // lets it.
    if (read_timeout_.count() > 0) {
        const Deadline own = std::chrono::steady_clock::now() + read_timeout_;
        deadline = deadline ? std::min(*deadline, own) : own;
    }
    size_t got = 0;
    while (got < buffer.size()) {
        if (deadline) {
            if (const int error = wait_ready_by(fd_.get(), POLLIN, *deadline); error != 0)
                return deadline_failure(error);
        }
        const ssize_t n = ::recv(fd_.get(), buffer.data() + got, buffer.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::system_failure(errno);
        }
        // The stream ended before the buffer was full. Bytes already received stay in the buffer,
        // but the error does not say how many, so a caller should treat its contents as
        // incomplete.
        if (n == 0) return base::Error{std::string(UNEXPECTED_END_OF_STREAM)};
        got += static_cast<size_t>(n);
    }
    return {};
}

std::string TcpStream::read_to_end(size_t limit) {
    std::string data;
    std::array<char, 16384> chunk;
    while (data.size() < limit) {
        // The request shrinks near the limit so the result never exceeds it: with a limit of
        // 20000, once 16384 bytes have arrived the next read asks for at most 3616.
        const size_t want = std::min(chunk.size(), limit - data.size());
        // An error ends the read like the end of the stream: what arrived is the result.
        const auto n = read_some(std::span<char>(chunk.data(), want));
        if (!n || *n == 0) break;
        data.append(chunk.data(), *n);
    }
    return data;
}

base::Status TcpStream::write_all(std::span<const std::string_view> pieces) {
    std::vector<iovec> iov;
    iov.reserve(pieces.size());
    // Empty pieces are left out so that every entry has bytes to send; a send of nothing would
    // return 0 and be taken for a failure below. The cast only satisfies iovec's type, as sendmsg
    // does not write to the data.
    for (const std::string_view piece : pieces)
        if (!piece.empty()) iov.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
    size_t first = 0;
    while (first < iov.size()) {
        msghdr msg{};
        msg.msg_iov = iov.data() + first;
        // The system refuses more than IOV_MAX entries in one call, so a longer list goes out over
        // several rounds.
        msg.msg_iovlen = std::min<size_t>(iov.size() - first, IOV_MAX);
        // Under a deadline the send waits for room here, then takes only what fits at once,
        // so a peer that takes bytes slowly cannot hold it past the deadline.
        if (deadline_) {
            if (const int error = wait_ready_by(fd_.get(), POLLOUT, *deadline_); error != 0)
                return deadline_failure(error);
        }
        // MSG_NOSIGNAL: a peer that went away is an error of this write, never a signal.
        const ssize_t n = ::sendmsg(fd_.get(), &msg, MSG_NOSIGNAL | (deadline_ ? MSG_DONTWAIT : 0));
        if (n < 0) {
            // Under a deadline a full send buffer only means going back to wait for room. Without
            // one, EAGAIN is the socket's write time-out and fails the call.
            if (errno == EINTR || (deadline_ && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
            return base::system_failure(errno);
        }
        // Each remaining entry holds bytes, so a send of 0 made no progress, and repeating it
        // could loop without end.
        if (n == 0) return base::system_failure(EIO);
        size_t sent = static_cast<size_t>(n);
        // A partial send can stop inside a piece. With pieces of 10 and 20 bytes and 15 sent, the
        // first is passed over and the second resumes at offset 5 with 15 bytes left.
        while (first < iov.size() && sent >= iov[first].iov_len) {
            sent -= iov[first].iov_len;
            ++first;
        }
        if (sent > 0) {
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + sent;
            iov[first].iov_len -= sent;
        }
    }
    return {};
}

void TcpStream::close_after_drain(size_t drain_limit, std::chrono::milliseconds drain_time) {
    if (!fd_.valid()) return;
    // Ends the sending side first, then reads what the peer still has on its way. Closing a TCP
    // socket with unread input can reset the connection and cost the peer the last bytes sent to
    // it. If the shutdown fails there is nothing to wait for, and the socket is closed at once.
    if (::shutdown(fd_.get(), SHUT_WR) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + drain_time;
        std::array<char, 4096> sink;
        size_t drained = 0;
        // Both limits are needed: the byte limit stops a peer that sends quickly, the deadline one
        // that sends slowly or not at all. The total may pass the byte limit by less than one
        // chunk.
        while (drained < drain_limit) {
            if (wait_ready_by(fd_.get(), POLLIN, deadline) != 0) break;
            const ssize_t n = ::recv(fd_.get(), sink.data(), sink.size(), MSG_DONTWAIT);
            // Readiness can turn out to be false, and MSG_DONTWAIT then gives EAGAIN instead of
            // blocking past the deadline.
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;
            drained += static_cast<size_t>(n);
        }
    }
    fd_.reset();
}

// Asks the system for the bound address, which is how a caller learns the port after binding to
// port 0. The text has the form split_address accepts, with IPv6 hosts in brackets, so it can be
// handed to connect_tcp.
base::Expected<std::string> TcpListener::local_address() const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return base::system_failure(errno);
    char host[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        return fmt::format("{}:{}", host, ntohs(v4->sin_port));
    }
    if (addr.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        return fmt::format("[{}]:{}", host, ntohs(v6->sin6_port));
    }
    return base::Error{"unsupported address family"};
}

base::Expected<TcpStream> TcpListener::accept() const {
    for (;;) {
        // Close-on-exec is set in the same call, so a program started from another thread cannot
        // inherit the socket in between.
        const int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return TcpStream(base::UniqueFd(fd));
        if (errno == EINTR) continue;
        return base::system_failure(errno);
    }
}

base::Expected<TcpStream> TcpListener::accept_within(std::chrono::milliseconds timeout, StopToken stop) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stop.fd, POLLIN, 0}};
        // Without a stop descriptor only the listener is polled. The wait is clamped at 0 rather
        // than skipped, so even a spent or zero time-out polls once and takes a connection that is
        // already waiting.
        const int ready = ::poll(fds, stop.fd >= 0 ? 2 : 1,
                                 static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return base::system_failure(errno);
        }
        // A connection already waiting is served before the stop is heeded.
        if (fds[0].revents != 0) return accept();
        // Any event on the stop descriptor counts, a hang-up included. Nothing is read from it, so
        // the stop stays visible to later waits.
        if (stop.fd >= 0 && fds[1].revents != 0) return base::Error{"stopped"};
        if (left.count() <= 0) return base::Error{"timed out waiting for a connection"};
    }
}

base::Expected<StopSignal> StopSignal::create() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return base::system_failure(errno);
    StopSignal signal;
    // Each descriptor gets its owner at once, so both ends are closed when the signal is released.
    signal.read_.reset(fds[0]);
    signal.write_.reset(fds[1]);
    return signal;
}

namespace {

// Resolves the address and gives a new socket for each of its addresses to `use` until
// one succeeds (returns 0; the socket is kept) or all fail (the last errno is the error).
template <typename Use>
base::Expected<base::UniqueFd> open_first_socket(std::string_view address, bool passive, Use use) {
    auto list = resolve(address, passive);
    if (!list) return list.error_value();
    // The error reported if the resolver's list has no entries to try.
    int last_error = EADDRNOTAVAIL;
    for (const addrinfo* ai = list->get(); ai != nullptr; ai = ai->ai_next) {
        base::UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        // The callback must return 0 or an errno value, and runs only on a valid socket. A socket
        // it fails on is closed at the end of the round, before the next address gets a new one.
        last_error = !fd.valid() ? errno : use(fd.get(), *ai);
        if (last_error == 0) return fd;
    }
    return base::system_failure(last_error);
}

}  // namespace

base::Expected<TcpListener> bind_tcp_listener(std::string_view address) {
    auto fd = open_first_socket(address, true, [](int s, const addrinfo& ai) {
        // A restarted server can take its port back while old connections linger.
        const int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // listen runs only after a successful bind, so errno belongs to whichever of the two
        // failed.
        return ::bind(s, ai.ai_addr, ai.ai_addrlen) == 0 && ::listen(s, kListenBacklog) == 0 ? 0 : errno;
    });
    if (!fd) return fd.error_value();
    return TcpListener(std::move(*fd));
}

// Port 0 lets the system choose a free port; local_address tells which.
base::Expected<TcpListener> bind_loopback_listener() { return bind_tcp_listener("127.0.0.1:0"); }

namespace {

// One connect that ends by `deadline`: started non-blocking, waited for with poll, its
// outcome taken from SO_ERROR, and the socket made blocking again. 0 or the errno.
int connect_by(int s, const addrinfo& ai, Deadline deadline) {
    // The original flags are kept so that only the non-blocking bit is undone at the end. The
    // failure paths skip the restore, since open_first_socket drops the socket.
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    if (::connect(s, ai.ai_addr, ai.ai_addrlen) != 0) {
        // An interrupted connect goes on in the background, like one in progress.
        if (errno != EINPROGRESS && errno != EINTR) return errno;
        // A socket becomes writable when its connect has finished either way, so readiness alone
        // does not mean success; SO_ERROR below tells the two apart.
        if (const int error = wait_ready_by(s, POLLOUT, deadline); error != 0) return error;
        int so_error = 0;
        socklen_t len = sizeof so_error;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) return errno;
        if (so_error != 0) return so_error;
    }
    // Later reads and writes count on a blocking socket. Left non-blocking, a receive with no data
    // would fail at once with EAGAIN, which looks just like a time-out.
    return ::fcntl(s, F_SETFL, flags) == 0 ? 0 : errno;
}

}  // namespace

base::Expected<TcpStream> connect_tcp(std::string_view address, std::chrono::milliseconds timeout) {
    // One deadline for every resolved address: the whole call is bounded, not each try.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Time spent resolving the name or on an earlier address is taken from the later ones: if the
    // first uses 2 s of 3 s, the second has 1 s.
    auto fd = open_first_socket(address, false,
                                [deadline](int s, const addrinfo& ai) { return connect_by(s, ai, deadline); });
    if (!fd) return fd.error_value();
    return TcpStream(std::move(*fd));
}

base::Expected<UdpSocket> bind_udp_loopback() {
    base::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return base::system_failure(errno);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Bound to the loopback address only, so other hosts cannot reach the socket. The system picks
    // the port, which local_endpoint reports.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return base::system_failure(errno);
    return UdpSocket(std::move(fd));
}

base::Expected<UdpEndpoint> UdpSocket::local_endpoint() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return base::system_failure(errno);
    if (addr.sin_family != AF_INET) return base::Error{"unsupported address family"};
    // Address and port are returned in host byte order, the form connect expects, as it converts
    // them back to network order itself.
    return UdpEndpoint{ntohl(addr.sin_addr.s_addr), ntohs(addr.sin_port)};
}

// For UDP this exchanges no packets; it fixes the peer. send gives no address and so depends on
// it, and afterwards the socket receives only datagrams from that peer.
base::Status UdpSocket::connect(UdpEndpoint peer) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(peer.ipv4);
    addr.sin_port = htons(peer.port);
    for (;;) {
        if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return {};
        if (errno != EINTR) return base::system_failure(errno);
    }
}

base::Status UdpSocket::set_read_timeout(std::chrono::milliseconds timeout) {
    const timeval tv = to_timeval(timeout);
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return base::system_failure(errno);
    return {};
}

base::Status UdpSocket::send(std::span<const uint8_t> datagram) {
    for (;;) {
        // A datagram goes out whole or not at all, so there is no remainder to send. An empty one
        // is valid and returns 0, which counts as success.
        if (::send(fd_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL) >= 0) return {};
        if (errno != EINTR) return base::system_failure(errno);
    }
}

base::Expected<UdpReceive> UdpSocket::receive(std::span<uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
        // A length of 0 here is an empty datagram, not an end of stream. A datagram longer than
        // the buffer is cut to fit and its remainder is lost.
        if (n >= 0) return UdpReceive{static_cast<size_t>(n), false};
        if (errno == EINTR) continue;
        // A read time-out is an ordinary result with the flag set, not an error, so a caller can
        // poll in a loop and tell it from an empty datagram.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return UdpReceive{0, true};
        return base::system_failure(errno);
    }
}

}  // namespace net
