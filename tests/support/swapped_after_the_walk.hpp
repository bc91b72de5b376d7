// What stands at a name, changed while a command is held at a chosen system call: strace
// stops it there, a shell command swaps what is at the name, then the command is let go.
#pragma once

#include <filesystem>
#include <string>

#include "support/run_exe.hpp"

namespace testsupport {

// A shell script that runs `command` under strace, which stops it (SIGSTOP) at the first
// call that `trace_options` (strace's options choosing calls) selects, writing its trace to
// {dir}/trace; `swap` then runs, and the command is let go. Exit status 97: the command was
// never seen stopped.
inline std::string swapped_at(const std::filesystem::path& dir, const std::string& trace_options,
                              const std::string& command, const std::string& swap) {
    const std::string trace = (dir / "trace").string();
    return strace_command("-o '" + trace + "' " + trace_options) + command + " & tracer=$!\nn=0\n" +
           "until grep -q ' --- stopped by SIGSTOP ---$' '" + trace + "' 2>/dev/null; do\n" +
           "  n=$((n+1)); [ $n -gt 500 ] && break; sleep 0.01\ndone\n" +
           "pid=$(sed -n 's/^\\([0-9][0-9]*\\) *--- stopped by SIGSTOP ---$/\\1/p' '" + trace + "')\n" +
           "[ -n \"$pid\" ] || { wait $tracer; exit 97; }\n" + swap + "\nkill -CONT $pid\nwait $tracer\n";
}

// `scpi --out` on the path, stopped once the walk has looked the name up.
inline std::string swapped_after_the_walk(const std::filesystem::path& dir, const std::filesystem::path& path,
                                          const std::string& swap) {
    return swapped_at(dir, "-e trace=openat -P '" + path.filename().string() + "' -e inject=openat:signal=STOP:when=1",
                      ZORVIK_EXE + std::string(" scpi --out '") + path.string() + "'", swap);
}

}  // namespace testsupport
