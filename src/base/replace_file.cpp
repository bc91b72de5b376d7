#include "base/replace_file.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/file_attributes.hpp"
#include "base/path_walk.hpp"
#include "base/system_error.hpp"
#include "base/temporary_file.hpp"
#include "base/unique_fd.hpp"

namespace base {
namespace {

// The target's name is cut to this many bytes in its temporary's name, leaving room for
// the suffix below the 255-byte limit on a name.
constexpr size_t kTemporaryStemBytes = 200;
// Where /proc cannot reopen a leased file, its open is asked again this often, for at
// most this long: the kernel breaks a lease by itself after its lease-break time.
constexpr long kLeasePollNanoseconds = 10'000'000;
constexpr int kMaxLeasePolls = 60'000;
// Kernel file systems whose files are the kernel's own: they take no new file, so what
// is written there is opened and written in place, and a missing name is the kernel's to
// refuse in its own words.
constexpr unsigned long kKernelFileSystems[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,  CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, DEBUGFS_MAGIC,
    TRACEFS_MAGIC,    SECURITYFS_MAGIC, SELINUX_MAGIC,   SMACK_MAGIC,         BPF_FS_MAGIC,
    PSTOREFS_MAGIC,   BINFMTFS_MAGIC, DEVPTS_SUPER_MAGIC,
};

Status failure(std::string_view words, std::string_view reason) {
    return Status::failure(fmt::format("{}{}", words, reason));
}
Status failure(std::string_view words, int error_number) { return failure(words, system_error_text(error_number)); }

bool holds_no_new_files(int folder) {
    struct statfs fs {};
    if (::fstatfs(folder, &fs) != 0) return false;
    for (const unsigned long type : kKernelFileSystems)
        if (static_cast<unsigned long>(fs.f_type) == type) return true;
    return false;
}

// The pieces, one after another; the failing piece's words and the system's error text.
Status write_pieces(int fd, std::span<const FilePiece> pieces) {
    for (const FilePiece& piece : pieces) {
        if (auto written = write_fd_all(fd, piece.bytes); !written) return failure(piece.failure, written.error());
    }
    return {};
}

std::string_view finish_words(std::span<const FilePiece> pieces, ReplaceWords words) {
    return pieces.empty() ? words.create : pieces.back().failure;
}

// How the new content reaches the name.
enum class Way {
    // Through a descriptor opened and judged for writing, as a shell redirection writes: a
    // regular file is emptied first, and keeps its inode, owner and everything it grants.
    InPlace,
    // A new file linked straight to the name, where none stands there.
    LinkNew,
    // A new file renamed over what stands there.
    RenameOver,
};

struct WritePlan {
    Way way = Way::LinkNew;
    // What stands at the name, open for writing where it may be: written through (in
    // place), or the file whose attributes the new one carries (renamed over).
    UniqueFd file;
    struct stat info {};
    // Whether `file` may be written through: a running program is open for reading only.
    bool writable = true;
    // What the new file carries of the old one (a renamed-over regular file the user names).
    std::optional<FileAttributes> carried;
};

WritePlan planned(Way way, UniqueFd file = UniqueFd(), const struct stat& info = {}) {
    WritePlan plan;
    plan.way = way;
    plan.file = std::move(file);
    plan.info = info;
    return plan;
}

// Opens the name from the folder for writing in place; with `judged_by`, the folder's
// description, what was opened is judged by the shared-folder rule as the walk judged
// what it found there, in case another file was put in its place since.
Expected<WritePlan> open_in_place(int folder, const std::string& name, int flags, const struct stat* judged_by) {
    UniqueFd file(::openat(folder, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags, 0666));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0) return system_failure(errno);
    if (judged_by && !S_ISDIR(info.st_mode) && !shared_folder_allows(*judged_by, info)) return system_failure(EACCES);
    return planned(Way::InPlace, std::move(file), info);
}

// A leased file: the open that found it leased started the lease's break. It is opened as
// a shell opens it, waiting for the break, but never by its name, which might meanwhile
// be a FIFO whose open would wait for a reader: through /proc, from a descriptor of the
// regular file itself; without /proc, by asking again until the lease is gone.
int open_after_lease_break(int folder, const std::string& name, int flags) {
    const UniqueFd path_only(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!path_only.valid() || ::fstat(path_only.get(), &info) != 0) return -1;
    if (S_ISREG(info.st_mode)) {
        const std::string by_descriptor = fmt::format("/proc/self/fd/{}", path_only.get());
        const int fd = ::open(by_descriptor.c_str(), (flags & ~O_NONBLOCK & ~O_NOFOLLOW));
        if (fd >= 0 || errno != ENOENT) return fd;
    }
    const struct timespec pause {0, kLeasePollNanoseconds};
    for (int poll = 0; poll < kMaxLeasePolls; ++poll) {
        ::nanosleep(&pause, nullptr);
        const int fd = ::openat(folder, name.c_str(), flags);
        if (fd >= 0 || errno != EWOULDBLOCK) return fd;
    }
    errno = EWOULDBLOCK;
    return -1;
}

// The regular file that stands at the name, open for writing where it can be: opening it
// asks the kernel whether this user may write it (a file it may not write stays refused,
// as opening it in place would be) and gives what a new file must carry. It is opened
// without waiting for a FIFO's reader, should one have been put there since the walk, but
// waits for a lease's break as a shell does. A running program cannot be opened for
// writing; whether it may be written is then asked without opening it, and it is opened
// for reading its attributes alone.
Expected<WritePlan> open_regular_file(const WalkedPath& walked) {
    const int folder = walked.folder.get();
    const char* name = walked.name.c_str();
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    WritePlan plan = planned(Way::RenameOver, UniqueFd(::openat(folder, name, O_WRONLY | kFlags)));
    if (!plan.file.valid() && errno == EWOULDBLOCK) plan.file.reset(open_after_lease_break(folder, walked.name, O_WRONLY | kFlags));
    if (!plan.file.valid() && errno == ETXTBSY) {
        const UniqueFd path_only(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!path_only.valid()) return system_failure(errno);
        if (::faccessat(path_only.get(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) return system_failure(errno);
        plan.file.reset(::openat(folder, name, O_RDONLY | kFlags));
        if (!plan.file.valid()) return system_failure(ETXTBSY);
        plan.writable = false;
    }
    if (!plan.file.valid() || ::fstat(plan.file.get(), &plan.info) != 0) return system_failure(errno);
    // Another file put there since the walk is judged as the walk judged the first, and
    // written where it is, as the walk would have had it, when it is no regular file.
    if (!shared_folder_allows(walked.folder_info, plan.info)) return system_failure(EACCES);
    if (!S_ISREG(plan.info.st_mode)) plan.way = Way::InPlace;
    return plan;
}

// How the content reaches what the walk found, before anything is created. A file the
// user names is replaced whole where the new file can carry all the old one grants; a
// file whose owner this user is not (and is not root), or whose user attributes it may
// not read, is written in place, as a shell redirection writes it, keeping them all. What
// is no regular file, what a link of /proc leads to, and what lives on a kernel file
// system is written in place too. A private file always gets a new file.
Expected<WritePlan> decide_write(const WalkedPath& walked, ReplaceMode mode) {
    const int folder = walked.folder.valid() ? walked.folder.get() : AT_FDCWD;
    // The kernel opens the rest from the folder the walk reached: it follows a link of
    // /proc (to a pipe, a terminal, the file standard output is), and refuses a path that
    // names no file (from the working folder, for one refused before any name).
    if (walked.end == PathEnd::ProcLink || walked.end == PathEnd::NoFileName)
        return open_in_place(folder, walked.name, O_CREAT, nullptr);
    if (mode == ReplaceMode::OwnerOnly) return planned(walked.end == PathEnd::Missing ? Way::LinkNew : Way::RenameOver);
    if (walked.end == PathEnd::OtherFile) return open_in_place(folder, walked.name, O_NOFOLLOW, &walked.folder_info);
    // What is left: a missing name or a regular file (a walk that follows links ends at no link).
    if (holds_no_new_files(folder)) return open_in_place(folder, walked.name, O_CREAT | O_NOFOLLOW, &walked.folder_info);
    if (walked.end == PathEnd::Missing) return planned(Way::LinkNew);
    auto plan = open_regular_file(walked);
    if (!plan || plan->way == Way::InPlace) return plan;
    auto attributes = read_file_attributes(plan->file.get(), plan->info);
    if (!attributes) return attributes.error_value();
    const uid_t user = ::geteuid();
    if (!attributes->user_attributes_unreadable && (plan->info.st_uid == user || user == 0))
        plan->carried = std::move(*attributes);
    else
        plan->way = Way::InPlace;
    return plan;
}

// Writes the pieces through a descriptor open for writing, from the start, as a shell
// redirection does: a regular file is emptied first (only once it has been judged, so a
// file swapped in since the walk is never touched before that).
Status write_through(UniqueFd file, const struct stat& info, std::span<const FilePiece> pieces, ReplaceWords words) {
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) != 0 && ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0))
        return failure(words.create, errno);
    if (S_ISREG(info.st_mode) && ::ftruncate(file.get(), 0) != 0) return failure(words.create, errno);
    if (auto written = write_pieces(file.get(), pieces); !written) return written;
    if (const int error = file.close(); error != 0) return failure(finish_words(pieces, words), error);
    return {};
}

