/*
 * Prints to stderr what a misused result held, then aborts, so neither function returns to the
 * accessor that called it.
 */
#include "base/expected.hpp"

#include <cstdio>
#include <cstdlib>

namespace base {

void abort_on_value_of_error(const Error& error) {
    std::fputs("fatal: the value of a result was read, but it holds the error: ", stderr);
    std::fwrite(error.message.data(), 1, error.message.size(), stderr);
    std::fputs("\n", stderr);
    std::abort();
}

void abort_on_error_of_value() {
    std::fputs("fatal: the error of a result was passed on, but it holds a value\n", stderr);
    std::abort();
}

}  // namespace base
