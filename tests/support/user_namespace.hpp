// Running a command inside a user namespace with chosen id maps, as a container runtime
// starts one: the process enters a new namespace as its outside user, and root writes its
// maps from outside (any lines, as newuidmap would), before the command runs. Needs root.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace testsupport {

// The start of a command in a private mount namespace: root's own, or a user namespace's.
inline std::string unshare_mount() {
    return ::geteuid() == 0 ? "unshare --mount" : "unshare --user --map-root-user --mount";
}

// The start of a command run as process 1 of a new pid namespace, with a /proc of its own in
// a private mount namespace: root's own namespaces, or a user namespace's.
inline std::string unshare_pid() {
    return ::geteuid() == 0 ? "unshare -p -f --mount-proc" : "unshare --user --map-root-user -p -f --mount-proc";
}

// The start of a command in the mount namespace of the process $pid, which unshare_pid()
// made: a plain user enters its user namespace too, as the root that namespace maps it to.
inline std::string nsenter_mount() {
    return ::geteuid() == 0 ? "nsenter -t \"$pid\" -m" : "nsenter -t \"$pid\" -U -m --preserve-credentials";
}

#if defined(ZORVIK_SANITIZED)
// The sanitizers read /proc at start and exit: a command without it reports their faults.
constexpr bool kRunsWithoutProc = false;
#else
constexpr bool kRunsWithoutProc = true;
#endif

struct UserNamespace {
    // The user and groups the process has outside; `groups` is setpriv's list ("" for none).
    uid_t outer_uid = 65534;
    gid_t outer_gid = 65534;
    std::string groups;
    // Map lines "inside outside count", one per line; none written where empty, so that
    // the namespace maps nothing.
    std::string uid_map;
    std::string gid_map;
    // /proc is covered by an empty tmpfs in a mount namespace of the command's own (the
    // command must be root inside for that).
    bool without_proc = false;
};

// `text` quoted for the shell.
inline std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A shell script that runs `command` (shell text) in such a namespace; its standard output,
// standard error and status are the command's. Status 96: the namespace was never seen.
inline std::string in_user_namespace(const UserNamespace& ns, const std::string& command) {
    const std::string inner = ns.without_proc
                                  ? "exec unshare -m sh -c " + shell_quoted("mount -t tmpfs none /proc && " + command)
                                  : command;
    const std::string groups = ns.groups.empty() ? "--clear-groups" : "--groups=" + ns.groups;
    auto write_map = [](const std::string& map, const char* file) {
        if (map.empty()) return std::string();
        return "printf '%s' " + shell_quoted(map) + " | dd of=/proc/$pid/" + file +
               " bs=65536 iflag=fullblock status=none || exit 95\n";
    };
    return "go=$(mktemp -u) && mkfifo -m 600 \"$go\" && chown " + std::to_string(ns.outer_uid) +
           " \"$go\" || exit 95\n" + "setpriv --reuid=" + std::to_string(ns.outer_uid) +
           " --regid=" + std::to_string(ns.outer_gid) + " " + groups +
           " unshare -U sh -c 'read x < \"$1\"; exec sh -c \"$2\"' namespace \"$go\" " + shell_quoted(inner) +
           " & pid=$!\nn=0\n"
           "until [ \"$(readlink /proc/$pid/ns/user)\" != \"$(readlink /proc/self/ns/user)\" ]; do\n"
           "  n=$((n+1)); [ $n -gt 500 ] && { kill $pid; rm -f \"$go\"; exit 96; }; sleep 0.01\ndone\n" +
           write_map(ns.uid_map, "uid_map") + write_map(ns.gid_map, "gid_map") +
           "echo > \"$go\"; rm -f \"$go\"\nwait $pid\n";
}

}  // namespace testsupport
