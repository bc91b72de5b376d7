// The local web view: a minimal HTTP/1.1 server that serves one page, the studio frame
// as PNG and a click endpoint, one connection at a time, and its self-check.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "net/net.hpp"

#include "studio/png.hpp"
#include "studio/posture.hpp"

namespace studio {

// Every frame the web view serves or hit-tests has this size.
inline constexpr uint32_t WEB_FRAME_WIDTH = 1280;
inline constexpr uint32_t WEB_FRAME_HEIGHT = 800;
// A request is what one read of at most this many bytes brings.
inline constexpr size_t WEB_REQUEST_LIMIT = 4096;
// An idle or slow client is dropped after this long in one read or write.
inline constexpr std::chrono::milliseconds WEB_IO_TIMEOUT{5000};
// After the reply, what the client still sends is read and dropped, within these bounds.
inline constexpr size_t WEB_DRAIN_LIMIT = size_t{1} << 20;
inline constexpr std::chrono::milliseconds WEB_DRAIN_TIME{1000};

inline constexpr std::string_view WEB_GUI_DEFAULT_BIND = "127.0.0.1:9658";

// What the clicks have changed so far; owned by the serving loop.
struct WebGuiState {
    std::optional<uint32_t> focus;
    Posture posture = Posture::Spectrum;
    uint32_t tick = 0;  // every POST /click, wrapping
};

// The single HTML page (1517 bytes).
std::string_view web_gui_page();

// The request line: method and path, split at white space; a missing path is "/".
struct RequestLine {
    std::string method;
    std::string path;
};
RequestLine parse_request_line(std::string_view request);

// The value of the first query part whose key is exactly `key` as a signed 32-bit
// decimal ("+7", "-5"); absent without a query, without such a part, or when the value
// is not a number in range.
std::optional<int32_t> parse_click_coord(std::string_view path, char key);

// The answer to one request: a header block and its body.
struct WebGuiReply {
    std::string head;
    std::string text_body;
    std::vector<uint8_t> png_body;
};
// The error leaves the connection without an answer. `png` keeps the encoder's buffers
// between frames.
base::Expected<WebGuiReply> answer_web_gui_request(std::string_view request, WebGuiState& state, PngWorkspace& png);

// Reads one request (one read of at most WEB_REQUEST_LIMIT bytes), answers it and closes
// the stream. Success once the reply went out (or the peer sent nothing).
base::Status handle_web_gui_connection(net::TcpStream stream, WebGuiState& state, PngWorkspace& png);

// Serves connections one after another for as long as the process lives.
[[noreturn]] void serve_web_gui(const net::TcpListener& listener, WebGuiState& state);

// The view's listener on an address text; "web-gui bind failed: {}" with the system's
// error text when it cannot be bound.
[[nodiscard]] base::Expected<net::TcpListener> bind_web_gui(std::string_view bind);

// Serves the view of `posture` at `bind` for as long as the process lives, after passing
// the line that names where it listens to `log`. It returns only when the address cannot
// be bound, with the bind_web_gui error.
[[nodiscard]] base::Status run_web_gui(std::string_view bind, Posture posture, void (*log)(std::string_view line));

// The self-check's server: answers exactly two connections (a failed accept counts as
// one), closes the listener and hands back the final state. Each wait for a connection
// lasts at most net::PEER_ACCEPT_TIMEOUT and ends as soon as `stop` is signalled.
WebGuiState serve_web_gui_once_check(net::TcpListener listener, WebGuiState state, net::StopToken stop);

struct WebGuiCheckReport {
    bool ok = false;
    uint64_t png_bytes = 0;
    Posture posture_after_click = Posture::Spectrum;
    uint32_t tick = 0;
};

// Runs the self-check against the listener: a server thread answers a frame request
// and a click while this thread plays the browser. The error is a line naming the failed
// step when the check itself could not run.
base::Expected<WebGuiCheckReport> run_web_gui_self_check(net::TcpListener listener, WebGuiState state);

// The report as one compact JSON object with sorted keys (no line break).
std::string web_gui_check_json(const WebGuiCheckReport& report);

}  // namespace studio