// How the key store's folder is synced after the new name is in place, so that it survives
// a power loss: through the folder itself, opened first so that a folder that cannot be
// synced changes nothing; where this user may write and search the folder but not read it
// (no folder held), through the file system the new file is on.
struct FolderSync {
    UniqueFd folder;
    UniqueFd file;  // the new file, for syncing its file system
};

Expected<FolderSync> prepare_folder_sync(int folder) {
    FolderSync sync;
    sync.folder.reset(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sync.folder.valid() && errno != EACCES) return system_failure(errno);
    return sync;
}

int run_folder_sync(const FolderSync& sync) {
    if (sync.folder.valid()) return ::fsync(sync.folder.get()) == 0 ? 0 : errno;
    if (sync.file.valid()) return ::syncfs(sync.file.get()) == 0 ? 0 : errno;
    return 0;
}

// Whether an attempt is over, or the next one is to write the same plan another way.
enum class Then {
    Done,
    // An unnamed file could not be given a name: the content is written again under one.
    NamedTemporary,
    // The new file could not carry what the old one grants, or cannot take its place: the
    // old file is written in place.
    InPlace,
};

struct Attempt {
    Status status;
    Then then = Then::Done;
};

Attempt done(Status status) { return {std::move(status), Then::Done}; }

// Without /proc and the privilege to link a descriptor, an unnamed file cannot be named.
bool cannot_link(int error) { return error == ENOENT || error == EPERM || error == EACCES; }
// What a user may not give a new file: another owner, a group it is not in, an id that
// its user namespace does not map.
bool not_carried(int error) { return error == EPERM || error == EINVAL || error == EACCES; }

