// The gui's web view listens on the fixed address 127.0.0.1:9658. The tests that bind it
// share one CTest resource lock (tests/CMakeLists.txt), so within the suite the port is
// free whenever one of them starts; only a process outside the suite can hold it then.
#pragma once

#include <cstdint>
#include <string>

#include "base/expected.hpp"
#include "net/net.hpp"

namespace testsupport {

inline constexpr uint16_t WEB_VIEW_PORT = 9658;
inline constexpr const char* WEB_VIEW_ADDRESS = "127.0.0.1:9658";

// Who listens on this TCP port of the machine: "pid 1234 (/usr/bin/program)", or empty
// when no listener is found (it may have closed meanwhile).
std::string tcp_port_listener(uint16_t port);

// Why a test cannot have the web view's port: a skip reason that names the holder. A
// holder that is a program of this build means a test of the suite left a process
// running, which is the suite's own fault: that is recorded as a test failure.
std::string web_view_port_taken();

// Binds the web view's port for a test, waiting a few seconds for a brief outside holder
// to let go. When it stays taken, the error is web_view_port_taken()'s reason.
base::Expected<net::TcpListener> hold_web_view_port();

}  // namespace testsupport
