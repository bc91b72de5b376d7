/*
 * Answers HTTP requests one connection at a time: handle_web_gui_connection reads once,
 * answer_web_gui_request turns those bytes into a head and one body, and the stream closes after
 * the reply. Clicks change the WebGuiState passed by reference, and later frames are composed from
 * it. The self-check sends a frame request and then a click through the same connection code on a
 * second thread, and judges the result from the frame's bytes and the state the thread hands back.
 */
#include "studio/web_gui.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/hex.hpp"
#include "base/number_text.hpp"
#include "base/text.hpp"
#include "studio/clicks.hpp"
#include "studio/compose.hpp"
#include "studio/png.hpp"

namespace studio {
namespace {

// The script scales a click from the displayed image to frame pixels with its own 1280 and 800,
// which must stay equal to WEB_FRAME_WIDTH and WEB_FRAME_HEIGHT. With the image shown 640 wide, a
// click 320 from its left edge is sent as 320 * (1280 / 640) = 640. The changing t value gives
// each refresh a new URL, so the browser fetches the frame again.
constexpr std::string_view kPage = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>ZorvikMesa Ruza Web-GUI</title>
<style>
body{margin:0;background:#050811;color:#e2e8f0;font-family:ui-monospace,monospace}
#bar{display:flex;gap:8px;padding:8px 12px;border-bottom:1px solid #1e293b}
button{background:#0f172a;color:#38bdf8;border:1px solid #334155;padding:4px 10px;border-radius:4px;cursor:pointer}
img{display:block;width:100%;max-width:1280px;height:auto;cursor:crosshair}
</style>
</head>
<body>
<div id="bar">
<b>ZorvikMesa Ruza · Cross-Platform Headless GUI</b>
<button onclick="setPosture('spectrum')">Spectrum</button>
<button onclick="setPosture('smith')">Smith</button>
<button onclick="setPosture('cowork')">Co-Work</button>
<button onclick="setPosture('frontier')">Frontier</button>
<span id="st">ready</span>
</div>
<img id="vp" src="/frame.png" alt="ZorvikMesa Ruza Viewport">
<script>
const vp = document.getElementById('vp');
const st = document.getElementById('st');
function refresh() { vp.src = '/frame.png?t=' + Date.now(); }
async function post(u) {
  const r = await fetch(u, {method:'POST'});
  const j = await r.json();
  st.textContent = j.posture + ' tick=' + j.tick;
  refresh();
}
function setPosture(p) { post('/click?posture=' + p); }
vp.addEventListener('click', e=>{
  const b = vp.getBoundingClientRect();
  const x = Math.round((e.clientX - b.left) * (1280/b.width));
  const y = Math.round((e.clientY - b.top) * (800/b.height));
  post('/click?x=' + x + '&y=' + y);
});
</script>
</body>
</html>
)HTML";
// An edit to the page must update this count too, or the build stops.
static_assert(kPage.size() == 1517);

// The eight bytes that begin a PNG file. P is not a hex digit, so the first escape ends before it.
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kFrameRequest = "GET /frame.png HTTP/1.1\r\nHost: localhost\r\n\r\n";
// The posture named here is the one run_web_gui_self_check expects in the final state; change both
// together.
constexpr std::string_view kClickRequest = "POST /click?posture=smith HTTP/1.1\r\nHost: localhost\r\n\r\n";
// The self-check reads a whole frame reply; far more than a 1280x800 PNG can take.
constexpr size_t kCheckReplyLimit = size_t{64} << 20;

// The query parts after the first "?" as key and value, skipping parts without "=";
// calls `visit` until it returns true. Nothing happens when the path has no query.
template <typename Visit>
void visit_query(std::string_view path, Visit visit) {
    // Keys and values are passed on as raw views into the path, without percent-decoding. A part
    // splits at its first equals sign, so "a=b=c" gives key "a" and value "b=c".
    const size_t question = path.find('?');
    if (question == std::string_view::npos) return;
    for (const std::string_view part : base::split_keep_empty(path.substr(question + 1), '&')) {
        const size_t eq = part.find('=');
        if (eq == std::string_view::npos) continue;
        if (visit(part.substr(0, eq), part.substr(eq + 1))) return;
    }
}

// The length must be the body's size in bytes, not characters, because the client uses it to find
// the end of the body.
std::string reply_head(std::string_view content_type, size_t length) {
    return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
                       content_type, length);
}

// A posture part takes precedence: "/click?posture=smith&x=1&y=2" sets the posture and never
// hit-tests the point. A click that hits nothing changes neither posture nor focus.
void answer_click(std::string_view path, WebGuiState& state) {
    bool posture_set = false;
    visit_query(path, [&](std::string_view key, std::string_view value) {
        // Returning false moves on to the next part, so the first posture part decides and later
        // ones are not looked at.
        if (key != "posture") return false;
        state.posture = parse_posture(value);
        posture_set = true;
        return true;
    });
    if (posture_set) return;
    const auto x = parse_click_coord(path, 'x');
    const auto y = parse_click_coord(path, 'y');
    if (!x || !y) return;
    // No hit regions are kept between requests, so the frame is composed again just to get them.
    // It uses the size of the served frame and the state from before this click, since the caller
    // raises tick only afterwards.
    const RenderedFrame frame = compose_frame(WEB_FRAME_WIDTH, WEB_FRAME_HEIGHT, state.posture, state.focus,
                                              state.tick);
    if (const HitRegion* hit = find_hit(frame.hits, *x, *y)) apply_hit_action(hit->action, state.posture, state.focus);
}

// The server side of one self-check connection: any error only ends that connection.
void serve_one_check_connection(const net::TcpListener& listener, WebGuiState& state, PngWorkspace& png,
                                net::StopToken stop) {
    auto stream = listener.accept_within(net::PEER_ACCEPT_TIMEOUT, stop);
    // The browser side judges the exchange by the reply it reads; a failed one is short.
    if (stream) (void)handle_web_gui_connection(std::move(*stream), state, png);
}

// One exchange of the self-check's browser: connect, write the request, read the reply to
// its end. The error when the connection cannot be made.
base::Expected<std::string> check_exchange(const std::string& address, std::string_view request) {
    auto stream = net::connect_tcp(address, WEB_IO_TIMEOUT);  // bounded like the exchange
    if (!stream) return stream.error_value();
    // Never a read without its time-out: the reply is then empty, which the check finds wanting.
    if (!stream->set_timeouts(WEB_IO_TIMEOUT)) return std::string();
    // A failed write shows as a short reply, which the check finds wanting.
    (void)stream->write_all(request);
    // The end of the reply is the server closing the connection; Content-Length is not consulted.
    return stream->read_to_end(kCheckReplyLimit);
}

}  // namespace

std::string_view web_gui_page() { return kPage; }

// "GET /frame.png HTTP/1.1" gives method "GET" and path "/frame.png". An empty line gives an empty
// method and "/", which is answered with the page.
RequestLine parse_request_line(std::string_view request) {
    // The line and its words are views into this local string, so the result has to copy them
    // before returning.
    const std::string text = base::utf8_lossy(request);
    std::string_view line(text);
    if (const size_t lf = line.find('\n'); lf != std::string_view::npos) line = line.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto words = base::split_unicode_white_space(line);
    const std::string_view method = words.empty() ? std::string_view() : words[0];
    return RequestLine{std::string(method), words.size() < 2 ? std::string("/") : std::string(words[1])};
}

// The first matching key ends the search even when its value does not parse: "x=abc&x=5" gives no
// coordinate rather than 5.
std::optional<int32_t> parse_click_coord(std::string_view path, char key) {
    std::optional<int32_t> result;
    visit_query(path, [&](std::string_view part_key, std::string_view value) {
        if (part_key.size() != 1 || part_key[0] != key) return false;
        result = base::parse_signed<int32_t>(value);
        return true;
    });
    return result;
}

// Routes match by prefix, so a query after the path does not matter. Only the click route looks at
// the method: a GET of /click changes nothing and receives the page, as does any path not matched
// below.
base::Expected<WebGuiReply> answer_web_gui_request(std::string_view request, WebGuiState& state, PngWorkspace& png) {
    const RequestLine line = parse_request_line(request);
    WebGuiReply reply;
    if (line.method == "POST" && line.path.starts_with("/click")) {
        answer_click(line.path, state);
        // Raised after the click is handled and before the reply is built, so the reply carries
        // the new value. Clicks that miss count as well.
        state.tick += 1;  // unsigned: wraps modulo 2^32
        // Doubled braces are fmt's escape for literal ones. The page's script reads the posture
        // and tick fields by name.
        reply.text_body = fmt::format(R"({{"ok":true,"posture":"{}","tick":{}}})", posture_info(state.posture).title,
                                      state.tick);
        reply.head = reply_head("application/json", reply.text_body.size());
        return reply;
    }
    if (line.path.starts_with("/frame.png")) {
        const RenderedFrame frame = compose_frame(WEB_FRAME_WIDTH, WEB_FRAME_HEIGHT, state.posture, state.focus,
                                                  state.tick);
        PngEncoding encoding = encode_png_rgba(static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height),
                                               frame.rgba, png);
        if (!encoding) return base::Error{fmt::format("png header error: {}", encoding.error())};
        // Eight digest bytes become sixteen hex digits in the header.
        const std::string digest_prefix = base::hex_encode_lower(std::span<const uint8_t>(frame.digest.data(), 8));
        // The head is formatted while the encoding still holds its bytes; after the move below,
        // its size could no longer be relied on.
        reply.head = fmt::format(
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: no-store\r\nX-Frame-Blake3: {}\r\n"
            "Content-Length: {}\r\nConnection: close\r\n\r\n",
            digest_prefix, encoding->size());
        reply.png_body = std::move(*encoding);
        return reply;
    }
    reply.text_body = std::string(kPage);
    reply.head = reply_head("text/html; charset=utf-8", kPage.size());
    return reply;
}

