#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "net/net.hpp"

namespace {

using namespace std::chrono_literals;

// A connected pair of streams over a socket pair.
struct StreamPair {
    net::TcpStream a;
    net::TcpStream b;
};

StreamPair stream_pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return StreamPair{net::TcpStream(net::UniqueFd(fds[0])), net::TcpStream(net::UniqueFd(fds[1]))};
}

TEST(Net, AddressTexts) {
    struct Case { std::string_view address; bool binds; };
    const Case kCases[] = {
        {"127.0.0.1:0", true},     {"localhost:0", true},     {"[::1]:0", true},
        {"127.0.0.1", false},      {"127.0.0.1:", false},     {"127.0.0.1:65536", false},
        {"127.0.0.1:-1", false},   {"127.0.0.1:+80", false},  {"::1:0", false},
        {":0", false},             {"[::1]0", false},         {"", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.address);
        std::string error;
        const auto listener = net::bind_tcp_listener(c.address, error);
        EXPECT_EQ(listener.has_value(), c.binds) << error;
        if (!c.binds) {
            EXPECT_FALSE(error.empty());
        }
        if (listener) {
            const auto local = listener->local_address(error);
            ASSERT_TRUE(local);
            EXPECT_TRUE(local->starts_with("127.0.0.1:") || local->starts_with("[::1]:")) << *local;
        }
    }
}

TEST(Net, BindingATakenPortFails) {
    std::string error;
    auto first = net::bind_tcp_listener("127.0.0.1:0", error);
    ASSERT_TRUE(first);
    const auto address = first->local_address(error);
    ASSERT_TRUE(address);
    EXPECT_FALSE(net::bind_tcp_listener(*address, error));
    EXPECT_EQ(error, "Address already in use");
}

TEST(Net, WriteToAClosedPeerIsAnErrorNotASignal) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    net::TcpStream stream{net::UniqueFd(fds[0])};
    ::close(fds[1]);
    EXPECT_EQ(stream.write_all("hello"), "Broken pipe");
}

TEST(Net, LoopbackListenerHasASystemChosenPort) {
    std::string error;
    const auto listener = net::bind_loopback_listener(error);
    ASSERT_TRUE(listener) << error;
    const auto address = listener->local_address(error);
    ASSERT_TRUE(address) << error;
    EXPECT_TRUE(address->starts_with("127.0.0.1:"));
    EXPECT_NE(*address, "127.0.0.1:0");
}

TEST(Net, ReadExactCollectsPiecesAndReportsAnEarlyEnd) {
    auto pair = stream_pair();
    ASSERT_EQ(pair.b.write_all("abc"), "");
    ASSERT_EQ(pair.b.write_all("defg"), "");
    std::array<uint8_t, 5> first{};
    std::string error;
    ASSERT_TRUE(pair.a.read_exact(first, error)) << error;
    EXPECT_EQ(std::string(first.begin(), first.end()), "abcde");
    pair.b.close();
    std::array<uint8_t, 4> rest{};
    EXPECT_FALSE(pair.a.read_exact(rest, error));
    EXPECT_EQ(error, "unexpected end of stream");
}

TEST(Net, ReadExactEndsAtItsDeadline) {
    auto pair = stream_pair();
    ASSERT_EQ(pair.a.set_read_timeout(50ms), "");
    ASSERT_EQ(pair.b.write_all("x"), "");  // one byte of two: the deadline ends the read
    std::array<uint8_t, 2> buffer{};
    std::string error;
    EXPECT_FALSE(pair.a.read_exact(buffer, error));
    EXPECT_EQ(error, net::system_error_text(EAGAIN));
}

TEST(Net, ReadAndWriteTimeOutsAreSeparate) {
    auto pair = stream_pair();
    EXPECT_EQ(pair.a.set_read_timeout(20ms), "");
    EXPECT_EQ(pair.a.set_write_timeout(3000ms), "");
    std::array<char, 4> buffer{};
    std::string error;
    EXPECT_FALSE(pair.a.read_some(buffer, error));  // nothing sent: the read time-out ends it
    EXPECT_EQ(error, net::system_error_text(EAGAIN));
    EXPECT_EQ(pair.a.write_all("still writable"), "");
}

TEST(Net, AcceptWithinEndsAtTheTimeOut) {
    std::string error;
    const auto listener = net::bind_loopback_listener(error);
    ASSERT_TRUE(listener);
    EXPECT_FALSE(listener->accept_within(20ms, net::StopToken{}, error));
    EXPECT_EQ(error, "timed out waiting for a connection");
}

