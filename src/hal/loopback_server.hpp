// A started loopback peer, shared by the rtl_tcp dongle and the SCPI instrument.
#pragma once

#include <string>

#include "net/net.hpp"

namespace hal {

// A started loopback peer: its 127.0.0.1 address with the system's port, and the thread
// that serves exactly one client; joining it yields the peer's result.
template <typename T>
struct LoopbackServer {
    std::string address;
    net::PeerThread<T> peer;
};

}  // namespace hal
