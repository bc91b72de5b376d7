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
#include "base/made_file.hpp"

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
    [[nodiscard]] static Expected<RemovedOnStop> guard(int folder, std::string_view name);
    // As above, for a file this process made at the name (`made` outlives the guard): it
    // goes as remove_made_file says.
    [[nodiscard]] static Expected<RemovedOnStop> guard(int folder, std::string_view name, const MadeFile& made);
    RemovedOnStop(RemovedOnStop&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    RemovedOnStop& operator=(RemovedOnStop&& other) noexcept;
    RemovedOnStop(const RemovedOnStop&) = delete;
    RemovedOnStop& operator=(const RemovedOnStop&) = delete;
    ~RemovedOnStop() { release(); }

    // The name is no longer guarded: it was renamed or removed.
    void release();

private:
    explicit RemovedOnStop(int slot) : slot_(slot) {}
    // `made` is the made file's descriptor, or -1: the name goes whatever it is.
    [[nodiscard]] static Expected<RemovedOnStop> take_slot(int folder, std::string_view name, int made);
    int slot_ = -1;
};

}  // namespace base
