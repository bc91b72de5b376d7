/*
 * Runs programs for the tests and collects their output, with file and path helpers beside it.
 * Runs go through run_cli, which puts the program before the arguments and hands both argv and
 * options to a BackgroundProcess; run_shell makes /bin/sh that program, and shell_output builds on
 * run_shell and checks the status. strace_command and ptrace_refused start nothing: one builds
 * command text, the other inspects a finished run.
 */
#include "support/run_exe.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/background_process.hpp"

extern char** environ;

namespace testsupport {

std::vector<std::string> child_environment(const RunOptions& options) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        // Splits at the first '=', so "A=b=c" gives A the value "b=c"; an entry without '=' is
        // dropped.
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Removal comes before the additions, so a name in both unset_env and env ends up set.
    for (const auto& name : options.unset_env) env.erase(name);
    for (const auto& [k, v] : options.env) env[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

RunResult run_cli(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> argv{options.program.value_or(ZORVIK_EXE)};
    argv.insert(argv.end(), args.begin(), args.end());
    BackgroundProcess child(std::move(argv), options);
    RunResult result;
    // A wait that yields no status becomes -1, which a check for 0 rejects.
    result.status = child.wait_exit(std::chrono::hours(24)).value_or(-1);
    result.out = child.out();
    result.err = child.err();
    return result;
}

RunResult run_shell(const std::string& command, RunOptions options) {
    options.program = "/bin/sh";
    return run_cli({"-c", command}, options);
}

std::string shell_output(const std::string& command) {
    const RunResult r = run_shell(command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
    return r.out;
}

std::string strace_command(std::string_view options) {
    return "ASAN_OPTIONS=detect_leaks=0 strace -f " + std::string(options) + " ";
}

bool ptrace_refused(const RunResult& run) {
    return run.err.starts_with("strace: ") && run.err.find("ptrace") != std::string::npos;
}

std::string find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
    // An empty element in the middle, as in "/a::/b", leaves the bare name, looked up in the
    // current folder; a trailing one ends the loop untried.
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const auto candidate = std::filesystem::path(dirs.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    return {};
}

std::string read_file(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-test-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so pattern then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failed removal there instead of throwing from the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
