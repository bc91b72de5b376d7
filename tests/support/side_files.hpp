// What the side-file tests share: the file that stands at the path before a run, the PNG
// signature a frame starts with, and runs and traces under strace.
#pragma once

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_exe.hpp"

namespace testsupport {

inline const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// What stands at the path before each run.
inline const std::string kOldFile = "the good file that was there\n";

// strace delivers a signal as the named system call is entered: the kill lands while the
// new content is being synced. The traced command then ends by that signal.
inline RunResult run_killed_at(const std::string& syscall, const std::string& signal, const std::string& command) {
    return run_shell(
        strace_command("-o /dev/null -e trace=" + syscall + " -e inject=" + syscall + ":signal=" + signal + ":when=1") +
        command);
}

// The calls that succeeded, of those strace wrote to its output file (a user without the
// privilege to link a descriptor tries that first, and fails).
inline std::vector<std::string> succeeded_calls(const std::filesystem::path& trace) {
    std::vector<std::string> lines;
    const std::string text = read_file(trace);
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (line.ends_with(" = 0")) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// The lines of a trace that strace wrote, without the process ids that -f puts first.
inline std::vector<std::string> trace_lines(const std::filesystem::path& trace) {
    std::vector<std::string> lines;
    std::istringstream text(read_file(trace));
    std::string line;
    const std::regex pid(R"(^[0-9]+ +)");
    while (std::getline(text, line)) lines.push_back(std::regex_replace(line, pid, ""));
    return lines;
}

}  // namespace testsupport
