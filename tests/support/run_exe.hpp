// Runs the built executable and captures what it did: standard output, standard error,
// exit status. Command tests check all three, and the files it wrote.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The executable under test.
inline const std::string kExe = ZORVIK_EXE;

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number when killed
    std::string out;
    std::string err;
};

struct RunOptions {
    std::map<std::string, std::string> env;  // added to (or replacing in) the inherited environment
    std::vector<std::string> unset_env;      // removed from it
    std::optional<std::string> stdout_path;  // send standard output to this file instead (e.g. /dev/full)
    bool close_stdout_early = false;         // read nothing: the pipe closes at once
    std::optional<std::filesystem::path> cwd;
    std::optional<std::string> program;  // another executable path (default: the built one)
};

RunResult run_cli(const std::vector<std::string>& args, const RunOptions& options = {});

// The inherited environment with the options' changes, as "NAME=value" entries.
std::vector<std::string> child_environment(const RunOptions& options);

std::string read_file(const std::filesystem::path& path);
// Replaces the file with the bytes.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

// Runs a command line through /bin/sh -c.
RunResult run_shell(const std::string& command, RunOptions options = {});

// The standard output of a shell command line; a test failure when it ends with a
// non-zero status.
std::string shell_output(const std::string& command);

// A program found on the PATH, or empty.
std::string find_program(std::string_view name);

// The start of a shell command line that runs the rest under `strace -f` with the options.
// The sanitizers' leak check cannot run under a tracer, so it is off for the traced run.
std::string strace_command(std::string_view options);

// Whether a run under strace failed because this machine refuses to let it trace.
bool ptrace_refused(const RunResult& run);

// A fresh, empty directory under the system temporary directory, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
