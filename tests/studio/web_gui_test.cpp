/*
 * Checks the small HTTP front end from its parsers up to real connections. The lower tests call
 * the parsers and the request handler directly; the handler reads and updates a WebGuiState, and
 * its reply is a JSON click result, a PNG frame or the HTML page. run_exchange then sends requests
 * through a socket pair to cover reading, replying and closing, and the last tests run the
 * built-in self-check over TCP. Posture, focus and tick live in the state the caller passes in, so
 * a test that reuses one state depends on the order of its requests.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "base/hex.hpp"
#include "base/unique_fd.hpp"
#include "net/net.hpp"
#include "studio/compose.hpp"
#include "studio/web_gui.hpp"

namespace {
namespace web_gui_test {

using studio::Posture;
using studio::WebGuiState;

// The signature holds no zero byte, so the view made from this C string keeps the full 8 bytes.
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// The reply, and beside it the error text (empty when there is a reply).
struct Answer : studio::WebGuiReply {
    std::string error;
};

// Calls the request handler without a socket. The state is passed by reference, so its changes
// stay visible to the test, while the PNG workspace is new on each call. A failure becomes an
// empty reply with the error text filled in, which lets callers check plain fields.
Answer answer(std::string_view request, WebGuiState& state) {
    studio::PngWorkspace png;
    auto reply = studio::answer_web_gui_request(request, state, png);
    if (!reply) return Answer{{}, reply.error()};
    return Answer{std::move(*reply), {}};
}

TEST(WebGui, ClickCoordinates) {
    struct Case {
        std::string_view path;
        char key;
        std::optional<int32_t> value;
    };
    // The query is split at "&" and each part at its first "=". That makes "2=3" a value that is
    // no number, and puts the second "?" of "y=1?x=2" inside the value of y. The whole value must
    // be a signed decimal that fits int32_t. The lowest value, -2147483648, is accepted although
    // its digits without the sign would overflow, so a parser that negates an int32_t at the end
    // would fail here.
    const Case kCases[] = {
        {"/click?x=100&y=7", 'x', 100},
        {"/click?x=100&y=7", 'y', 7},
        {"/click?x=-5&y=+7", 'x', -5},
        {"/click?x=-5&y=+7", 'y', 7},   // a plus sign is allowed
        {"/click", 'x', std::nullopt},  // no query
        {"/click?", 'x', std::nullopt},
        {"/click?x", 'x', std::nullopt},  // a part without "=" is skipped
        {"/click?x&x=3", 'x', 3},
        {"/click?x=", 'x', std::nullopt},   // empty value
        {"/click?x=-", 'x', std::nullopt},  // lone sign
        {"/click?x=+", 'x', std::nullopt},
        {"/click?x=abc&y=10", 'x', std::nullopt},
        {"/click?x=1.5", 'x', std::nullopt},
        {"/click?x= 5", 'x', std::nullopt},
        {"/click?x=2147483647", 'x', 2147483647},
        {"/click?x=2147483648", 'x', std::nullopt},  // overflow
        {"/click?x=-2147483648", 'x', -2147483648LL},
        {"/click?x=-2147483649", 'x', std::nullopt},
        {"/click?x=abc&x=5", 'x', std::nullopt},  // the first x decides, even when bad
        {"/click?xx=5&x=6", 'x', 6},              // the key must be exactly one letter
        {"/click?X=5", 'x', std::nullopt},        // case-sensitive
        {"/click?y=1?x=2", 'x', std::nullopt},    // only the first "?" starts the query
        {"/click?a=1&x=2=3", 'x', std::nullopt},  // value "2=3"
        {"/p?q=1&x=0", 'x', 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.key);
        EXPECT_EQ(studio::parse_click_coord(c.path, c.key), c.value);
    }
}

TEST(WebGui, RequestLine) {
    struct Case {
        std::string_view request;
        std::string_view method;
        std::string_view path;
    };
    // The first word of the first line is the method, the second is the path, and the rest is
    // ignored; leading and repeated blanks do not create empty words. Invalid UTF-8 is replaced by
    // sequence: 0xFF and 0xFE can start nothing and give one U+FFFD each, 0xE2 0x82 is a valid
    // start cut short and gives one, and 0xED may not be followed by 0xA0, so the three surrogate
    // bytes give three.
    const Case kCases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "GET", "/"},
        {"POST /click?x=1&y=2 HTTP/1.1\r\n", "POST", "/click?x=1&y=2"},
        {"GET\r\n", "GET", "/"},  // a missing path counts as "/"
        {"", "", "/"},
        {"\r\n", "", "/"},
        {"   POST    /frame.png   \n", "POST", "/frame.png"},
        {"GET /a\tb HTTP/1.1", "GET", "/a"},
        {"GET /frame.png", "GET", "/frame.png"},                                  // no line feed at all
        {"POST\xC2\xA0/click HTTP/1.1", "POST", "/click"},                        // a no-break space separates
        {"GET /\xFF\xFE x", "GET", "/\xEF\xBF\xBD\xEF\xBF\xBD"},                  // invalid bytes become U+FFFD
        {"GET /\xE2\x82 x", "GET", "/\xEF\xBF\xBD"},                              // a truncated sequence is one U+FFFD
        {"GET /\xED\xA0\x80 x", "GET", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"get / HTTP/1.1", "get", "/"},
        {"GET\n/click", "GET", "/"},  // only the first line counts
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.request);
        const auto line = studio::parse_request_line(c.request);
        EXPECT_EQ(line.method, c.method);
        EXPECT_EQ(line.path, c.path);
    }
}

TEST(WebGui, PageTextsAndSize) {
    const std::string_view page = studio::web_gui_page();
    // The size is also written out as the Content-Length expected in ClickProtocolSequence and
    // PageOverAConnection. Any edit to the page that changes its length must update those places
    // too.
    EXPECT_EQ(page.size(), 1517u);
    EXPECT_TRUE(page.starts_with("<!doctype html>"));
    // The setPosture literals use the X delimiter because their text contains a closing
    // parenthesis followed by a quote, which would end a plain raw string. The 1280 and 800 in the
    // script must stay equal to the frame size that the PNG test checks.
    for (const std::string_view text : {
             std::string_view(R"(<html lang="en">)"),
             std::string_view(R"(<meta charset="utf-8">)"),
             std::string_view("<title>ZorvikMesa Ruza Web-GUI</title>"),
             std::string_view("background:#050811"),
             std::string_view("color:#e2e8f0"),
             std::string_view("font-family:ui-monospace,monospace"),
             std::string_view("gap:8px;padding:8px 12px;border-bottom:1px solid #1e293b"),
             std::string_view("background:#0f172a;color:#38bdf8;border:1px solid #334155;padding:4px "
                              "10px;border-radius:4px;cursor:pointer"),
             std::string_view("width:100%;max-width:1280px;height:auto;cursor:crosshair"),
             std::string_view("ZorvikMesa Ruza \xC2\xB7 Cross-Platform Headless GUI"),
             std::string_view(R"X(setPosture('spectrum')">Spectrum<)X"),
             std::string_view(R"X(setPosture('smith')">Smith<)X"),
             std::string_view(R"X(setPosture('cowork')">Co-Work<)X"),
             std::string_view(R"X(setPosture('frontier')">Frontier<)X"),
             std::string_view(R"(<span id="st">ready</span>)"),
             std::string_view(R"(<img id="vp" src="/frame.png" alt="ZorvikMesa Ruza Viewport">)"),
             std::string_view("'/frame.png?t=' + Date.now()"),
             std::string_view("'/click?posture=' + p"),
             std::string_view("' tick=' + j.tick"),
             std::string_view("(1280/b.width)"),
             std::string_view("(800/b.height)"),
             std::string_view("'/click?x=' + x + '&y=' + y"),
         }) {
        SCOPED_TRACE(text);
        EXPECT_NE(page.find(text), std::string_view::npos);
    }
}

// Builds the expected click reply. The title is inserted without JSON escaping, so this holds only
// for titles without quotes or backslashes.
std::string click_body(std::string_view title, uint32_t tick) {
    return "{\"ok\":true,\"posture\":\"" + std::string(title) + "\",\"tick\":" + std::to_string(tick) + "}";
}

// One server state through a sequence of requests: each row is answered against the
// state the rows before it left.
TEST(WebGui, ClickProtocolSequence) {
    struct Step {
        std::string_view request;
        Posture posture;
        std::optional<uint32_t> focus;
        uint32_t tick;
    };
    // The last three fields are the state expected after the request. A posture key takes
    // precedence over coordinates, the first such key decides, and an unknown name such as
    // "%20smith" selects Spectrum. In these rows a chip click changes the posture and keeps the
    // focus, while a pane click does the reverse. Chip edges are inclusive: x = 1227 still hits
    // the 7-PARADIGM chip and 1228 misses. A click that hits nothing still raises the tick.
    // Inserting or removing a counted row shifts the tick of the rows after it.
    const Step kSteps[] = {
        {"POST /click?posture=vna HTTP/1.1\r\n\r\n", Posture::Smith, std::nullopt, 1},
        {"POST /click?x=1050&y=30 HTTP/1.1\r\n\r\n", Posture::Cowork, std::nullopt, 2},  // CO-WORK chip
        {"POST /click?x=1000&y=30 HTTP/1.1\r\n\r\n", Posture::Smith, std::nullopt, 3},   // SMITH chip
        {"POST /click?x=100&y=100 HTTP/1.1\r\n\r\n", Posture::Smith, 0u, 4},             // pane 0
        {"POST /click?x=5&y=5 HTTP/1.1\r\n\r\n", Posture::Smith, 0u, 5},                 // nothing, still counted
        {"POST /click?x=abc&y=10 HTTP/1.1\r\n\r\n", Posture::Smith, 0u, 6},
        {"POST /click HTTP/1.1\r\n\r\n", Posture::Smith, 0u, 7},
        {"POST /click?x=-5&y=+7 HTTP/1.1\r\n\r\n", Posture::Smith, 0u, 8},
        {"POST /click?foo=1&posture=cowork&posture=smith HTTP/1.1\r\n\r\n", Posture::Cowork, 0u, 9},
        {"POST /click?posture=frontier&x=100&y=450 HTTP/1.1\r\n\r\n", Posture::Frontier, 0u,
         10},                                                                          // no hit test after a posture
        {"POST /click?x=878&y=22 HTTP/1.1\r\n\r\n", Posture::Spectrum, 0u, 11},        // chip's top-left corner
        {"POST /click?x=1227&y=47 HTTP/1.1\r\n\r\n", Posture::Frontier, 0u, 12},       // 7-PARADIGM's last pixel
        {"POST /click?x=1228&y=30 HTTP/1.1\r\n\r\n", Posture::Frontier, 0u, 13},       // one past it
        {"POST /click?x=962&y=30 HTTP/1.1\r\n\r\n", Posture::Frontier, 0u, 14},        // gap between chips
        {"POST /click?x=700&y=500 HTTP/1.1\r\n\r\n", Posture::Frontier, 3u, 15},       // pane 3
        {"POST /clicks?x=20&y=460 HTTP/1.1\r\n\r\n", Posture::Frontier, 2u, 16},       // /clicks matches too
        {"POST /clic?posture=smith HTTP/1.1\r\n\r\n", Posture::Frontier, 2u, 16},      // too short: the page
        {"GET /click?posture=smith HTTP/1.1\r\n\r\n", Posture::Frontier, 2u, 16},      // GET: the page
        {"post /click?posture=smith HTTP/1.1\r\n\r\n", Posture::Frontier, 2u, 16},     // method is exact
        {"POST /click?posture=%20smith HTTP/1.1\r\n\r\n", Posture::Spectrum, 2u, 17},  // no percent-decoding
        {"POST /click?posture= SMITH HTTP/1.1\r\n\r\n", Posture::Spectrum, 2u, 18},    // the blank ends the path
        {"POST /click?posture=S1P\r\n\r\n", Posture::Smith, 2u, 19},
    };
    WebGuiState state;
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.request);
        const uint32_t tick_before = state.tick;
        const auto reply = answer(step.request, state);
        EXPECT_EQ(state.posture, step.posture);
        EXPECT_EQ(state.focus, step.focus);
        EXPECT_EQ(state.tick, step.tick);
        ASSERT_TRUE(reply.error.empty());
        // A changed tick marks the rows that count as clicks and get JSON; the others must get the
        // page. For example, "/clicks" moves the tick from 15 to 16, then "/clic" leaves it at 16
        // and is checked against the page.
        if (step.tick != tick_before) {
            const std::string body = click_body(studio::posture_info(step.posture).title, step.tick);
            EXPECT_EQ(reply.head, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
            EXPECT_EQ(reply.text_body, body);
        } else {
            EXPECT_EQ(reply.head,
                      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                      "1517\r\nConnection: close\r\n\r\n");
            EXPECT_EQ(reply.text_body, studio::web_gui_page());
        }
    }
}

TEST(WebGui, FirstClickOnFreshState) {
    WebGuiState state;
    const auto reply = answer("POST /click?posture=vna HTTP/1.1\r\n\r\n", state);
    // The body is written out in full, so the title itself is checked. The sequence test takes it
    // from posture_info and would not notice a changed title.
    EXPECT_EQ(reply.text_body, R"({"ok":true,"posture":"SMITH CHART + VNA MATCH","tick":1})");
}

TEST(WebGui, TickWrapsAround) {
    WebGuiState state;
    // The largest 32-bit value, so one more click must give 0. The request also has no line end or
    // query and still counts as a click.
    state.tick = 0xFFFFFFFFu;
    const auto reply = answer("POST /click", state);
    EXPECT_EQ(state.tick, 0u);
    EXPECT_EQ(reply.text_body, R"({"ok":true,"posture":"SPECTRUM + Z^-1 FLOWGRAPH","tick":0})");
}

TEST(WebGui, FrameRepliesCarryTheDigestPrefix) {
    struct Case {
        std::string_view request;
    };
    const Case kCases[] = {
        {"GET /frame.png HTTP/1.1\r\n\r\n"},
        {"GET /frame.png?t=123 HTTP/1.1\r\n\r\n"},
        {"POST /frame.png HTTP/1.1\r\n\r\n"},  // any method
        {"DELETE /frame.pngx\r\n"},
    };
    WebGuiState state;
    state.posture = Posture::Cowork;
    state.focus = 1;
    state.tick = 7;
    // These arguments must match the state set above, since the reply is checked against the
    // digest of this separately composed frame. The header carries the first 8 digest bytes, which
    // is 16 hex digits.
    const auto frame = studio::compose_frame(1280, 800, Posture::Cowork, 1u, 7);
    const std::string prefix = base::hex_encode_lower(std::span<const uint8_t>(frame.digest.data(), 8));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.request);
        const auto reply = answer(c.request, state);
        ASSERT_TRUE(reply.error.empty());
        EXPECT_EQ(state.tick, 7u);  // frames do not count
        // 33 bytes are the 8-byte signature plus the 25-byte IHDR chunk. Stopping here on a
        // shorter body keeps the fixed offsets below within bounds.
        ASSERT_GE(reply.png_body.size(), 33u);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(reply.png_body.data()), 8), kPngSignature);
        // IHDR: 1280 x 800, 8-bit RGBA.
        EXPECT_EQ(reply.png_body[16 + 2], 0x05);
        EXPECT_EQ(reply.png_body[16 + 3], 0x00);
        EXPECT_EQ(reply.png_body[20 + 2], 0x03);
        EXPECT_EQ(reply.png_body[20 + 3], 0x20);
        EXPECT_EQ(reply.head,
                  "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: no-store\r\nX-Frame-Blake3: " + prefix +
                      "\r\nContent-Length: " + std::to_string(reply.png_body.size()) + "\r\nConnection: close\r\n\r\n");
    }
}

TEST(WebGui, OtherRequestsGetThePage) {
    // The request that starts with a zero byte needs its explicit length of 3, or the view would
    // end before the first byte. "/FRAME.PNG" shows that paths are case-sensitive.
    for (const std::string_view request : {
             std::string_view("GET / HTTP/1.1\r\n\r\n"),
             std::string_view("GET /index.html HTTP/1.1\r\n\r\n"),
             std::string_view("HEAD / HTTP/1.0\r\n\r\n"),
             std::string_view("GET /click HTTP/1.1\r\n\r\n"),
             std::string_view("garbage"),
             std::string_view("\x00\x01\x02", 3),
             std::string_view("GET /FRAME.PNG\r\n"),
         }) {
        WebGuiState state;
        const auto reply = answer(request, state);
        EXPECT_EQ(reply.text_body, studio::web_gui_page());
        EXPECT_EQ(state.tick, 0u);
    }
}

TEST(WebGui, SelfCheckJson) {
    studio::WebGuiCheckReport report;
    report.ok = true;
    report.png_bytes = 123456;
    report.posture_after_click = Posture::Smith;
    report.tick = 1;
    // The text is compared exactly, so the key order matters as well as the values.
    EXPECT_EQ(
        studio::web_gui_check_json(report),
        R"({"ok":true,"png_bytes":123456,"posture_after_click":"SMITH CHART + VNA MATCH","service":"zorvik-wave-web-gui","tick":1})");
    report = {};
    EXPECT_EQ(
        studio::web_gui_check_json(report),
        R"({"ok":false,"png_bytes":0,"posture_after_click":"SPECTRUM + Z^-1 FLOWGRAPH","service":"zorvik-wave-web-gui","tick":0})");
}

// A connection over a socket pair: what the handler reads and what it answers.
struct Exchange {
    std::string reply;
    std::string error;
};

// Runs the handler on the calling thread against a client on another. The two threads write
// different members of the result, and the join comes before the return, so the client's
// references stay valid and both members are complete when read.
Exchange run_exchange(std::string_view request, WebGuiState& state, bool close_after_request = false) {
    int fds[2];
    // An ASSERT macro would not compile here, because it returns without a value and this function
    // returns an Exchange.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    net::TcpStream server{base::UniqueFd(fds[0])};
    Exchange result;
    // The client runs on its own thread as a browser would: it writes (a request larger
    // than the socket buffer must not block the handler's single read), reads the reply
    // to its end and closes.
    std::thread client_thread([&result, request, close_after_request, fd = fds[1]] {
        net::TcpStream client{base::UniqueFd(fd)};
        // The client reads until the server's end closes. Without a time limit, a reply that never
        // ends would leave the join below waiting.
        EXPECT_TRUE(client.set_timeouts(std::chrono::milliseconds(5000)).ok());
        // The handler reads once: the rest of a large request may meet a closed socket.
        (void)client.write_all(request);
        // Closes only the sending direction: the handler sees the end of the input, while the
        // reply can still come back.
        if (close_after_request) ::shutdown(client.fd(), SHUT_WR);
        result.reply = client.read_to_end(size_t{16} << 20);
    });
    studio::PngWorkspace png;
    result.error = studio::handle_web_gui_connection(std::move(server), state, png).error();
    client_thread.join();
    return result;
}

TEST(WebGui, OneReadOfAtMost4096Bytes) {
    WebGuiState state;
    // The posture key sits beyond the first 4096 bytes: it is never read.
    std::string request = "POST /click?x=5&y=5&" + std::string(4100, 'a') + "&posture=smith HTTP/1.1\r\n\r\n";
    // The text before the run of letters is 20 bytes, so "&posture=smith" starts at offset 4120,
    // past the 4096 that are read. The cut request still counts as a click at (5, 5), which hits
    // nothing.
    auto r = run_exchange(request, state);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(state.tick, 1u);
    EXPECT_EQ(state.posture, Posture::Spectrum);
    EXPECT_TRUE(r.reply.ends_with(R"({"ok":true,"posture":"SPECTRUM + Z^-1 FLOWGRAPH","tick":1})"));

    // A body far beyond the limit: the reply still arrives whole.
    request = "POST /click?posture=cowork HTTP/1.1\r\nContent-Length: 200000\r\n\r\n" + std::string(200000, 'z');
    r = run_exchange(request, state, true);
    // The state carries over from the first exchange, which is why the reply shows tick 2.
    EXPECT_EQ(state.posture, Posture::Cowork);
    EXPECT_TRUE(r.reply.ends_with(R"({"ok":true,"posture":"4-SURFACE CO-WORK + ZWCG","tick":2})")) << r.reply;
}

TEST(WebGui, EmptyRequestGetsNoReply) {
    WebGuiState state;
    // The client must close its sending side here. With nothing written and the connection left
    // open, the handler's read would have nothing to return. A close without data is not an error
    // and not a click.
    const auto r = run_exchange("", state, true);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.reply, "");
    EXPECT_EQ(state.tick, 0u);
}

TEST(WebGui, PageOverAConnection) {
    WebGuiState state;
    const auto r = run_exchange("GET / HTTP/1.1\r\nHost: x\r\n\r\n", state);
    EXPECT_EQ(r.reply,
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 1517\r\nConnection: "
              "close\r\n\r\n" +
                  std::string(studio::web_gui_page()));
}

TEST(WebGui, SelfCheckAgainstItsOwnServer) {
    // Port 0 lets the system pick a free port, so the test does not depend on a fixed one.
    auto listener = net::bind_tcp_listener("127.0.0.1:0");
    ASSERT_TRUE(listener) << listener.error();
    WebGuiState state;
    state.posture = Posture::Frontier;  // the click sets smith whatever the start
    const auto report = studio::run_web_gui_self_check(std::move(*listener), state);
    ASSERT_TRUE(report) << report.error();
    EXPECT_TRUE(report->ok);
    EXPECT_EQ(report->posture_after_click, Posture::Smith);
    // The self-check requests a frame as well as making a click, but only the click raises the
    // tick.
    EXPECT_EQ(report->tick, 1u);
    EXPECT_GT(report->png_bytes, 1000u);
}

// The self-check's failures end with one line naming the step, and the server thread is
// joined on every path (a thread left running would end the process).
TEST(WebGui, SelfCheckFailures) {
    // A default listener holds no open socket, so reading its address fails before any connection
    // is tried.
    const auto unbound = studio::run_web_gui_self_check(net::TcpListener(), WebGuiState{});
    EXPECT_FALSE(unbound);
    EXPECT_EQ(unbound.error(), "web-gui self-check: cannot read the listening address: Bad file descriptor");

    // Bound but not listening: the address reads, nobody answers the connection.
    base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays zero, so bind picks a free one. Holding it bound without calling listen keeps
    // the address readable and makes the system refuse the connection, which leads to the second
    // failure message.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const auto unanswered = studio::run_web_gui_self_check(net::TcpListener(std::move(fd)), WebGuiState{});
    EXPECT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error(), "web-gui self-check: cannot connect for the frame request: Connection refused");
}

}  // namespace web_gui_test
}  // namespace
