// Names that must not outlive the process when a signal stops it: a temporary that holds a
// file's new content, or a file that holds a secret for the length of one step. A guarded
// name is removed when a stop signal ends the process, which then ends as that signal
// would have ended it. Stop signals are those whose default ends the process and that can
// be caught, but for those that report a fault in the program itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS): there, nothing more is run.
#pragma once

#include <signal.h>

#include <string_view>

#include "base/expected.hpp"

namespace base {

// Holds back, on this thread, every stop signal while it lives, so that a name and its
// guard change together (a rename and the guard's release) before any handler runs.
class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t before_{};
};

// While it lives, a guarded name in its folder is removed if a stop signal ends the
// process. Each stop signal that still ends the process by default gets the handler that
// removes it; one that is ignored or handled otherwise stays so. A few names can be
// guarded at once; a name that cannot be guarded is an error its caller sees.
class RemovedOnStop {
public:
    // Guards nothing.
    RemovedOnStop() = default;
    // Guards `name` in `folder` (a descriptor, O_PATH will do, that outlives the guard):
    // ENAMETOOLONG for a name of 256 bytes or more, EMFILE where every slot is taken.
    // With `made` (a descriptor that outlives the guard, open for writing at a file this
    // process made), the name goes as remove_made_file says.
    [[nodiscard]] static Expected<RemovedOnStop> guard(int folder, std::string_view name, int made = -1);
    RemovedOnStop(RemovedOnStop&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    RemovedOnStop& operator=(RemovedOnStop&& other) noexcept;
    RemovedOnStop(const RemovedOnStop&) = delete;
    RemovedOnStop& operator=(const RemovedOnStop&) = delete;
    ~RemovedOnStop() { release(); }

    // The name is no longer guarded: it was renamed or removed.
    void release();

private:
    explicit RemovedOnStop(int slot) : slot_(slot) {}
    int slot_ = -1;
};

// Removes `name` from `folder` only while it still is the file open at `made`, which this
// process made: never what has taken the name since, another user's file or one mounted
// over it. Where that file keeps a name even so (under a mount, say), it is emptied, so
// that what it held does not outlive the process. Safe in a signal handler.
void remove_made_file(int folder, const char* name, int made) noexcept;

}  // namespace base