// Writes a new file and puts it in place: linked to the name, or renamed over the old file.
Attempt write_new_file(const WalkedPath& walked, WritePlan& plan, ReplaceMode mode, TemporaryKind kind,
                       std::span<const FilePiece> pieces, ReplaceWords words) {
    const int folder = walked.folder.get();
    const bool owner_only = mode == ReplaceMode::OwnerOnly;
    std::optional<FolderSync> sync;
    if (owner_only) {
        auto prepared = prepare_folder_sync(folder);
        if (!prepared) return done(failure(words.create, prepared.error()));
        sync = std::move(*prepared);
    }

    const std::string_view stem = std::string_view(walked.name).substr(0, kTemporaryStemBytes);
    // A new side file gets the mode a plain creation gives it; any other starts owner-only
    // and takes its attributes below, before its first byte.
    const mode_t create_mode = owner_only || plan.carried ? 0600 : 0666;
    auto temporary = create_temporary_file(folder, stem, create_mode, kind);
    if (!temporary) {
        // A folder that was removed (a working folder, say) takes no new file; O_TMPFILE
        // answers "Operation not permitted" there, where the cause is that it is gone.
        struct stat now {};
        if (::fstat(folder, &now) == 0 && S_ISDIR(now.st_mode) && now.st_nlink == 0)
            return done(failure(words.create, ENOENT));
        return done(failure(words.create, temporary.error()));
    }
    if (owner_only) {
        if (auto made = make_owner_only(temporary->fd()); !made) return done(failure(words.create, made.error()));
    } else if (plan.carried) {
        if (const int error = carry_file_attributes(*plan.carried, temporary->fd()); error != 0) {
            if (!not_carried(error)) return done(failure(words.create, error));
            return {Status(), Then::InPlace};
        }
    }

    if (auto written = write_pieces(temporary->fd(), pieces); !written) return done(std::move(written));
    const std::string_view finish = finish_words(pieces, words);
    if (::fsync(temporary->fd()) != 0) return done(failure(finish, errno));
    if (sync && !sync->folder.valid()) {
        sync->file.reset(::fcntl(temporary->fd(), F_DUPFD_CLOEXEC, 0));
        if (!sync->file.valid()) return done(failure(finish, errno));
    }

    if (plan.way == Way::LinkNew) {
        // Nothing stands at the name: the new file takes it directly, so a first save is
        // never seen under another name, and nothing put there meanwhile is replaced.
        const int error = temporary->named() ? temporary->rename_to_new(walked.name) : temporary->link_as(walked.name);
        if (error == 0) {
            if (const int closed = temporary->close(); closed != 0) return done(failure(finish, closed));
            if (const int synced = sync ? run_folder_sync(*sync) : 0; synced != 0) return done(failure(words.rename, synced));
            return done({});
        }
        if (!temporary->named() && cannot_link(error)) return {Status(), Then::NamedTemporary};
        if (error != EEXIST) return done(failure(temporary->named() ? words.rename : finish, error));
        // A file put at the name meanwhile is judged by the shared-folder rule, as the walk
        // judges what it finds, before the new file replaces it.
        const UniqueFd entry(::openat(folder, walked.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (!entry.valid() || ::fstat(entry.get(), &info) != 0) return done(failure(words.create, errno));
        if (!shared_folder_allows(walked.folder_info, info)) return done(failure(words.create, EACCES));
    }
    if (!temporary->named()) {
        if (const int error = temporary->give_name(stem); error != 0) {
            if (cannot_link(error)) return {Status(), Then::NamedTemporary};
            return done(failure(finish, error));
        }
    }
    if (const int error = temporary->close(); error != 0) return done(failure(finish, error));
    if (const int error = temporary->rename_over(walked.name); error != 0) {
        // A file mounted over its name (a bind mount) cannot be renamed over: it is
        // written in place, as it always could be.
        if (error == EBUSY && plan.file.valid() && plan.writable) return {Status(), Then::InPlace};
        return done(failure(words.rename, error));
    }
    if (const int synced = sync ? run_folder_sync(*sync) : 0; synced != 0) return done(failure(words.rename, synced));
    return done({});
}

}  // namespace

Status replace_file(std::string_view path, std::span<const FilePiece> pieces, ReplaceWords words, ReplaceMode mode) {
    auto walked = walk_path(path, mode == ReplaceMode::OwnerOnly ? LastName::Keep : LastName::Follow);
    if (!walked) return failure(words.create, walked.error());
    auto plan = decide_write(*walked, mode);
    if (!plan) return failure(words.create, plan.error());
    // Each turn either ends the write or changes its way once: an unnamed temporary to a
    // named one, a new file to the old one written in place.
    TemporaryKind kind = TemporaryKind::Unnamed;
    for (;;) {
        if (plan->way == Way::InPlace) {
            // A running program can be neither replaced by this user nor written in place.
            if (!plan->writable) return failure(words.create, ETXTBSY);
            return write_through(std::move(plan->file), plan->info, pieces, words);
        }
        Attempt attempt = write_new_file(*walked, *plan, mode, kind, pieces, words);
        switch (attempt.then) {
            case Then::Done:
                return std::move(attempt.status);
            case Then::NamedTemporary:
                kind = TemporaryKind::Named;
                break;
            case Then::InPlace:
                plan->way = Way::InPlace;
                break;
        }
    }
}

}  // namespace base