// The time-outs are set before the first read, so a silent client cannot hold up the single
// serving loop for good.
base::Status handle_web_gui_connection(net::TcpStream stream, WebGuiState& state, PngWorkspace& png) {
    if (auto set = stream.set_timeouts(WEB_IO_TIMEOUT); !set) return set;
    std::array<char, WEB_REQUEST_LIMIT> request;
    const auto got = stream.read_some(request);
    if (!got) return got.error_value();
    // Zero bytes means the peer closed without sending a request, which counts as success.
    if (*got == 0) return {};
    const auto reply = answer_web_gui_request(std::string_view(request.data(), *got), state, png);
    if (!reply) return reply.error_value();
    // A non-empty PNG body selects the binary reply; otherwise the text body goes out. The view
    // points into reply, which outlives the write.
    const std::string_view body = reply->png_body.empty()
                                      ? std::string_view(reply->text_body)
                                      : std::string_view(reinterpret_cast<const char*>(reply->png_body.data()),
                                                         reply->png_body.size());
    const std::string_view pieces[] = {reply->head, body};
    auto written = stream.write_all(pieces);
    // Closing a TCP socket with unread input can reset the connection and cost the client the
    // reply, so leftover input is drained first. After a failed write there is no reply to
    // protect.
    if (written) stream.close_after_drain(WEB_DRAIN_LIMIT, WEB_DRAIN_TIME);
    return written;
}

