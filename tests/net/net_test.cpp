/*
 * Exercises the net code against real kernel sockets: address parsing and binding, exact reads,
 * time-outs and deadlines, stop signals, connects, and the thread that plays a peer. Stream tests
 * work on the two ends of a socket pair, listener tests on loopback ports that the system picks,
 * so runs do not fight over fixed ports. Errors come back as texts in the results, and many tests
 * compare those texts exactly, whether they are the system's words or the library's own.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "base/system_error.hpp"
#include "base/unique_fd.hpp"
#include "net/net.hpp"
#include "support/scripted_server.hpp"

namespace {
namespace net_test {

using namespace std::chrono_literals;

// A connected pair of streams over a socket pair.
struct StreamPair {
    net::TcpStream a;
    net::TcpStream b;
};

// Each end owns its descriptor through UniqueFd. The check is an EXPECT because an ASSERT returns
// without a value and so cannot stand in a function that returns one.
StreamPair stream_pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return StreamPair{net::TcpStream(base::UniqueFd(fds[0])), net::TcpStream(base::UniqueFd(fds[1]))};
}

TEST(Net, AddressTexts) {
    struct Case {
        std::string_view address;
        bool binds;
    };
    // Port 0 asks the system for a free port, so the rows that bind need none set aside. The
    // refused rows cover a missing or empty port, 65536 as one past the largest, signs, and IPv6
    // text without brackets or without the colon after them.
    const Case kCases[] = {
        {"127.0.0.1:0", true},   {"localhost:0", true},    {"[::1]:0", true},
        {"127.0.0.1", false},    {"127.0.0.1:", false},    {"127.0.0.1:65536", false},
        {"127.0.0.1:-1", false}, {"127.0.0.1:+80", false}, {"::1:0", false},
        {":0", false},           {"[::1]0", false},        {"", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.address);
        const auto listener = net::bind_tcp_listener(c.address);
        EXPECT_EQ(listener.ok(), c.binds) << listener.error();
        if (!c.binds) {
            EXPECT_FALSE(listener.error().empty());
        }
        if (listener) {
            const auto local = listener->local_address();
            ASSERT_TRUE(local);
            EXPECT_TRUE(local->starts_with("127.0.0.1:") || local->starts_with("[::1]:")) << *local;
        }
    }
}

TEST(Net, BindingATakenPortFails) {
    auto first = net::bind_tcp_listener("127.0.0.1:0");
    ASSERT_TRUE(first);
    const auto address = first->local_address();
    ASSERT_TRUE(address);
    // The address now carries the real port, not 0, and first must stay alive to keep that port
    // taken.
    const auto second = net::bind_tcp_listener(*address);
    EXPECT_FALSE(second);
    EXPECT_EQ(second.error(), "Address already in use");
}

TEST(Net, WriteToAClosedPeerIsAnErrorNotASignal) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    net::TcpStream stream{base::UniqueFd(fds[0])};
    ::close(fds[1]);
    // A plain write to a closed peer raises SIGPIPE, which by default ends the process, so
    // reaching this comparison is part of the check.
    EXPECT_EQ(stream.write_all("hello").error(), "Broken pipe");
}

TEST(Net, LoopbackListenerHasASystemChosenPort) {
    const auto listener = net::bind_loopback_listener();
    ASSERT_TRUE(listener) << listener.error();
    const auto address = listener->local_address();
    ASSERT_TRUE(address) << address.error();
    EXPECT_TRUE(address->starts_with("127.0.0.1:"));
    EXPECT_NE(*address, "127.0.0.1:0");
}

TEST(Net, ReadExactCollectsPiecesAndReportsAnEarlyEnd) {
    auto pair = stream_pair();
    ASSERT_TRUE(pair.b.write_all("abc").ok());
    ASSERT_TRUE(pair.b.write_all("defg").ok());
    std::array<uint8_t, 5> first{};
    const auto read = pair.a.read_exact(first);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(std::string(first.begin(), first.end()), "abcde");
    // The first read took 5 of the 7 bytes sent. The remaining "fg" outlives the close, so the
    // next read gets 2 of its 4 bytes and then meets the end.
    pair.b.close();
    std::array<uint8_t, 4> rest{};
    const auto short_read = pair.a.read_exact(rest);
    EXPECT_FALSE(short_read);
    EXPECT_EQ(short_read.error(), "unexpected end of stream");
}

TEST(Net, ReadExactEndsAtItsDeadline) {
    auto pair = stream_pair();
    ASSERT_TRUE(pair.a.set_read_timeout(50ms).ok());
    ASSERT_TRUE(pair.b.write_all("x").ok());  // one byte of two: the deadline ends the read
    std::array<uint8_t, 2> buffer{};
    const auto read = pair.a.read_exact(buffer);
    EXPECT_FALSE(read);
    EXPECT_EQ(read.error(), base::system_error_text(EAGAIN));
}

// A stream deadline bounds the rest of a session: a peer that keeps trickling bytes is
// read until the deadline, then every read fails as a time-out does.
TEST(Net, ADeadlineEndsReadsOfATricklingPeer) {
    auto pair = stream_pair();
    // The thread borrows pair.b by reference, so it has to be joined before pair goes out of
    // scope.
    std::thread trickler([&b = pair.b] {
        // At most 20 s of one byte every 10 ms; it stops once the reader has closed.
        for (int k = 0; k < 2000 && b.write_all("x").ok(); ++k) std::this_thread::sleep_for(10ms);
    });
    pair.a.set_deadline(std::chrono::steady_clock::now() + 200ms);
    std::array<char, 16> buffer{};
    size_t got = 0;
    base::Expected<size_t> read = size_t{0};
    while ((read = pair.a.read_some(buffer)) && *read > 0) got += *read;
    // Closing first makes the trickler's next write fail; otherwise the join could wait out its 20
    // s. The assertions come after the join because a failed ASSERT returns, and destroying an
    // unjoined std::thread terminates the program.
    pair.a.close();
    trickler.join();
    ASSERT_FALSE(read);  // not the end of the stream: the trickler was still sending
    EXPECT_EQ(read.error(), base::system_error_text(EAGAIN));
    EXPECT_GT(got, 0u);
    // read_exact is held to the same deadline.
    auto other = stream_pair();
    ASSERT_TRUE(other.a.set_read_timeout(std::chrono::hours(1)).ok());
    other.a.set_deadline(std::chrono::steady_clock::now() + 50ms);
    std::array<uint8_t, 2> two{};
    ASSERT_TRUE(other.b.write_all("x").ok());
    EXPECT_EQ(other.a.read_exact(two).error(), base::system_error_text(EAGAIN));
}

// A peer that takes nothing cannot hold a write past the deadline. The write time-out
// is far longer, so only the deadline can end the write in time.
TEST(Net, ADeadlineEndsAWriteThatThePeerDoesNotTake) {
    auto pair = stream_pair();
    ASSERT_TRUE(pair.a.set_write_timeout(60s).ok());
    // 64 MiB is far more than a socket's default buffers hold, so the write has to block on a peer
    // that never reads.
    const std::string big(size_t{64} << 20, 'x');
    const auto start = std::chrono::steady_clock::now();
    pair.a.set_deadline(start + 200ms);
    const auto written = pair.a.write_all(big);
    EXPECT_EQ(written.error(), base::system_error_text(EAGAIN));
    // 30 s lies between the 200 ms deadline and the 60 s time-out, leaving room for a slow machine
    // while still telling the two apart.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // A deadline already passed fails a write at once, however much room there is.
    auto other = stream_pair();
    other.a.set_deadline(std::chrono::steady_clock::now());
    EXPECT_EQ(other.a.write_all("x").error(), base::system_error_text(EAGAIN));
}

TEST(Net, ReadAndWriteTimeOutsAreSeparate) {
    auto pair = stream_pair();
    EXPECT_TRUE(pair.a.set_read_timeout(20ms).ok());
    EXPECT_TRUE(pair.a.set_write_timeout(3000ms).ok());
    std::array<char, 4> buffer{};
    const auto read = pair.a.read_some(buffer);
    EXPECT_FALSE(read);  // nothing sent: the read time-out ends it
    EXPECT_EQ(read.error(), base::system_error_text(EAGAIN));
    EXPECT_TRUE(pair.a.write_all("still writable").ok());
}

TEST(Net, AShutWriteSideEndsThePeersStream) {
    auto pair = stream_pair();
    // Only b's sending side is shut; its descriptor stays open, so the end that a sees comes from
    // the shutdown and not from a close.
    ASSERT_EQ(::shutdown(pair.b.fd(), SHUT_WR), 0);
    std::array<uint8_t, 1> buffer{};
    const auto read = pair.a.read_exact(buffer);
    EXPECT_FALSE(read);
    EXPECT_EQ(read.error(), "unexpected end of stream");
}

TEST(Net, AcceptWithinEndsAtTheTimeOut) {
    const auto listener = net::bind_loopback_listener();
    ASSERT_TRUE(listener);
    const auto accepted = listener->accept_within(20ms, net::StopToken{});
    EXPECT_FALSE(accepted);
    EXPECT_EQ(accepted.error(), "timed out waiting for a connection");
}

TEST(Net, AcceptWithinEndsAtTheStopSignal) {
    const auto listener = net::bind_loopback_listener();
    ASSERT_TRUE(listener);
    auto stop = net::StopSignal::create();
    ASSERT_TRUE(stop);
    // The signal is raised before the wait begins, so it has to persist until accept_within looks
    // at it.
    stop->signal();
    // An hour-long wait that the signal ends at once.
    const auto accepted = listener->accept_within(std::chrono::hours(1), stop->token());
    EXPECT_FALSE(accepted);
    EXPECT_EQ(accepted.error(), "stopped");
}

TEST(Net, AcceptWithinTakesAWaitingConnectionDespiteTheStop) {
    const auto listener = net::bind_loopback_listener();
    ASSERT_TRUE(listener);
    const auto address = listener->local_address();
    auto client = net::connect_tcp(*address);
    ASSERT_TRUE(client) << client.error();
    auto stop = net::StopSignal::create();
    stop->signal();
    // The connection is already queued by the kernel, since connect_tcp succeeds without an
    // accept. With both it and the stop ready, the connection has to win.
    const auto accepted = listener->accept_within(std::chrono::hours(1), stop->token());
    EXPECT_TRUE(accepted) << accepted.error();
}

TEST(Net, ConnectToAClosedPortGivesTheSystemsText) {
    std::string address;
    {
        const auto listener = net::bind_loopback_listener();
        ASSERT_TRUE(listener);
        // The address is kept and the listener closed at the end of the block, which leaves a port
        // that nobody listens on.
        address = *listener->local_address();
    }
    const auto refused = net::connect_tcp(address);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Connection refused");
    const auto no_port = net::connect_tcp("no-port");
    EXPECT_FALSE(no_port);
    EXPECT_EQ(no_port.error(), "invalid socket address");
}

TEST(Net, ConnectToADeafListenerEndsAtItsTimeOut) {
    const auto deaf = testsupport::start_deaf_listener();
    ASSERT_FALSE(deaf.address.empty());
    const auto start = std::chrono::steady_clock::now();
    const auto dropped = net::connect_tcp(deaf.address, 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), "Connection timed out");
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 5s);  // not the kernel's two minutes of SYN retries
}

// The peer thread: a listener moves in, the result comes out through the join.
TEST(PeerThread, HandsTheResultBackThroughTheJoin) {
    auto listener = net::bind_loopback_listener();
    ASSERT_TRUE(listener);
    // The address is taken before the listener moves into the thread's function.
    const auto address = *listener->local_address();
    // Failures return text with the step's name in front, so a wrong join value tells which step
    // broke.
    auto peer = net::PeerThread<std::string>::start([listener = std::move(*listener)](net::StopToken stop) {
        auto stream = listener.accept_within(net::PEER_ACCEPT_TIMEOUT, stop);
        if (!stream) return "no client: " + stream.error();
        if (auto set = stream->set_read_timeout(net::PEER_ACCEPT_TIMEOUT); !set) return "time-out: " + set.error();
        std::array<uint8_t, 5> bytes{};
        if (auto read = stream->read_exact(bytes); !read) return "read: " + read.error();
        return std::string(bytes.begin(), bytes.end());
    });
    ASSERT_TRUE(peer) << peer.error();
    {
        auto client = net::connect_tcp(address);
        ASSERT_TRUE(client) << client.error();
        EXPECT_TRUE(client->write_all("hello").ok());
    }  // the client closes before the join
    EXPECT_EQ(peer->join(), std::optional<std::string>("hello"));
    EXPECT_EQ(peer->join(), std::nullopt);  // joined once only
}

TEST(PeerThread, AnExceptionLeavesNoResult) {
    // An exception leaving a bare std::thread would end the program; here it has to be caught and
    // show up as an empty join.
    auto peer = net::PeerThread<int>::start([](net::StopToken) -> int { throw std::runtime_error("peer failed"); });
    ASSERT_TRUE(peer) << peer.error();
    EXPECT_EQ(peer->join(), std::nullopt);
}

TEST(PeerThread, JoinStopsAPeerWaitingForAClient) {
    auto listener = net::bind_loopback_listener();
    ASSERT_TRUE(listener);
    auto peer = net::PeerThread<std::string>::start([listener = std::move(*listener)](net::StopToken stop) {
        return listener.accept_within(std::chrono::hours(1), stop).error();
    });
    ASSERT_TRUE(peer);
    // No client ever connects, so this text shows that join raises the stop before it waits, and
    // still returns what the function gave.
    EXPECT_EQ(peer->join(), std::optional<std::string>("stopped"));
}

TEST(PeerThread, TheDestructorStopsAndJoins) {
    auto listener = net::bind_loopback_listener();
    ASSERT_TRUE(listener);
    // Declared outside the block so it outlives the thread that writes it. The join orders that
    // write before the read, so a plain bool is enough.
    bool ended = false;
    {
        auto peer = net::PeerThread<int>::start([listener = std::move(*listener), &ended](net::StopToken stop) {
            // Only the end of the wait matters here, not how it ended.
            (void)listener.accept_within(std::chrono::hours(1), stop);
            ended = true;
            return 0;
        });
        ASSERT_TRUE(peer);
    }
    EXPECT_TRUE(ended);  // joined before the owner went
}

TEST(PeerThread, MoveAssignmentFinishesTheFormerThread) {
    auto first = net::PeerThread<int>::start([](net::StopToken) { return 1; });
    auto second = net::PeerThread<int>::start([](net::StopToken) { return 2; });
    ASSERT_TRUE(first && second);
    *first = std::move(*second);
    // The 1 from the replaced thread is dropped; the join now yields the result of the thread
    // moved in.
    EXPECT_EQ(first->join(), std::optional<int>(2));
}

}  // namespace net_test
}  // namespace
