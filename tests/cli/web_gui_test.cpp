/*
 * Runs the web-gui command as a separate process and talks to it over real TCP connections, one
 * per request. The server picks a free port, and its address is taken from the line it prints on
 * standard error. The server keeps posture, focus and a click counter between requests, so the
 * expected frame is composed again in the test from the same state and compared by digest. Further
 * tests cover bind errors, the self-check mode that exits by itself, and the page driven in a
 * headless browser.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "base/hex.hpp"
#include "base/number_text.hpp"
#include "net/net.hpp"
#include "studio/compose.hpp"
#include "studio/web_gui.hpp"
#include "support/background_process.hpp"
#include "support/run_exe.hpp"

namespace {
namespace web_gui_test {

using std::chrono::milliseconds;
using studio::Posture;
using testsupport::BackgroundProcess;
using testsupport::find_program;
using testsupport::run_cli;

// The server's first line on standard error begins with this text; the address follows it up to
// the line feed.
constexpr std::string_view kListening = "zorvik-wave web-gui listening at http://";

// A web-gui server on a port the system chose.
struct Server {
    std::unique_ptr<BackgroundProcess> process;
    std::string address;
};

// Puts the fixed arguments before the caller's. If no complete line arrives within ten seconds, or
// the line has another beginning, the address stays empty; callers assert on that and print the
// captured standard error as the reason.
Server start_web_gui(std::vector<std::string> args) {
    args.insert(args.begin(), {ZORVIK_EXE, "web-gui", "--bind", "127.0.0.1:0"});
    Server server;
    server.process = std::make_unique<BackgroundProcess>(args);
    if (server.process->wait_for_output(2, "\n", milliseconds(10000))) {
        const std::string& err = server.process->err();
        if (err.starts_with(kListening))
            server.address = err.substr(kListening.size(), err.find('\n') - kListening.size());
    }
    return server;
}

struct HttpReply {
    std::string raw;
    std::string head;  // up to and without the blank line
    std::string body;
    // Looks a field up by its exact spelling, case included, and gives an empty string if it is
    // absent. The leading line break in the key prevents a match inside a longer field name; the
    // first field is found too, since the status line ends with one.
    std::string header(std::string_view name) const {
        const std::string key = "\r\n" + std::string(name) + ": ";
        const size_t at = head.find(key);
        if (at == std::string::npos) return {};
        const size_t start = at + key.size();
        // The last field has no line break after it, because the head stops before the blank line.
        // The search then gives npos, and substr cuts the huge length down to what is left.
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

// Sends one request and reads until the server closes the connection, up to 64 MiB. Its checks do
// not stop the test: after a failed connect it returns an empty reply, and the caller's
// comparisons fail as well.
HttpReply http(const std::string& address, std::string_view request) {
    auto stream = net::connect_tcp(address);
    EXPECT_TRUE(stream) << stream.error();
    HttpReply reply;
    if (!stream) return reply;
    EXPECT_TRUE(stream->set_timeouts(milliseconds(10000)).ok());
    EXPECT_TRUE(stream->write_all(request).ok());
    reply.raw = stream->read_to_end(size_t{64} << 20);
    // The first blank line is the separator, so a PNG body that contains the same four bytes is
    // still kept whole. Without a separator only the raw text is filled.
    const size_t end = reply.raw.find("\r\n\r\n");
    if (end != std::string::npos) {
        reply.head = reply.raw.substr(0, end);
        reply.body = reply.raw.substr(end + 4);
    }
    return reply;
}

// Composes the 1280 x 800 frame for the given state in the test process and returns the first 8
// digest bytes as 16 hex digits, the form expected in the X-Frame-Blake3 field.
std::string digest_prefix(Posture posture, std::optional<uint32_t> focus, uint32_t tick) {
    const auto frame = studio::compose_frame(1280, 800, posture, focus, tick);
    return base::hex_encode_lower(std::span<const uint8_t>(frame.digest.data(), 8));
}

std::string click_json(Posture posture, uint32_t tick) {
    return "{\"ok\":true,\"posture\":\"" + std::string(studio::posture_info(posture).title) +
           "\",\"tick\":" + std::to_string(tick) + "}";
}

// The length is written out as a number, so an edit of the page has to update 1517 here too.
const std::string kPageReply =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 1517\r\nConnection: close\r\n\r\n" +
    std::string(studio::web_gui_page());

// Raw requests against one server, in order: every route, the click edges, malformed and
// oversized requests. Each row's expectations hold for the state the rows before left.
TEST(WebGuiServer, RawRequests) {
    // The blanks and the capital letter are deliberate: the name must still select the Cowork
    // posture that the first rows expect.
    Server server = start_web_gui({"--posture", " Collab "});
    ASSERT_FALSE(server.address.empty()) << server.process->err();
    EXPECT_TRUE(server.address.starts_with("127.0.0.1:"));

    // Selects which reply is expected; it is separate from the path, since a GET on the click
    // route is answered with the page.
    enum class Kind { Page, Frame, Click };
    struct Row {
        std::string request;
        Kind kind;
        Posture posture;  // state after the request
        std::optional<uint32_t> focus;
        uint32_t tick;
    };
    // Longer than the 4096 bytes the server looks at, so what stands before the padding takes
    // effect and what stands after it does not.
    const std::string pad(6000, 'p');
    // The rows cannot be reordered or removed singly. Each POST to the click route raises the tick
    // by one, even on a miss or with unusable coordinates, while pages and frames leave it alone.
    // Of two posture values the first counts: frontier then smith gives Frontier. In the padded
    // rows x=700&y=500 comes early and moves the focus to 3, but posture=cowork comes too late, so
    // Smith stays and only the tick goes from 9 to 10.
    const Row kRows[] = {
        {"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", Kind::Page, Posture::Cowork, std::nullopt, 0},
        {"GET /frame.png?t=123 HTTP/1.1\r\n\r\n", Kind::Frame, Posture::Cowork, std::nullopt, 0},
        {"POST /click?posture=vna HTTP/1.1\r\n\r\n", Kind::Click, Posture::Smith, std::nullopt, 1},
        {"POST /click?x=1050&y=30 HTTP/1.1\r\n\r\n", Kind::Click, Posture::Cowork, std::nullopt, 2},
        {"POST /click?x=100&y=100 HTTP/1.1\r\n\r\n", Kind::Click, Posture::Cowork, 0u, 3},
        {"POST /frame.png HTTP/1.1\r\n\r\n", Kind::Frame, Posture::Cowork, 0u, 3},      // any method gets the PNG
        {"POST /click?x=5&y=5 HTTP/1.1\r\n\r\n", Kind::Click, Posture::Cowork, 0u, 4},  // a miss still counts
        {"POST /click?x=abc&y=10 HTTP/1.1\r\n\r\n", Kind::Click, Posture::Cowork, 0u, 5},
        {"POST /click HTTP/1.1\r\n\r\n", Kind::Click, Posture::Cowork, 0u, 6},
        {"GET /click?posture=smith HTTP/1.1\r\n\r\n", Kind::Page, Posture::Cowork, 0u, 6},
        {"POST /click?foo=1&posture=frontier&posture=smith HTTP/1.1\r\n\r\n", Kind::Click, Posture::Frontier, 0u, 7},
        {"POST /click?x=1000&y=30 HTTP/1.1\r\n\r\n", Kind::Click, Posture::Smith, 0u, 8},
        {"GET /frame.png HTTP/1.1\r\n\r\n", Kind::Frame, Posture::Smith, 0u, 8},
        {"\r\n\r\n", Kind::Page, Posture::Smith, 0u, 8},  // no request line
        {"garbage", Kind::Page, Posture::Smith, 0u, 8},
        {std::string("\xFF\xFE\x00\x01", 4) + " /frame.png", Kind::Frame, Posture::Smith, 0u, 8},  // binary method
        // Oversized: only the first 4096 bytes are read, the rest is drained, the answer arrives.
        {"POST /click?x=700&y=500&" + pad + " HTTP/1.1\r\n\r\n", Kind::Click, Posture::Smith, 3u, 9},
        {"POST /click?q=" + pad + "&posture=cowork HTTP/1.1\r\n\r\n", Kind::Click, Posture::Smith, 3u, 10},
        {"GET /frame.png HTTP/1.1\r\nX-Pad: " + pad + "\r\n\r\n", Kind::Frame, Posture::Smith, 3u, 10},
    };
    for (const auto& row : kRows) {
        // Cut to 60 bytes to keep the 6000 bytes of padding out of failure messages.
        SCOPED_TRACE(row.request.substr(0, 60));
        const HttpReply reply = http(server.address, row.request);
        switch (row.kind) {
            case Kind::Page:
                EXPECT_EQ(reply.raw, kPageReply);
                break;
            case Kind::Click: {
                const std::string body = click_json(row.posture, row.tick);
                // Compares the complete reply, so the order of the header fields is fixed as well.
                EXPECT_EQ(reply.raw, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                break;
            }
            case Kind::Frame:
                EXPECT_TRUE(reply.head.starts_with(
                    "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: no-store\r\n"));
                // The digest depends on posture, focus and tick together, so this also reveals a
                // state change that an earlier click reply did not show, such as the focus, which
                // its JSON lacks.
                EXPECT_EQ(reply.header("X-Frame-Blake3"), digest_prefix(row.posture, row.focus, row.tick));
                EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));
                EXPECT_EQ(reply.header("Connection"), "close");
                EXPECT_TRUE(reply.body.starts_with("\x89PNG\r\n\x1a\n"));
                break;
        }
    }

    // A client that connects and leaves without a word, or resets: the server goes on.
    {
        auto silent = net::connect_tcp(server.address);
        ASSERT_TRUE(silent);
    }
    {
        auto half = net::connect_tcp(server.address);
        ASSERT_TRUE(half);
        // Only the server's side is under test: it must survive whatever this write did.
        (void)half->write_all("GET /frame.png HTTP/1.1\r\n\r\n");
    }  // closed before the reply: the server's write fails, nothing else
    EXPECT_EQ(http(server.address, "GET / HTTP/1.1\r\n\r\n").raw, kPageReply);
    // Still just the first line: neither the malformed requests nor the broken connections may add
    // a message.
    EXPECT_EQ(server.process->err(), std::string(kListening) + server.address + "\n");
    EXPECT_EQ(server.process->out(), "");
}

TEST(WebGuiServer, BindFailures) {
    // Holds the port for the whole test. If this listener were closed before the loop, the command
    // could bind the address and would not end with the expected error.
    auto holder = net::bind_tcp_listener("127.0.0.1:0");
    ASSERT_TRUE(holder);
    const std::string taken = *holder->local_address();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case kCases[] = {
        {{"web-gui", "--bind", taken}, "web-gui bind failed: Address already in use\n"},
        {{"web-gui", "--bind", "127.0.0.1:1", "--bind", taken},
         "web-gui bind failed: Address already in use\n"},  // last wins
        {{"web-gui", "--bind", "not an address"}, "web-gui bind failed: invalid socket address\n"},
        {{"web-gui", "--bind", "127.0.0.1:99999"}, "web-gui bind failed: invalid socket address\n"},
    };
    // Each command must end by itself with status 1 and leave standard output empty.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.args[2]);
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// In this mode the command makes one click itself and exits. Only the PNG size may vary, so the
// JSON is matched as a fixed beginning, a number and a fixed end.
TEST(WebGuiServer, SelfCheck) {
    constexpr std::string_view kHead = R"({"ok":true,"png_bytes":)";
    constexpr std::string_view kTail =
        R"(,"posture_after_click":"SMITH CHART + VNA MATCH","service":"zorvik-wave-web-gui","tick":1})"
        "\n";
    // The second argument list has an address that cannot be valid, 256 being too large for an
    // IPv4 part, so a bind attempt would fail. Its other starting posture must lead to the same
    // posture after the click.
    for (const auto& args :
         {std::vector<std::string>{"web-gui", "--once-check"},
          // --bind is ignored in self-check mode, --posture only sets the start
          std::vector<std::string>{"web-gui", "--bind", "256.0.0.1:1", "--posture", "dna", "--once-check"}}) {
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0);
        // Has to stop the test on failure: the subtraction below relies on both parts being
        // present.
        ASSERT_TRUE(r.out.starts_with(kHead) && r.out.ends_with(kTail)) << r.out;
        const std::string png_bytes = r.out.substr(kHead.size(), r.out.size() - kHead.size() - kTail.size());
        // Text that is not a number becomes 0 and fails the comparison as well.
        EXPECT_GT(base::parse_unsigned<uint64_t>(png_bytes).value_or(0), 1000u) << png_bytes;
        EXPECT_EQ(r.err, "");
    }
}

// The page in a real browser: the Smith button and a press on the CO-WORK chip of the
// frame image both change the posture, and the image reloads.
TEST(WebGuiServer, PageInHeadlessChromium) {
    const std::string chromium = find_program("chromium");
    ASSERT_FALSE(chromium.empty()) << "chromium is missing: run scripts/install-deps.sh";
    const std::string node = find_program("node");
    ASSERT_FALSE(node.empty()) << "node is missing: run scripts/install-deps.sh";
    Server server = start_web_gui({});
    ASSERT_FALSE(server.address.empty()) << server.process->err();
    // Declared before the browser, hence destroyed after it: the profile directory outlives the
    // process object that uses it.
    testsupport::TempDir profile;
    BackgroundProcess browser({node, std::string(ZORVIK_SOURCE_DIR) + "/tests/cli/browser_click.mjs", chromium,
                               "http://" + server.address + "/", profile.path().string()});
    const auto status = browser.wait_exit(milliseconds(45000));
    ASSERT_TRUE(status) << "the browser script did not finish";
    // The script reports its own failures through its exit status, so its output is only examined
    // after a 0.
    ASSERT_EQ(*status, 0) << browser.out() << browser.err();
    const std::string& out = browser.out();
    // Fragments, not whole lines: the image address after the button press ends in a value that
    // changes from run to run, so that text stops at "t=".
    for (const std::string_view expected : {
             std::string_view(R"("title":"ZorvikMesa Ruza Web-GUI")"),
             std::string_view(R"("initial":{"status":"ready","image":{"src":"/frame.png","width":1280,"height":800}})"),
             std::string_view(
                 R"("after_button":{"status":"SMITH CHART + VNA MATCH tick=1","image":{"src":"/frame.png?t=)"),
             std::string_view(R"("after_chip":{"status":"4-SURFACE CO-WORK + ZWCG tick=2")"),
         }) {
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    }
    // The server's state agrees with what the page showed.
    const HttpReply frame = http(server.address, "GET /frame.png HTTP/1.1\r\n\r\n");
    // The button press and the chip press make two clicks, and neither sets a focus, hence tick 2
    // with no focus.
    EXPECT_EQ(frame.header("X-Frame-Blake3"), digest_prefix(Posture::Cowork, std::nullopt, 2));
}

}  // namespace web_gui_test
}  // namespace
