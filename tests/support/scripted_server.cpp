/*
 * Provides loopback peers for client tests: one that plays a script on its own thread, and one
 * that listens but never accepts. Both are bound before they are returned, so a client can connect
 * to the address at once. A setup failure is recorded as a test failure and leaves the returned
 * struct partly or wholly empty.
 */
#include "support/scripted_server.hpp"

#include <chrono>
#include <span>
#include <utility>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "base/unique_fd.hpp"

namespace testsupport {

// A join without a result and a peer that met no client both come out as nullopt.
std::optional<std::vector<uint8_t>> ScriptedServer::received() { return peer.join().value_or(std::nullopt); }

ScriptedServer start_scripted_server(std::vector<uint8_t> script, bool hang_up) {
    using Received = std::optional<std::vector<uint8_t>>;
    auto listener = net::bind_loopback_listener();
    EXPECT_TRUE(listener) << listener.error();
    if (!listener) return {};
    ScriptedServer server;
    // Read before the listener is moved into the thread's lambda below.
    server.address = listener->local_address().value_or("");
    auto peer = net::PeerThread<Received>::start(
        [listener = std::move(*listener), script = std::move(script), hang_up](net::StopToken stop) -> Received {
            auto stream = listener.accept_within(net::PEER_ACCEPT_TIMEOUT, stop);
            if (!stream) return std::nullopt;
            if (!stream->set_timeouts(std::chrono::milliseconds(3000))) return std::nullopt;
            // A client that left early reads a short script, which its test is about.
            (void)stream->write_all(std::span<const uint8_t>(script));
            // Empty but present, so received() can tell this from no client at all.
            if (hang_up) return std::vector<uint8_t>{};
            // Reading is capped at 1 MiB (1 << 20 = 1048576 bytes).
            const std::string got = stream->read_to_end(size_t{1} << 20);
            return std::vector<uint8_t>(got.begin(), got.end());
        });
    EXPECT_TRUE(peer) << peer.error();
    if (peer) server.peer = std::move(*peer);
    return server;
}

DeafListener start_deaf_listener() {
    DeafListener deaf;
    base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Zeroed, so the port is 0 and the system picks a free one; local_address() then tells which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool listening = fd.valid() && ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                           ::listen(fd.get(), 0) == 0;
    EXPECT_TRUE(listening);
    if (!listening) return deaf;
    deaf.listener = net::TcpListener(std::move(fd));
    deaf.address = deaf.listener.local_address().value_or("");
    auto filler = net::connect_tcp(deaf.address, std::chrono::milliseconds(3000));
    EXPECT_TRUE(filler) << filler.error();
    if (filler) deaf.filler = std::move(*filler);
    return deaf;
}

}  // namespace testsupport
