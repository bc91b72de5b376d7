#include "base/stop_signals.hpp"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/system_error.hpp"

namespace base {
namespace {

// Room for any name a folder can hold, and its ending zero.
constexpr size_t kNameBytes = NAME_MAX + 1;
// The stop signals below the real-time ones; every real-time signal the C library leaves
// to programs (SIGRTMIN to SIGRTMAX) ends the process by default as well.
constexpr std::array kClassicStopSignals = {SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                            SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

template <typename Visit>
void for_each_stop_signal(Visit visit) {
    for (const int signal_number : kClassicStopSignals) visit(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) visit(signal_number);
}

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for_each_stop_signal([&](int signal_number) { sigaddset(&set, signal_number); });
    return set;
}

// The guarded names of this process, for the handler to remove. A handler can reach
// nothing but what stands at namespace scope, so this is the one mutable table here; a
// slot's folder is -1 when it is free, -2 while it is being filled.
struct GuardedName {
    std::atomic<int> folder{-1};
    std::atomic<int> made{-1};  // the file made at the name, or -1: the name goes whatever it is
    std::array<char, kNameBytes> name{};
};
constinit std::array<GuardedName, 8> g_guarded_names{};

extern "C" void remove_guarded_names(int signal_number) {
    for (GuardedName& guarded : g_guarded_names) {
        const int folder = guarded.folder.load();
        if (folder < 0) continue;
        if (const int made = guarded.made.load(); made >= 0) remove_made_file(folder, guarded.name.data(), made);
        else ::unlinkat(folder, guarded.name.data(), 0);
    }
    // Then the process ends as that signal ends it: held back until the handler returns.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Gives each stop signal that still ends the process by default the handler. Asked again
// on every guard, so that a child forked after its parent looked keeps to its own
// signals' state.
void install_stop_handlers() {
    const sigset_t all_stops = stop_signal_set();
    for_each_stop_signal([&](int signal_number) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) != 0) return;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
        struct sigaction handler {};
        handler.sa_handler = remove_guarded_names;
        handler.sa_mask = all_stops;
        handler.sa_flags = SA_RESTART;
        (void)::sigaction(signal_number, &handler, nullptr);
    });
}

}  // namespace

StopSignalsHeld::StopSignalsHeld() {
    const sigset_t stops = stop_signal_set();
    ::pthread_sigmask(SIG_BLOCK, &stops, &before_);
}

StopSignalsHeld::~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

Expected<RemovedOnStop> RemovedOnStop::guard(int folder, std::string_view name) { return take_slot(folder, name, -1); }

Expected<RemovedOnStop> RemovedOnStop::guard(int folder, std::string_view name, const MadeFile& made) {
    if (!made.exists()) return system_failure(EBADF);
    return take_slot(folder, name, made.file.get());
}

Expected<RemovedOnStop> RemovedOnStop::take_slot(int folder, std::string_view name, int made) {
    if (name.size() >= kNameBytes) return system_failure(ENAMETOOLONG);
    install_stop_handlers();
    for (size_t k = 0; k < g_guarded_names.size(); ++k) {
        GuardedName& guarded = g_guarded_names[k];
        int free = -1;
        if (!guarded.folder.compare_exchange_strong(free, -2)) continue;
        std::memcpy(guarded.name.data(), name.data(), name.size());
        guarded.name[name.size()] = '\0';
        guarded.made.store(made);
        guarded.folder.store(folder);
        return RemovedOnStop(static_cast<int>(k));
    }
    return system_failure(EMFILE);
}

RemovedOnStop& RemovedOnStop::operator=(RemovedOnStop&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

void RemovedOnStop::release() {
    if (slot_ >= 0) g_guarded_names[static_cast<size_t>(slot_)].folder.store(-1);
    slot_ = -1;
}

}  // namespace base