void serve_web_gui(const net::TcpListener& listener, WebGuiState& state) {
    // One workspace is enough because connections are handled strictly in turn.
    PngWorkspace png;
    for (;;) {
        auto stream = listener.accept();
        // One browser's failed connection is its own; the server goes on to the next.
        if (stream) (void)handle_web_gui_connection(std::move(*stream), state, png);
    }
}

base::Expected<net::TcpListener> bind_web_gui(std::string_view bind) {
    auto listener = net::bind_tcp_listener(bind);
    if (!listener)
        return base::Expected<net::TcpListener>::failure(fmt::format("web-gui bind failed: {}", listener.error()));
    return listener;
}

base::Status run_web_gui(std::string_view bind, Posture posture, void (*log)(std::string_view line)) {
    auto listener = bind_web_gui(bind);
    if (!listener) return listener.error_value();
    const auto address = listener->local_address();
    // The listener's own address is logged when it can be read; otherwise the requested text
    // stands in.
    log(fmt::format("zorvik-wave web-gui listening at http://{}", address ? *address : std::string(bind)));
    WebGuiState state;
    state.posture = posture;
    // This call does not return, so no status follows it.
    serve_web_gui(*listener, state);
}

// The state comes in by value and goes back as the result, so the two threads share none of it
// while the server runs. The two calls pair with the two exchanges in run_web_gui_self_check.
WebGuiState serve_web_gui_once_check(net::TcpListener listener, WebGuiState state, net::StopToken stop) {
    PngWorkspace png;
    serve_one_check_connection(listener, state, png, stop);
    serve_one_check_connection(listener, state, png, stop);
    listener.close();
    return state;
}

