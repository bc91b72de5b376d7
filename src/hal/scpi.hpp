// The SCPI link to a vector network analyser: one command per line over a raw TCP
// stream, one reply line per query. The client identifies the instrument, sets a sweep
// behind the protected-band guard and confirms it through the error queue, and fetches
// the sweep as Touchstone 1-port text; the loopback instrument answers three queries on
// a thread of its own. Every read is bounded.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "hal/loopback_server.hpp"
#include "net/net.hpp"
#include "rf/vna/touchstone.hpp"

namespace hal {

// The link's reply time-out, for an instrument that is already running.
inline constexpr std::chrono::milliseconds SCPI_TIMEOUT{500};
inline constexpr size_t SCPI_READ_BUFFER = 8192;
// Longest line either side accepts, and the longest fetched sweep.
inline constexpr size_t SCPI_LINE_LIMIT = 64 * 1024;
inline constexpr size_t SCPI_SWEEP_LIMIT = 1024 * 1024;
// How long the loopback instrument serves its client: each read and write, and the
// whole session from the accept on. Its client waits as long for each reply: the
// instrument is a thread of the client's own process, one a busy machine may not have
// run at all yet when the first query goes out, and it closes the stream by that bound.
inline constexpr std::chrono::milliseconds SCPI_LOOPBACK_READ_TIMEOUT{5000};

inline constexpr std::string_view SCPI_LOOPBACK_IDN = "ZORVIKMESA,RUZA-VNA-LOOPBACK,ZM-0001,1.0.0";
inline constexpr std::string_view SCPI_TOUCHSTONE_QUERY = ":CALC1:DATA? TOUCHSTONE";
inline constexpr std::string_view SCPI_SWEEP_END = "END_S1P";
inline constexpr uint64_t SCPI_MATCH_TARGET_KHZ = 915000;

// Reads lines through a buffer, never holding more than the line limit.
class ScpiLineReader {
public:
    enum class Read { Line, End };
    // One line up to and including its line feed (or to the end of the stream), as raw
    // bytes in `line`. End: nothing more arrived.
    base::Expected<Read> read_line(net::TcpStream& stream, std::string& line);

private:
    std::vector<char> buffer_ = std::vector<char>(SCPI_READ_BUFFER);
    size_t begin_ = 0;
    size_t end_ = 0;
};

// An open stream with its read and write time-outs and its reader; releasing it closes
// the stream.
struct ScpiConnection {
    net::TcpStream stream;
    ScpiLineReader reader;
};

// Connects and sets both time-outs to `timeout`: SCPI_TIMEOUT for an instrument,
// SCPI_LOOPBACK_READ_TIMEOUT for the loopback one.
base::Expected<ScpiConnection> scpi_connect(std::string_view address, std::chrono::milliseconds timeout = SCPI_TIMEOUT);
// The whole command, line feed included; the error is "SCPI write error: {}".
base::Status scpi_send_line(ScpiConnection& connection, std::string_view command);
// One reply line without trailing white space (empty at the end of the stream), or
// "SCPI read error: {}".
base::Expected<std::string> scpi_read_line(ScpiConnection& connection);
base::Expected<std::string> scpi_query_idn(ScpiConnection& connection);
// Refuses an edge that tune_refusal refuses (start first, hardware_tune_refusal)
// without sending anything, sends both edges and reads the error queue: a reply not
// starting with "0" is the error; a blank reply, or the end of the stream, fails in
// words of its own.
base::Status scpi_set_sweep(ScpiConnection& connection, uint64_t start_hz, uint64_t stop_hz);
base::Expected<rf::TouchstoneMatch> scpi_fetch_touchstone(ScpiConnection& connection);

// The instrument's reply to a trimmed line, empty for none.
std::string scpi_loopback_reply(std::string_view trimmed_line);

// What joining the loopback instrument yields: nothing but that it ended.
struct ScpiLoopbackEnded {};

base::Expected<LoopbackServer<ScpiLoopbackEnded>> scpi_loopback_start();
// The instrument: accepts one client (for at most net::PEER_ACCEPT_TIMEOUT, or until
// stop), answers its lines until the end of the stream, a read error, an over-long line
// or the end of its session (SCPI_LOOPBACK_READ_TIMEOUT after the accept), and closes.
void scpi_loopback_serve(net::TcpListener listener, net::StopToken stop);
ScpiLoopbackEnded scpi_loopback_thread_main(net::TcpListener listener, net::StopToken stop);

}  // namespace hal
