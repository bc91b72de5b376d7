#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/system_error.hpp"
#include "hal/scpi.hpp"
#include "rf/mission/presets.hpp"
#include "support/scripted_server.hpp"

namespace {
namespace scpi_test {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const std::optional<Bytes>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

hal::ScpiConnection connect_ok(const std::string& address, std::chrono::milliseconds timeout = hal::SCPI_TIMEOUT) {
    auto connection = hal::scpi_connect(address, timeout);
    EXPECT_TRUE(connection) << connection.error();
    return std::move(*connection);
}

TEST(ScpiLoopback, ReplyTable) {
    EXPECT_EQ(hal::scpi_loopback_reply("*IDN?").size(), 43u);
    EXPECT_EQ(hal::scpi_loopback_reply("SYST:ERR?"), "0,\"No error\"\n");
    EXPECT_EQ(rf::BUILTIN_S1P_SWEEP.size(), 297u);
    EXPECT_EQ(hal::scpi_loopback_reply(":CALC1:DATA? TOUCHSTONE"), std::string(rf::BUILTIN_S1P_SWEEP) + "\nEND_S1P\n");
    for (std::string_view none : {"*idn?", ":SENS:FREQ:STAR 902000000", ""})
        EXPECT_EQ(hal::scpi_loopback_reply(none), "") << none;
}

TEST(ScpiLoopback, FullSessionAgainstTheInstrument) {
    auto server = hal::scpi_loopback_start();
    ASSERT_TRUE(server) << server.error();
    {
        // As the self-test does: the instrument's thread may not have started yet.
        auto connection = connect_ok(server->address, hal::SCPI_LOOPBACK_READ_TIMEOUT);
        const auto idn = hal::scpi_query_idn(connection);
        ASSERT_TRUE(idn) << idn.error();
        EXPECT_EQ(*idn, "ZORVIKMESA,RUZA-VNA-LOOPBACK,ZM-0001,1.0.0");

        const auto refused = hal::scpi_set_sweep(connection, 860'000'000, 880'000'000);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "E0406: hardware tune 860000000 Hz blocked in protected 824-894 MHz cellular band");
        EXPECT_TRUE(hal::scpi_set_sweep(connection, 902'000'000, 928'000'000).ok());
        EXPECT_TRUE(hal::scpi_set_sweep(connection, 800'000'000, 950'000'000).ok());  // encloses the band: edges only

        // Blanks around a query are trimmed; lower case is not understood.
        ASSERT_TRUE(hal::scpi_send_line(connection, "  *IDN?\t \n").ok());
        EXPECT_EQ(*hal::scpi_read_line(connection), "ZORVIKMESA,RUZA-VNA-LOOPBACK,ZM-0001,1.0.0");
        ASSERT_TRUE(hal::scpi_send_line(connection, "*idn?\n").ok());

        const auto match = hal::scpi_fetch_touchstone(connection);
        ASSERT_TRUE(match) << match.error();
        EXPECT_EQ(match->matched_vswr_x100, 105u);
        EXPECT_EQ(*match, rf::analyze_touchstone_s1p(rf::BUILTIN_S1P_SWEEP, 915000));
        // END_S1P is still unread.
        EXPECT_EQ(*hal::scpi_read_line(connection), "END_S1P");
    }  // released before the join
    EXPECT_TRUE(server->peer.join().has_value());
}

// How a trickling client's session with the loopback instrument ended.
constexpr std::string_view kInstrumentClosed = "the instrument closed";
constexpr std::string_view kClientGaveUp = "the client gave up";

struct TrickleResult {
    std::string_view end = "no connection";
    size_t replies = 0;  // reply bytes the client read
};

// Sends `pattern` over and over, one byte every 100 ms (the pause is the wait for a
// reply), until the instrument closes the connection; gives up after 30 s, well past the
// instrument's 5 s bound.
TrickleResult trickle(const std::string& address, std::string_view pattern) {
    TrickleResult result;
    auto stream = net::connect_tcp(address);
    if (!stream || !stream->set_timeouts(std::chrono::milliseconds(100))) return result;
    std::array<char, 512> reply{};
    for (size_t k = 0; k < 300; ++k) {
        if (!stream->write_all(pattern.substr(k % pattern.size(), 1))) return {kInstrumentClosed, result.replies};
        const auto read = stream->read_some(reply);
        if (read && *read == 0) return {kInstrumentClosed, result.replies};
        if (read) result.replies += *read;
        else if (read.error() != base::system_error_text(EAGAIN)) return {kInstrumentClosed, result.replies};
    }
    return {kClientGaveUp, result.replies};
}

// A client that keeps sending cannot hold the instrument: its session is bounded as a
// whole, be it one command line never finished, blank lines, or queries it answers.
TEST(ScpiLoopback, ATricklingClientCannotHoldTheInstrument) {
    struct Case {
        const char* name;
        std::string_view pattern;
        bool answered;
    };
    const Case kCases[] = {
        {"a line never finished", "*IDN?", false},
        {"blank lines", "\n", false},
        {"queries", "*IDN?\n", true},
    };
    // The cases run side by side: each waits out the same bound.
    std::vector<std::future<TrickleResult>> runs;
    std::vector<hal::LoopbackServer<hal::ScpiLoopbackEnded>> servers;
    for (const auto& c : kCases) {
        auto server = hal::scpi_loopback_start();
        ASSERT_TRUE(server) << server.error();
        runs.push_back(std::async(std::launch::async, trickle, server->address, c.pattern));
        servers.push_back(std::move(*server));
    }
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].name);
        const TrickleResult result = runs[i].get();
        EXPECT_EQ(result.end, kInstrumentClosed);  // long before the client gives up
        EXPECT_EQ(result.replies > 0, kCases[i].answered);
        EXPECT_TRUE(servers[i].peer.join().has_value());  // it ended, normally
    }
}

