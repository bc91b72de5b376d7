#include "base/temporary_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "base/system_error.hpp"

namespace base {
namespace {

// A temporary's name is tried with these many counters before the folder is given up on.
constexpr int kMaxTemporaryTries = 1000;
constexpr size_t kNameBytes = 256;
// The signals whose default is to end the process and that a user, a terminal or a
// service manager sends to stop a command.
constexpr std::array kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// The named temporaries of this process, for the stop signals' handler to remove. A
// handler can reach nothing but what stands at namespace scope, so this is the one
// mutable table here; a slot's folder is -1 when it is free, -2 while it is being filled.
struct PendingTemporary {
    std::atomic<int> folder{-1};
    std::array<char, kNameBytes> name{};
};
constinit std::array<PendingTemporary, 4> g_pending_temporaries{};

extern "C" void remove_pending_temporaries(int signal_number) {
    for (PendingTemporary& pending : g_pending_temporaries) {
        const int folder = pending.folder.load();
        if (folder >= 0) ::unlinkat(folder, pending.name.data(), 0);
    }
    // Then the process ends as that signal ends it: held back until the handler returns.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Installs the handler once, for each stop signal that still ends the process by default;
// one that is ignored or handled otherwise stays so. With no temporary pending, the
// handler ends the process as the default would.
void install_stop_handlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signal_number : kStopSignals) {
            struct sigaction current {};
            if (::sigaction(signal_number, nullptr, &current) != 0) continue;
            if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction handler {};
            handler.sa_handler = remove_pending_temporaries;
            sigemptyset(&handler.sa_mask);
            for (const int other : kStopSignals) sigaddset(&handler.sa_mask, other);
            handler.sa_flags = SA_RESTART;
            (void)::sigaction(signal_number, &handler, nullptr);
        }
    });
}

// Holds the stop signals back while a temporary's name and its slot change together, so
// that the handler never sees one without the other.
class StopSignalsHeld {
public:
    StopSignalsHeld() {
        sigset_t stops;
        sigemptyset(&stops);
        for (const int signal_number : kStopSignals) sigaddset(&stops, signal_number);
        ::pthread_sigmask(SIG_BLOCK, &stops, &before_);
    }
    ~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t before_{};
};

// A slot for the name, or -1 when all are taken (the name then goes unguarded).
int arm_pending(int folder, const std::string& name) {
    if (name.size() >= kNameBytes) return -1;
    for (size_t k = 0; k < g_pending_temporaries.size(); ++k) {
        PendingTemporary& pending = g_pending_temporaries[k];
        int free = -1;
        if (!pending.folder.compare_exchange_strong(free, -2)) continue;
        std::memcpy(pending.name.data(), name.c_str(), name.size() + 1);
        pending.folder.store(folder);
        return static_cast<int>(k);
    }
    return -1;
}

void disarm_pending(int slot) {
    if (slot >= 0) g_pending_temporaries[static_cast<size_t>(slot)].folder.store(-1);
}

std::string temporary_name(std::string_view stem, int n) { return fmt::format("{}.{}.{}.tmp", stem, ::getpid(), n); }

// A name claimed in a folder, with the slot that guards it; or the errno of the failure.
struct ClaimedName {
    std::string name;
    int slot = -1;
    int error = 0;
};

// Claims "{stem}.{pid}.{n}.tmp" for the first n that `make` can create (it returns 0, or
// an errno: EEXIST for a name that is taken), with the stop signals held back, so that the
// name is guarded from the moment it exists.
template <typename Make>
ClaimedName claim_name(int folder, std::string_view stem, Make make) {
    install_stop_handlers();
    for (int n = 0; n < kMaxTemporaryTries; ++n) {
        std::string name = temporary_name(stem, n);
        const StopSignalsHeld held;
        const int error = make(name);
        if (error == EEXIST) continue;
        if (error != 0) return {"", -1, error};
        const int slot = arm_pending(folder, name);
        return {std::move(name), slot, 0};
    }
    return {"", -1, EEXIST};
}

// Where a file system has no unnamed files, O_TMPFILE fails with one of these.
bool no_unnamed_files(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

}  // namespace

TemporaryFile::TemporaryFile(int folder, UniqueFd file, std::string name, int slot)
    : folder_(folder), file_(std::move(file)), name_(std::move(name)), slot_(slot) {}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : folder_(other.folder_), file_(std::move(other.file_)), name_(std::move(other.name_)), slot_(other.slot_) {
    other.name_.clear();
    other.slot_ = -1;
}

void TemporaryFile::discard() {
    file_.reset();
    if (name_.empty()) return;
    const StopSignalsHeld held;
    ::unlinkat(folder_, name_.c_str(), 0);
    forget_name();
}

void TemporaryFile::forget_name() {
    disarm_pending(slot_);
    slot_ = -1;
    name_.clear();
}

int TemporaryFile::give_name(std::string_view stem) {
    const std::string by_descriptor = fmt::format("/proc/self/fd/{}", file_.get());
    ClaimedName claimed = claim_name(folder_, stem, [&](const std::string& name) {
        // Linking a descriptor needs a privilege; its /proc name needs only /proc.
        int linked = ::linkat(file_.get(), "", folder_, name.c_str(), AT_EMPTY_PATH);
        if (linked != 0 && (errno == ENOENT || errno == EPERM))
            linked = ::linkat(AT_FDCWD, by_descriptor.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW);
        return linked == 0 ? 0 : errno;
    });
    if (claimed.error != 0) return claimed.error;
    name_ = std::move(claimed.name);
    slot_ = claimed.slot;
    return 0;
}

int TemporaryFile::rename_over(const std::string& target) {
    const StopSignalsHeld held;
    if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) return errno;
    forget_name();
    return 0;
}

Expected<TemporaryFile> create_temporary_file(int folder, std::string_view stem, mode_t mode, TemporaryKind kind) {
    if (kind == TemporaryKind::Unnamed) {
        UniqueFd file(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (file.valid()) return TemporaryFile(folder, std::move(file), "", -1);
        if (!no_unnamed_files(errno)) return system_failure(errno);
    }
    UniqueFd file;
    ClaimedName claimed = claim_name(folder, stem, [&](const std::string& name) {
        file.reset(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        return file.valid() ? 0 : errno;
    });
    if (claimed.error != 0) return system_failure(claimed.error);
    return TemporaryFile(folder, std::move(file), std::move(claimed.name), claimed.slot);
}

}  // namespace base
