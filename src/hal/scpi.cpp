#include "hal/scpi.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"
#include "hal/tune_guard.hpp"
#include "rf/mission/presets.hpp"

namespace hal {
namespace {

// The text without trailing Unicode white space; invalid bytes count as text.
std::string_view trim_end_unicode(std::string_view text) {
    size_t keep = 0;
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        const size_t n = base::decode_utf8(text, i, c);
        if (n == 0) {
            ++i;
            keep = i;
            continue;
        }
        i += n;
        if (!base::is_unicode_white_space(c)) keep = i;
    }
    return text.substr(0, keep);
}

// One reply line without trailing white space, or nothing at the end of the stream.
base::Expected<std::optional<std::string>> read_reply(ScpiConnection& connection) {
    using Result = base::Expected<std::optional<std::string>>;
    std::string line;
    const auto read = connection.reader.read_line(connection.stream, line);
    if (!read) return Result::failure(fmt::format("SCPI read error: {}", read.error()));
    if (*read == ScpiLineReader::Read::End) return std::optional<std::string>();
    if (!base::is_valid_utf8(line)) return Result::failure("SCPI read error: stream did not contain valid UTF-8");
    return std::optional<std::string>(trim_end_unicode(line));
}

}  // namespace

base::Expected<ScpiLineReader::Read> ScpiLineReader::read_line(net::TcpStream& stream, std::string& line) {
    line.clear();
    for (;;) {
        if (begin_ < end_) {
            const char* start = buffer_.data() + begin_;
            const void* lf = std::memchr(start, '\n', end_ - begin_);
            const size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) + 1 : end_ - begin_;
            if (line.size() + take > SCPI_LINE_LIMIT)
                return base::Error{fmt::format("line longer than {} bytes", SCPI_LINE_LIMIT)};
            line.append(start, take);
            begin_ += take;
            if (lf) return Read::Line;
        }
        begin_ = end_ = 0;
        const auto n = stream.read_some(std::span<char>(buffer_));
        if (!n) return n.error_value();
        if (*n == 0) return line.empty() ? Read::End : Read::Line;
        end_ = *n;
    }
}

base::Expected<ScpiConnection> scpi_connect(std::string_view address, std::chrono::milliseconds timeout) {
    // The connect is bounded by the 3 s default, not the reply time-out (0.5 s for an
    // instrument): the kernel resends a lost SYN only after 1 s.
    auto stream = net::connect_tcp(address);
    if (!stream) return stream.error_value();
    if (auto set = stream->set_timeouts(timeout); !set) return set.error_value();  // the stream closes with its owner
    return ScpiConnection{std::move(*stream), ScpiLineReader{}};
}

base::Status scpi_send_line(ScpiConnection& connection, std::string_view command) {
    if (auto written = connection.stream.write_all(command); !written)
        return base::Status::failure(fmt::format("SCPI write error: {}", written.error()));
    return {};
}

base::Expected<std::string> scpi_read_line(ScpiConnection& connection) {
    auto reply = read_reply(connection);
    if (!reply) return reply.error_value();
    return std::move(*reply).value_or(std::string());
}

base::Expected<std::string> scpi_query_idn(ScpiConnection& connection) {
    if (auto sent = scpi_send_line(connection, "*IDN?\n"); !sent) return sent.error_value();
    return scpi_read_line(connection);
}

base::Status scpi_set_sweep(ScpiConnection& connection, uint64_t start_hz, uint64_t stop_hz) {
    for (const uint64_t edge : {start_hz, stop_hz}) {
        if (tune_refusal(edge)) return hardware_tune_refusal(edge);
    }
    for (const std::string& command : {fmt::format(":SENS:FREQ:STAR {}\n", start_hz),
                                       fmt::format(":SENS:FREQ:STOP {}\n", stop_hz), std::string("SYST:ERR?\n")}) {
        if (auto sent = scpi_send_line(connection, command); !sent) return sent;
    }
    auto reply = read_reply(connection);
    if (!reply) return reply.error_value();
    // Neither an end of the stream nor a blank line is an error text to pass on.
    if (!*reply) return base::Status::failure("SCPI read error: the instrument closed the session");
    const std::string& queue = **reply;
    if (queue.empty()) return base::Status::failure("SCPI error queue reply was empty");
    if (queue.front() != '0') return base::Status::failure(queue);
    return {};
}

base::Expected<rf::TouchstoneMatch> scpi_fetch_touchstone(ScpiConnection& connection) {
    using Result = base::Expected<rf::TouchstoneMatch>;
    if (auto sent = scpi_send_line(connection, fmt::format("{}\n", SCPI_TOUCHSTONE_QUERY)); !sent)
        return sent.error_value();
    std::string text;
    for (;;) {
        auto line = scpi_read_line(connection);
        if (!line) return Result::failure(line.error());
        if (line->empty() || *line == SCPI_SWEEP_END) break;
        if (text.size() + line->size() + 1 > SCPI_SWEEP_LIMIT)
            return Result::failure(fmt::format("SCPI read error: sweep longer than {} bytes", SCPI_SWEEP_LIMIT));
        text += *line;
        text += '\n';
    }
    rf::TouchstoneMatch match = rf::analyze_touchstone_s1p(text, SCPI_MATCH_TARGET_KHZ);
    if (!match.valid) return Result::failure("Touchstone S1P analysis failed on SCPI sweep");
    return match;
}

std::string scpi_loopback_reply(std::string_view trimmed_line) {
    if (trimmed_line == "*IDN?") return fmt::format("{}\n", SCPI_LOOPBACK_IDN);
    if (trimmed_line == "SYST:ERR?") return "0,\"No error\"\n";
    if (trimmed_line == SCPI_TOUCHSTONE_QUERY) return fmt::format("{}\n{}\n", rf::BUILTIN_S1P_SWEEP, SCPI_SWEEP_END);
    return {};
}

void scpi_loopback_serve(net::TcpListener listener, net::StopToken stop) {
    auto stream = listener.accept_within(net::PEER_ACCEPT_TIMEOUT, stop);
    if (!stream) return;
    // Without its time-outs the instrument would wait on its client unbounded: it ends.
    if (!stream->set_timeouts(SCPI_LOOPBACK_READ_TIMEOUT)) return;
    // The instrument serves this one client and no other: the same bound covers the
    // whole session, every command line and reply in it, so a client that trickles bytes
    // or blank lines cannot hold it longer.
    stream->set_deadline(std::chrono::steady_clock::now() + SCPI_LOOPBACK_READ_TIMEOUT);
    ScpiLineReader reader;
    std::string line;
    for (;;) {
        const auto read = reader.read_line(*stream, line);
        if (!read || *read != ScpiLineReader::Read::Line || !base::is_valid_utf8(line)) break;
        const std::string reply = scpi_loopback_reply(base::trim_unicode(line));
        // A client that can no longer be written to is gone: the instrument ends.
        if (!reply.empty() && !stream->write_all(reply)) break;
    }
}

ScpiLoopbackEnded scpi_loopback_thread_main(net::TcpListener listener, net::StopToken stop) {
    scpi_loopback_serve(std::move(listener), stop);
    return {};
}

base::Expected<LoopbackServer<ScpiLoopbackEnded>> scpi_loopback_start() {
    auto listener = net::bind_loopback_listener();
    if (!listener) return listener.error_value();
    return start_loopback_server<ScpiLoopbackEnded>(std::move(*listener), scpi_loopback_thread_main);
}

}  // namespace hal
