// A loopback peer started on a thread of its own, shared by the rtl_tcp dongle and the
// SCPI instrument.
#pragma once

#include <string>
#include <utility>

#include "base/expected.hpp"
#include "net/net.hpp"

namespace hal {

// A started loopback peer: its 127.0.0.1 address with the system's port, and the thread
// that serves exactly one client; joining it yields the peer's result.
template <typename T>
struct LoopbackServer {
    std::string address;
    net::PeerThread<T> peer;
};

// The words put before the system's error text when a peer cannot start: reading its
// listener's address, and starting its thread.
struct LoopbackStartWords {
    std::string address;
    std::string thread;
};

// Reads the listener's address, then runs `serve(listener, stop)` on a thread of its own.
// A listener whose address cannot be read ends the start before the thread: its client
// would have no address to dial.
template <typename T, typename Serve>
base::Expected<LoopbackServer<T>> start_loopback_server(net::TcpListener listener, Serve serve,
                                                        const LoopbackStartWords& words = {}) {
    using Result = base::Expected<LoopbackServer<T>>;
    auto address = listener.local_address();
    if (!address) return Result::failure(words.address + address.error());  // the listener closes as it goes
    auto peer = net::PeerThread<T>::start(
        [listener = std::move(listener), serve = std::move(serve)](net::StopToken stop) mutable {
            return serve(std::move(listener), stop);
        });
    if (!peer) return Result::failure(words.thread + peer.error());
    return LoopbackServer<T>{std::move(*address), std::move(*peer)};
}

}  // namespace hal
