// Writes to standard output and standard error, each message in one write.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/expected.hpp"

namespace cli {

// Thrown (and caught only by the entry) when standard output cannot be written, so
// that every handler ends in an orderly way with a non-zero status.
struct OutputFailed {
    std::string reason;  // the system's error text
};

// The whole text to standard output; throws OutputFailed when the write fails.
void out_write(std::string_view text);
// The whole text to standard error; a failure there has nowhere to be reported.
void err_write(std::string_view text);

template <typename... Args>
void out_line(fmt::format_string<Args...> format, Args&&... args) {
    std::string text = fmt::format(format, std::forward<Args>(args)...);
    text.push_back('\n');
    out_write(text);
}

// The text and a line break to standard error, as one write.
void err_text_line(std::string_view text);

template <typename... Args>
void err_line(fmt::format_string<Args...> format, Args&&... args) {
    std::string text = fmt::format(format, std::forward<Args>(args)...);
    text.push_back('\n');
    err_write(text);
}

}  // namespace cli