base::Expected<WebGuiCheckReport> run_web_gui_self_check(net::TcpListener listener, WebGuiState state) {
    using Result = base::Expected<WebGuiCheckReport>;
    // The address has to be read here, before the listener moves into the server thread.
    const auto address = listener.local_address();
    if (!address)
        return Result::failure(
            fmt::format("web-gui self-check: cannot read the listening address: {}", address.error()));
    // The thread owns the listener and the state; the final state comes back through
    // the join, which the owner makes on every path.
    auto server = net::PeerThread<WebGuiState>::start(
        [listener = std::move(listener), state](net::StopToken stop) mutable {
            // The lambda is mutable because moving the listener out changes its capture.
            return serve_web_gui_once_check(std::move(listener), state, stop);
        });
    if (!server)
        return Result::failure(fmt::format("web-gui self-check: cannot start the server thread: {}", server.error()));

    const auto frame_reply = check_exchange(*address, kFrameRequest);
    // If the frame exchange failed, its error is carried over and no click is sent. One test below
    // then covers both cases, and frame_reply tells which request failed.
    const auto click_reply = frame_reply ? check_exchange(*address, kClickRequest) : frame_reply;
    // Joining before the results are examined means the failure returns below also leave no server
    // thread running.
    const std::optional<WebGuiState> final_state = server->join();
    if (!click_reply) {
        return Result::failure(fmt::format("web-gui self-check: cannot connect for the {} request: {}",
                                           frame_reply ? "click" : "frame", click_reply.error()));
    }
    if (!final_state) return Result::failure("web-gui self-check: the server thread ended abnormally");

    // Without a blank line the header end is taken as 0, so the body starts at byte 4.
    const size_t header_end = frame_reply->find("\r\n\r\n");
    // With the blank line found at byte 180, the body starts at 184.
    const size_t body_start = (header_end == std::string::npos ? 0 : header_end) + 4;
    // The size test must come first, because substr throws when its start lies past the end. A
    // 3-byte reply with body_start 4 fails at 3 >= 12 and never reaches it.
    const bool png_ok = frame_reply->size() >= body_start + kPngSignature.size() &&
                        std::string_view(*frame_reply).substr(body_start, kPngSignature.size()) == kPngSignature;
    WebGuiCheckReport report;
    // The comparison keeps the unsigned subtraction from wrapping when the reply is shorter than
    // body_start.
    report.png_bytes = frame_reply->size() > body_start ? frame_reply->size() - body_start : 0;
    report.posture_after_click = final_state->posture;
    report.tick = final_state->tick;
    // The tick test requires an incoming state with tick 0, to which the one click adds 1. It also
    // shows that the click arrived when the posture was Smith from the start. The click reply's
    // text is not examined.
    report.ok = png_ok && final_state->posture == Posture::Smith && final_state->tick == 1;
    return report;
}

std::string web_gui_check_json(const WebGuiCheckReport& report) {
    nlohmann::json json;  // keys print in ascending byte order
    json["ok"] = report.ok;
    json["png_bytes"] = report.png_bytes;
    // The same title text that the click reply sends as its posture.
    json["posture_after_click"] = std::string(posture_info(report.posture_after_click).title);
    json["service"] = "zorvik-wave-web-gui";
    json["tick"] = report.tick;
    return json.dump();
}

}  // namespace studio
