// An idmapped view of a folder, as a container runtime mounts one: the folder's tree is
// cloned and given a user namespace's id map (mount_setattr with MOUNT_ATTR_IDMAP), then
// mounted at an empty folder in a private mount namespace, which a child process holds
// while the view lives. Owners the map leaves out read as the overflow id there. Commands
// see the view when started with enter(). Needs root.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/unique_fd.hpp"

namespace testsupport {

class IdmappedView {
public:
    // `map`: the namespace's lines "on-disk-id shown-id count", for users and groups alike.
    IdmappedView(const std::filesystem::path& folder, const std::filesystem::path& at, const std::string& map) {
        user_ns_ = hold([] { return ::unshare(CLONE_NEWUSER) == 0 ? Outcome{} : Outcome{"unshare", errno}; });
        const Holder& ns = user_ns_;
        if (!ns.outcome.step.empty()) {
            fail(ns.outcome);
            return;
        }
        for (const char* file : {"uid_map", "gid_map"}) {
            const std::string path = "/proc/" + std::to_string(ns.pid) + "/" + file;
            const base::UniqueFd out(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
            if (!out.valid() || ::write(out.get(), map.data(), map.size()) != static_cast<ssize_t>(map.size())) {
                fail({path, errno});
                return;
            }
        }
        const std::string ns_path = "/proc/" + std::to_string(ns.pid) + "/ns/user";
        const base::UniqueFd user_ns(::open(ns_path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!user_ns.valid()) {
            fail({ns_path, errno});
            return;
        }
        const int ns_fd = user_ns.get();
        mount_ns_ = hold([&]() -> Outcome {
            if (::unshare(CLONE_NEWNS) != 0) return {"unshare", errno};
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return {"mount", errno};
            const base::UniqueFd tree(::open_tree(AT_FDCWD, folder.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC));
            if (!tree.valid()) return {"open_tree", errno};
            struct mount_attr attr {};
            attr.attr_set = MOUNT_ATTR_IDMAP;
            attr.userns_fd = static_cast<uint64_t>(ns_fd);
            if (::mount_setattr(tree.get(), "", AT_EMPTY_PATH, &attr, sizeof attr) != 0)
                return {"mount_setattr", errno};
            if (::move_mount(tree.get(), "", AT_FDCWD, at.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0)
                return {"move_mount", errno};
            return {};
        });
        if (!mount_ns_.outcome.step.empty()) fail(mount_ns_.outcome);
    }
    ~IdmappedView() {
        // The mount holder first: it holds a copy of the namespace holder's pipe.
        release(mount_ns_);
        release(user_ns_);
    }
    IdmappedView(const IdmappedView&) = delete;
    IdmappedView& operator=(const IdmappedView&) = delete;

    // Why no view was made, or "".
    const std::string& failure() const { return failure_; }
    // Whether the kernel makes no idmapped mount here (of this file system).
    bool unsupported() const { return unsupported_; }
    // The start of a shell command that sees the view.
    std::string enter() const { return "nsenter --mount=/proc/" + std::to_string(mount_ns_.pid) + "/ns/mnt "; }

private:
    struct Outcome {
        std::string step;  // the call that failed; empty where all went well
        int error = 0;
    };
    struct Holder {
        pid_t pid = -1;
        int hold = -1;  // closing it ends the child
        Outcome outcome;
    };

    // A child that runs `setup`, reports how it went, then waits until `hold` is closed.
    template <typename Setup>
    static Holder hold(Setup setup) {
        int hold_pipe[2];
        int report_pipe[2];
        if (::pipe2(hold_pipe, O_CLOEXEC) != 0) return {-1, -1, {"pipe2", errno}};
        if (::pipe2(report_pipe, O_CLOEXEC) != 0) return {-1, -1, {"pipe2", errno}};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(hold_pipe[1]);
            ::close(report_pipe[0]);
            const Outcome outcome = setup();
            char report[64] = {};
            std::strncpy(report, outcome.step.c_str(), 59);
            std::memcpy(report + 60, &outcome.error, sizeof outcome.error);
            if (::write(report_pipe[1], report, sizeof report) != sizeof report) ::_exit(1);
            char c;
            while (::read(hold_pipe[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(hold_pipe[0]);
        ::close(report_pipe[1]);
        Holder holder{pid, hold_pipe[1], {}};
        char report[64] = {};
        if (pid < 0) {
            holder.outcome = {"fork", errno};
        } else if (::read(report_pipe[0], report, sizeof report) != sizeof report) {
            holder.outcome = {"the child's report", EIO};
        } else {
            holder.outcome.step = report;
            std::memcpy(&holder.outcome.error, report + 60, sizeof holder.outcome.error);
        }
        ::close(report_pipe[0]);
        return holder;
    }

    static void release(Holder& holder) {
        if (holder.hold >= 0) ::close(holder.hold);
        if (holder.pid > 0) ::waitpid(holder.pid, nullptr, 0);
        holder = {};
    }

    void fail(const Outcome& outcome) {
        failure_ = outcome.step + ": " + std::strerror(outcome.error);
        unsupported_ = outcome.step == "mount_setattr" &&
                       (outcome.error == EINVAL || outcome.error == ENOSYS || outcome.error == EPERM);
    }

    Holder user_ns_;
    Holder mount_ns_;
    std::string failure_;
    bool unsupported_ = false;
};

}  // namespace testsupport
