// A scripted TCP server for link tests: on its own thread it accepts one client on a
// loopback port, sends its script, then hangs up or reads what the client sends until
// the client closes, and hands those bytes back through the join. Every wait is bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/net.hpp"

namespace testsupport {

struct ScriptedServer {
    std::string address;  // 127.0.0.1 and the system's port
    // What the client sent; nothing when no client came before the join.
    net::PeerThread<std::optional<std::vector<uint8_t>>> peer;

    // Joins (the client must have closed first) and returns what the client sent.
    std::optional<std::vector<uint8_t>> received();
};

// `hang_up`: close right after the script instead of reading the client.
ScriptedServer start_scripted_server(std::vector<uint8_t> script, bool hang_up = false);

// A loopback listener that never answers a handshake: its accept queue (backlog 0) is
// already filled by one unaccepted connection, so the kernel drops every further SYN and
// a client's connect can only time out.
struct DeafListener {
    std::string address;  // 127.0.0.1 and the system's port
    net::TcpListener listener;
    net::TcpStream filler;
};
DeafListener start_deaf_listener();

}  // namespace testsupport