TEST(Net, AcceptWithinEndsAtTheStopSignal) {
    std::string error;
    const auto listener = net::bind_loopback_listener(error);
    ASSERT_TRUE(listener);
    auto stop = net::StopSignal::create(error);
    ASSERT_TRUE(stop);
    stop->signal();
    // An hour-long wait that the signal ends at once.
    EXPECT_FALSE(listener->accept_within(std::chrono::hours(1), stop->token(), error));
    EXPECT_EQ(error, "stopped");
}

TEST(Net, AcceptWithinTakesAWaitingConnectionDespiteTheStop) {
    std::string error;
    const auto listener = net::bind_loopback_listener(error);
    ASSERT_TRUE(listener);
    const auto address = listener->local_address(error);
    auto client = net::connect_tcp(*address, error);
    ASSERT_TRUE(client) << error;
    auto stop = net::StopSignal::create(error);
    stop->signal();
    EXPECT_TRUE(listener->accept_within(std::chrono::hours(1), stop->token(), error)) << error;
}

TEST(Net, ConnectToAClosedPortGivesTheSystemsText) {
    std::string error;
    std::string address;
    {
        const auto listener = net::bind_loopback_listener(error);
        ASSERT_TRUE(listener);
        address = *listener->local_address(error);
    }
    EXPECT_FALSE(net::connect_tcp(address, error));
    EXPECT_EQ(error, "Connection refused");
    EXPECT_FALSE(net::connect_tcp("no-port", error));
    EXPECT_EQ(error, "invalid socket address");
}

// The peer thread: a listener moves in, the result comes out through the join.
TEST(PeerThread, HandsTheResultBackThroughTheJoin) {
    std::string error;
    auto listener = net::bind_loopback_listener(error);
    ASSERT_TRUE(listener);
    const auto address = *listener->local_address(error);
    auto peer = net::PeerThread<std::string>::start(
        [listener = std::move(*listener)](net::StopToken stop) {
            std::string accept_error;
            auto stream = listener.accept_within(net::PEER_ACCEPT_TIMEOUT, stop, accept_error);
            if (!stream) return "no client: " + accept_error;
            stream->set_read_timeout(net::PEER_ACCEPT_TIMEOUT);
            std::array<uint8_t, 5> bytes{};
            std::string read_error;
            if (!stream->read_exact(bytes, read_error)) return "read: " + read_error;
            return std::string(bytes.begin(), bytes.end());
        },
        error);
    ASSERT_TRUE(peer) << error;
    {
        auto client = net::connect_tcp(address, error);
        ASSERT_TRUE(client) << error;
        EXPECT_EQ(client->write_all("hello"), "");
    }  // the client closes before the join
    EXPECT_EQ(peer->join(), std::optional<std::string>("hello"));
    EXPECT_EQ(peer->join(), std::nullopt);  // joined once only
}

TEST(PeerThread, AnExceptionLeavesNoResult) {
    std::string error;
    auto peer = net::PeerThread<int>::start([](net::StopToken) -> int { throw std::runtime_error("peer failed"); }, error);
    ASSERT_TRUE(peer) << error;
    EXPECT_EQ(peer->join(), std::nullopt);
}

TEST(PeerThread, JoinStopsAPeerWaitingForAClient) {
    std::string error;
    auto listener = net::bind_loopback_listener(error);
    ASSERT_TRUE(listener);
    auto peer = net::PeerThread<std::string>::start(
        [listener = std::move(*listener)](net::StopToken stop) {
            std::string accept_error;
            (void)listener.accept_within(std::chrono::hours(1), stop, accept_error);
            return accept_error;
        },
        error);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->join(), std::optional<std::string>("stopped"));
}

TEST(PeerThread, TheDestructorStopsAndJoins) {
    std::string error;
    auto listener = net::bind_loopback_listener(error);
    ASSERT_TRUE(listener);
    bool ended = false;
    {
        auto peer = net::PeerThread<int>::start(
            [listener = std::move(*listener), &ended](net::StopToken stop) {
                std::string accept_error;
                (void)listener.accept_within(std::chrono::hours(1), stop, accept_error);
                ended = true;
                return 0;
            },
            error);
        ASSERT_TRUE(peer);
    }
    EXPECT_TRUE(ended);  // joined before the owner went
}

TEST(PeerThread, MoveAssignmentFinishesTheFormerThread) {
    std::string error;
    auto first = net::PeerThread<int>::start([](net::StopToken) { return 1; }, error);
    auto second = net::PeerThread<int>::start([](net::StopToken) { return 2; }, error);
    ASSERT_TRUE(first && second);
    *first = std::move(*second);
    EXPECT_EQ(first->join(), std::optional<int>(2));
}

}  // namespace
