/*
 * Binds the web view's port for a test or explains who has it. Binding is retried until a
 * deadline; only then is the holder looked up, in two steps through Linux's /proc: the TCP tables
 * give the inodes of listening sockets, and the processes' descriptor links show who owns such an
 * inode. The resulting text also decides whether the holder counts as a failure of the suite.
 */
#include "support/web_view_port.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kListenState = "0A";
constexpr std::chrono::milliseconds kOutsideHolderPatience{5000};

// Socket inodes of the listeners on `port` in one of the kernel's TCP tables.
std::vector<std::string> listener_inodes(const char* table, uint16_t port) {
    std::vector<std::string> inodes;
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column names
    // The tables print ports as four uppercase hex digits after a colon, so 9658 becomes ":25BA".
    const std::string port_hex = fmt::format(":{:04X}", port);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // Queue sizes and timer values are each colon-joined pairs without spaces, which makes the
        // inode the tenth token. Shorter lines are skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (local.ends_with(port_hex) && state == kListenState) inodes.push_back(inode);
    }
    return inodes;
}

// The process with a descriptor on socket `inode`, as "pid N (program)".
std::string socket_owner(const std::string& inode) {
    const std::string link = "socket:[" + inode + "]";
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fd_ec;
        // A descriptor directory that cannot be opened, as with another user's process, yields an
        // empty range, and the search moves on.
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            if (fs::read_symlink(fd.path(), link_ec).string() != link) continue;
            const std::string program = fs::read_symlink(process.path() / "exe", link_ec).string();
            return fmt::format("pid {} ({})", pid, program.empty() ? "program unknown" : program);
        }
    }
    return {};
}

}  // namespace

std::string tcp_port_listener(uint16_t port) {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        for (const std::string& inode : listener_inodes(table, port)) {
            // An inode without a visible owner does not end the search; later listeners and the
            // IPv6 table are still tried.
            if (std::string owner = socket_owner(inode); !owner.empty()) return owner;
        }
    }
    return {};
}

std::string web_view_port_taken() {
    const std::string holder = tcp_port_listener(WEB_VIEW_PORT);
    if (holder.empty()) {
        return fmt::format("{} was taken by a process outside this suite, which let it go before it could be named",
                           WEB_VIEW_ADDRESS);
    }
    const std::string build_dir = fs::path(ZORVIK_EXE).parent_path().string() + "/";
    // The parenthesis ties the match to the start of the program path, and the trailing slash
    // keeps "/b/bin" from matching "/b/bin2/x".
    if (holder.find("(" + build_dir) != std::string::npos) {
        const std::string why = fmt::format("{} is held by {}, a program of this build: a test left it running",
                                            WEB_VIEW_ADDRESS, holder);
        ADD_FAILURE() << why;
        return why;
    }
    return fmt::format("{} is held by {}, outside this suite", WEB_VIEW_ADDRESS, holder);
}

base::Expected<net::TcpListener> hold_web_view_port() {
    const auto deadline = std::chrono::steady_clock::now() + kOutsideHolderPatience;
    for (;;) {
        // Trying before checking the clock guarantees at least one attempt.
        if (auto listener = net::bind_tcp_listener(WEB_VIEW_ADDRESS)) return std::move(*listener);
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return base::Error{web_view_port_taken()};
}

}  // namespace testsupport