TEST(ScpiClient, GuardEdgesSendNothing) {
    struct Case {
        uint64_t start;
        uint64_t stop;
        std::optional<uint64_t> blocked;
    };
    const Case cases[] = {
        {860'000'000, 880'000'000, 860'000'000},  {800'000'000, 850'000'000, 850'000'000},
        {824'000'000, 950'000'000, 824'000'000},  {800'000'000, 894'000'000, 894'000'000},
        {894'000'001, 950'000'000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        auto server = testsupport::start_scripted_server(bytes_of(c.blocked ? "" : "0,\"No error\"\n"));
        {
            auto connection = connect_ok(server.address);
            const auto result = hal::scpi_set_sweep(connection, c.start, c.stop);
            if (c.blocked) {
                ASSERT_FALSE(result);
                EXPECT_EQ(result.error(),
                          fmt::format("E0406: hardware tune {} Hz blocked in protected 824-894 MHz cellular band",
                                      *c.blocked));
            } else {
                EXPECT_TRUE(result) << result.error();
            }
        }
        const auto received = server.received();
        if (c.blocked) EXPECT_EQ(text_of(received), "");
        else EXPECT_EQ(text_of(received), ":SENS:FREQ:STAR 894000001\n:SENS:FREQ:STOP 950000000\nSYST:ERR?\n");
    }
}

TEST(ScpiClient, BadInstruments) {
    struct Case {
        const char* name;
        std::string script;
        bool hang_up;
        std::string error_prefix;
    };
    const Case cases[] = {
        {"silent", "", false, "SCPI read error: "},
        {"negative error number", "-113,\"Undefined header\"  \r\n", false, "-113,\"Undefined header\""},
        {"no line feed in 64 KiB", std::string(64 * 1024 + 10, 'x'), false,
         "SCPI read error: line longer than 65536 bytes"},
        {"invalid UTF-8", "0,\xFF\n", false, "SCPI read error: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = testsupport::start_scripted_server(bytes_of(c.script), c.hang_up);
        {
            auto connection = connect_ok(server.address);
            const auto result = hal::scpi_set_sweep(connection, 902'000'000, 928'000'000);
            ASSERT_FALSE(result);
            if (std::string_view(c.name) == "negative error number") EXPECT_EQ(result.error(), c.error_prefix);
            else EXPECT_EQ(result.error().rfind(c.error_prefix, 0), 0u) << result.error();
        }
        server.received();
    }
}

// An instrument that reads the client's lines up to its error-queue query, then sends
// `reply` and closes. Nothing the client sent is left unread, so the close reaches the
// client as the end of the stream, never as a reset. The join hands back what it read.
struct QueueInstrument {
    std::string address;
    net::PeerThread<std::string> peer;
};

QueueInstrument start_queue_instrument(std::string reply) {
    QueueInstrument instrument;
    auto listener = net::bind_loopback_listener();
    EXPECT_TRUE(listener) << listener.error();
    if (!listener) return instrument;
    instrument.address = listener->local_address().value_or("");
    auto body = [listener = std::move(*listener), reply = std::move(reply)](net::StopToken stop) {
        std::string got;
        auto stream = listener.accept_within(net::PEER_ACCEPT_TIMEOUT, stop);
        if (!stream || !stream->set_timeouts(std::chrono::milliseconds(3000))) return got;
        std::array<char, 256> buffer{};
        while (!got.ends_with("SYST:ERR?\n")) {
            const auto n = stream->read_some(buffer);
            if (!n || *n == 0) return got;
            got.append(buffer.data(), *n);
        }
        (void)stream->write_all(reply);
        return got;
    };
    auto peer = net::PeerThread<std::string>::start(std::move(body));
    EXPECT_TRUE(peer) << peer.error();
    if (peer) instrument.peer = std::move(*peer);
    return instrument;
}

// An error-queue query that gets no error text: the instrument ended the session before
// it replied, or replied with a blank line. Each failure says which.
TEST(ScpiClient, ErrorQueueWithoutAReply) {
    struct Case {
        const char* name;
        std::string reply;
        std::string error;
    };
    const Case kCases[] = {
        {"closed before the reply", "", "SCPI read error: the instrument closed the session"},
        {"an empty line", "\n", "SCPI error queue reply was empty"},
        {"white space only", " \t\r\n", "SCPI error queue reply was empty"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto instrument = start_queue_instrument(c.reply);
        {
            auto connection = connect_ok(instrument.address);
            const auto result = hal::scpi_set_sweep(connection, 902'000'000, 928'000'000);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        }
        EXPECT_EQ(instrument.peer.join().value_or("<none>"),
                  ":SENS:FREQ:STAR 902000000\n:SENS:FREQ:STOP 928000000\nSYST:ERR?\n");
    }
}

TEST(ScpiClient, FetchLimitsAndBadSweeps) {
    {
        // Endless short lines: the sweep stops at its limit.
        std::string script;
        while (script.size() <= hal::SCPI_SWEEP_LIMIT + 100) script += "915.0 -5.12 86.0\n";
        auto server = testsupport::start_scripted_server(bytes_of(script));
        auto connection = connect_ok(server.address);
        const auto match = hal::scpi_fetch_touchstone(connection);
        ASSERT_FALSE(match);
        EXPECT_EQ(match.error(), "SCPI read error: sweep longer than 1048576 bytes");
    }
    {
        auto server = testsupport::start_scripted_server(bytes_of("no rows here\n\nEND_S1P\n"));
        auto connection = connect_ok(server.address);
        const auto match = hal::scpi_fetch_touchstone(connection);
        ASSERT_FALSE(match);
        EXPECT_EQ(match.error(), "Touchstone S1P analysis failed on SCPI sweep");
    }
}

TEST(ScpiClient, ConnectFailureIsTheSystemText) {
    auto listener = net::bind_loopback_listener();
    ASSERT_TRUE(listener);
    const std::string address = *listener->local_address();
    listener->close();
    const auto connection = hal::scpi_connect(address);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(), "Connection refused");
}

}  // namespace scpi_test
}  // namespace
