// What stands at a side file's name, changed between the walk that judged it and the open
// that writes it: strace stops the writer right after the walk's last look-up of the name,
// a shell command swaps the name, then the writer is let go.
#pragma once

#include <filesystem>
#include <string>

#include "support/run_exe.hpp"

namespace testsupport {

// A shell script that runs `scpi --out` on the path. strace stops the writer (SIGSTOP) once
// the walk has looked the name up, writing its trace to {dir}/trace; `swap` then runs, and
// the writer is let go. Exit status 97: the writer was never seen stopped.
inline std::string swapped_after_the_walk(const std::filesystem::path& dir, const std::filesystem::path& path,
                                          const std::string& swap) {
    const std::string trace = (dir / "trace").string();
    return strace_command("-o '" + trace + "' -e trace=openat -P '" + path.filename().string() +
                          "' -e inject=openat:signal=STOP:when=1") +
           ZORVIK_EXE + std::string(" scpi --out '") + path.string() + "' & tracer=$!\nn=0\n" +
           "until grep -q ' --- stopped by SIGSTOP ---$' '" + trace + "' 2>/dev/null; do\n" +
           "  n=$((n+1)); [ $n -gt 500 ] && break; sleep 0.01\ndone\n" +
           "pid=$(sed -n 's/^\\([0-9][0-9]*\\) *--- stopped by SIGSTOP ---$/\\1/p' '" + trace + "')\n" +
           "[ -n \"$pid\" ] || { wait $tracer; exit 97; }\n" + swap + "\nkill -CONT $pid\nwait $tracer\n";
}

}  // namespace testsupport
