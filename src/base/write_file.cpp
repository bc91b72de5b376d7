#include "base/write_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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
#include "base/write_plan.hpp"

namespace base {
namespace {

// The target's name is cut to this many bytes in its temporary's name, leaving room for
// the suffix below the 255-byte limit on a name.
constexpr size_t kTemporaryStemBytes = 200;
// Where /proc cannot reopen a leased file, its open is asked again this often, for at
// most this long: the kernel breaks a lease by itself after its lease-break time.
constexpr long kLeasePollNanoseconds = 10'000'000;
constexpr int kMaxLeasePolls = 60'000;

// A failure keeps its errno beside the words of its step.
Status failure(std::string_view words, const Error& cause) { return with_words(words, cause); }
Status failure(std::string_view words, int error_number) { return with_words(words, system_failure(error_number)); }

// The pieces, one after another; the failing piece's words and the system's error text.
Status write_pieces(int fd, std::span<const FilePiece> pieces) {
    for (const FilePiece& piece : pieces) {
        if (auto written = write_fd_all(fd, piece.bytes); !written) return failure(piece.failure, written.error_value());
    }
    return {};
}

std::string_view finish_words(std::span<const FilePiece> pieces, WriteWords words) {
    return pieces.empty() ? words.create : pieces.back().failure;
}

// What stands at the name, opened where the plan needs it: written through (in place), or
// the file whose attributes the new one carries (renamed over).
struct OldFile {
    UniqueFd file;
    struct stat info {};
    // Whether `file` may be written through: a running program is open for reading only.
    bool writable = true;
    // What a new file carries of it (a regular file the user names, when it can).
    std::optional<FileAttributes> carried = std::nullopt;
};

// Opens the name from the folder for writing in place; with `judged_by`, the folder's
// description, what was opened is judged by the shared-folder rule as the walk judged
// what it found there, in case another file was put in its place since.
Expected<OldFile> open_in_place(int folder, const std::string& name, int flags, const WriterIdentity& writer,
                                const struct stat* judged_by) {
    UniqueFd file(::openat(folder, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags, 0666));
    if (!file.valid()) return system_failure(errno);
    auto info = describe_for_judging(file.get(), writer);
    if (!info) return info.error_value();
    if (judged_by && !shared_folder_allows(writer, *judged_by, *info)) return system_failure(EACCES);
    return OldFile{std::move(file), *info};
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

// The file that stands at the name where the walk found a regular file, open for writing
// where it can be: opening it asks the kernel whether this user may write it (a file it
// may not write stays refused, as opening it in place would be) and gives what a new file
// must carry. It is opened without waiting for a FIFO's reader, should one have been put
// there since the walk, but waits for a lease's break as a shell does. A running program
// cannot be opened for writing; whether it may be written is then asked without opening
// it, and it is opened for reading its attributes alone. What was opened is judged as the
// walk judged what it found.
Expected<OldFile> open_regular_file(const WalkedPath& walked, const WriterIdentity& writer) {
    const int folder = walked.folder.get();
    const char* name = walked.name.c_str();
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    OldFile old;
    old.file.reset(::openat(folder, name, O_WRONLY | kFlags));
    if (!old.file.valid() && errno == EWOULDBLOCK) old.file.reset(open_after_lease_break(folder, walked.name, O_WRONLY | kFlags));
    if (!old.file.valid() && errno == ETXTBSY) {
        const UniqueFd path_only(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!path_only.valid()) return system_failure(errno);
        if (::faccessat(path_only.get(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) return system_failure(errno);
        old.file.reset(::openat(folder, name, O_RDONLY | kFlags));
        if (!old.file.valid()) return system_failure(ETXTBSY);
        old.writable = false;
    }
    if (!old.file.valid()) return system_failure(errno);
    auto info = describe_for_judging(old.file.get(), writer);
    if (!info) return info.error_value();
    old.info = *info;
    if (!shared_folder_allows(writer, walked.folder_info, old.info)) return system_failure(EACCES);
    return old;
}

// Whether the file open at `file` is mounted over its name (a bind mount): the root of a
// mount, or, where the kernel does not say so, on another mount than its folder.
bool mounted_over_its_name(int file, int folder) {
    struct statx entry {};
    if (::statx(file, "", AT_EMPTY_PATH, STATX_MNT_ID, &entry) != 0) return false;
    if ((entry.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (entry.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    struct statx holder {};
    if ((entry.stx_mask & STATX_MNT_ID) == 0 || ::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &holder) != 0 ||
        (holder.stx_mask & STATX_MNT_ID) == 0)
        return false;
    return entry.stx_mnt_id != holder.stx_mnt_id;
}

// The facts a plan is made from, gathered once, and the old file as far as they needed it
// opened: a regular file the user names, on an ordinary file system, is opened and its
// attributes read.
struct Gathered {
    WriteFacts facts;
    OldFile old;
};

Expected<Gathered> gather_facts(const WalkedPath& walked, WriteMode mode, const WriterIdentity& writer) {
    Gathered gathered;
    WriteFacts& facts = gathered.facts;
    facts.end = walked.end;
    facts.private_file = mode == WriteMode::OwnerOnly;
    facts.writer_is_root = writer.uid == 0;
    facts.kernel_file_system = walked.folder.valid() && file_system_kind(walked.folder.get()) != FileSystemKind::Ordinary;
    if (facts.end != PathEnd::RegularFile || facts.private_file || facts.kernel_file_system) return gathered;
    auto old = open_regular_file(walked, writer);
    if (!old) return old.error_value();
    gathered.old = std::move(*old);
    const struct stat& info = gathered.old.info;
    if (!S_ISREG(info.st_mode)) {
        facts.end = PathEnd::OtherFile;
        return gathered;
    }
    facts.name_mounted = mounted_over_its_name(gathered.old.file.get(), walked.folder.get());
    auto attributes = read_file_attributes(gathered.old.file.get(), info);
    if (!attributes) return attributes.error_value();
    facts.owner_is_writer = is_writers(writer, info.st_uid);
    facts.attributes_carriable =
        owner_known(writer, info.st_uid) && group_known(writer, info.st_gid) && !attributes->user_attributes_unreadable;
    gathered.old.carried = std::move(*attributes);
    return gathered;
}

// The file to write in place: the old file where it was opened, else the name opened from
// the folder. The kernel follows a link of /proc and refuses a path that names no file
// (from the working folder, for one refused before any name); anything else opened is
// judged as the walk judged what it found.
Expected<OldFile> open_for_writing_in_place(const WalkedPath& walked, OldFile old, const WriterIdentity& writer) {
    if (old.file.valid()) {
        // A running program can be neither replaced by this user nor written in place.
        if (!old.writable) return system_failure(ETXTBSY);
        return old;
    }
    const int folder = walked.folder.valid() ? walked.folder.get() : AT_FDCWD;
    switch (walked.end) {
        case PathEnd::ProcLink:
        case PathEnd::NoFileName:
            return open_in_place(folder, walked.name, O_CREAT, writer, nullptr);
        case PathEnd::OtherFile:
            return open_in_place(folder, walked.name, O_NOFOLLOW, writer, &walked.folder_info);
        default:
            // A kernel file system's file, or a name missing there.
            return open_in_place(folder, walked.name, O_CREAT | O_NOFOLLOW, writer, &walked.folder_info);
    }
}

// Writes the pieces through a descriptor open for writing, from the start, as a shell
// redirection does: a regular file is emptied first (only once it has been judged, so a
// file swapped in since the walk is never touched before that).
Status write_through(UniqueFd file, const struct stat& info, std::span<const FilePiece> pieces, WriteWords words) {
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

// What a try at a new file reports: how it ended, and the status the write ends with
// should nothing else be tried.
struct Attempt {
    NewFileOutcome outcome = NewFileOutcome::Finished;
    Status status;
};

Attempt finished(Status status) { return {NewFileOutcome::Finished, std::move(status)}; }
Attempt ended(NewFileOutcome outcome, Status status) { return {outcome, std::move(status)}; }

// Without /proc and the privilege to link a descriptor, an unnamed file cannot be named.
bool cannot_link(int error) { return error == ENOENT || error == EPERM || error == EACCES; }
// What a user may not give a new file: another owner, a group it is not in, an id that
// its user namespace does not map.
bool not_carried(int error) { return error == EPERM || error == EINVAL || error == EACCES; }
// A folder that takes no new file from this user.
bool folder_refuses(int error) { return error == EACCES || error == EPERM; }

// How opening the file the walk found ended, where it failed: the file was gone, or had
// become a link, which an open that follows none refuses.
NewFileOutcome found_file_outcome(int error) {
    return error == ENOENT || error == ELOOP ? NewFileOutcome::NameChanged : NewFileOutcome::Finished;
}

// Writes a new file and puts it in place: linked to the name, or renamed over the old file.
Attempt write_new_file(const WalkedPath& walked, WriteWay way, const OldFile& old, WriteMode mode, TemporaryKind kind,
                       std::span<const FilePiece> pieces, WriteWords words) {
    const int folder = walked.folder.get();
    const bool owner_only = mode == WriteMode::OwnerOnly;
    std::optional<FolderSync> sync;
    if (owner_only) {
        auto prepared = prepare_folder_sync(folder);
        if (!prepared) return finished(failure(words.create, prepared.error_value()));
        sync = std::move(*prepared);
    }

    const std::string_view stem = std::string_view(walked.name).substr(0, kTemporaryStemBytes);
    // Only a renamed-over file the user names was read for what a new file carries.
    const bool carries = old.carried.has_value();
    // A new side file gets the mode a plain creation gives it; any other starts owner-only
    // and takes its attributes below, before its first byte.
    const mode_t create_mode = owner_only || carries ? 0600 : 0666;
    auto temporary = create_temporary_file(folder, stem, create_mode, kind);
    if (!temporary) {
        // A folder that was removed (a working folder, say) takes no new file; O_TMPFILE
        // answers "Operation not permitted" there, where the cause is that it is gone.
        struct stat now {};
        if (::fstat(folder, &now) == 0 && S_ISDIR(now.st_mode) && now.st_nlink == 0)
            return finished(failure(words.create, ENOENT));
        return ended(folder_refuses(temporary.error_value().system_error) ? NewFileOutcome::FolderRefused
                                                                           : NewFileOutcome::Finished,
                     failure(words.create, temporary.error_value()));
    }
    if (owner_only) {
        if (auto made = make_owner_only(temporary->fd()); !made) return finished(failure(words.create, made.error_value()));
    } else if (carries) {
        if (const int error = carry_file_attributes(*old.carried, temporary->fd()); error != 0)
            return ended(not_carried(error) ? NewFileOutcome::AttributesRefused : NewFileOutcome::Finished,
                         failure(words.create, error));
    }

    if (auto written = write_pieces(temporary->fd(), pieces); !written) return finished(std::move(written));
    const std::string_view finish = finish_words(pieces, words);
    if (::fsync(temporary->fd()) != 0) return finished(failure(finish, errno));
    if (sync && !sync->folder.valid()) {
        sync->file.reset(::fcntl(temporary->fd(), F_DUPFD_CLOEXEC, 0));
        if (!sync->file.valid()) return finished(failure(finish, errno));
    }

    if (way == WriteWay::LinkNew) {
        // Nothing stands at the name: the new file takes it directly, so a first save is
        // never seen under another name, and nothing put there meanwhile is replaced.
        const int error = temporary->named() ? temporary->rename_to_new(walked.name) : temporary->link_as(walked.name);
        if (error == EEXIST) return ended(NewFileOutcome::NameTaken, failure(words.create, error));
        if (error != 0 && !temporary->named() && cannot_link(error))
            return ended(NewFileOutcome::CannotLink, failure(finish, error));
        if (error != 0) return finished(failure(temporary->named() ? words.rename : finish, error));
        if (const int closed = temporary->close(); closed != 0) return finished(failure(finish, closed));
    } else {
        if (!temporary->named()) {
            if (const int error = temporary->give_name(stem); error != 0)
                return ended(cannot_link(error) ? NewFileOutcome::CannotLink : NewFileOutcome::Finished,
                             failure(finish, error));
        }
        if (const int error = temporary->close(); error != 0) return finished(failure(finish, error));
        // A file mounted over its name (a bind mount) cannot be renamed over.
        if (const int error = temporary->rename_over(walked.name); error != 0)
            return ended(error == EBUSY ? NewFileOutcome::NameMounted : NewFileOutcome::Finished,
                         failure(words.rename, error));
    }
    if (const int synced = sync ? run_folder_sync(*sync) : 0; synced != 0) return finished(failure(words.rename, synced));
    return finished({});
}

}  // namespace

Status write_file(std::string_view path, std::span<const FilePiece> pieces, WriteWords words, WriteMode mode) {
    return write_file_in(AT_FDCWD, path, pieces, words, mode);
}

// Walks from the folder and writes: the way is planned from what the walk found, and each
// try at a new file that ends otherwise than written says what comes next.
Status write_file_in(int folder, std::string_view name, std::span<const FilePiece> pieces, WriteWords words,
                       WriteMode mode) {
    const WriterIdentity writer = read_writer_identity();
    const LastName last = mode == WriteMode::OwnerOnly ? LastName::Keep : LastName::Follow;
    TemporaryKind kind = TemporaryKind::Unnamed;
    for (int walks = 1;; ++walks) {
        auto walked = walk_path_from(folder, name, last, writer);
        if (!walked) return failure(words.create, walked.error_value());
        auto gathered = gather_facts(*walked, mode, writer);
        if (!gathered) {
            const LoopFacts loop{mode == WriteMode::OwnerOnly, false, walks};
            const NewFileOutcome outcome = found_file_outcome(gathered.error_value().system_error);
            if (next_step(outcome, loop) == NextStep::WalkAgain) continue;
            return failure(words.create, gathered.error_value());
        }
        WriteWay way = plan_write(gathered->facts);
        const LoopFacts loop{gathered->facts.private_file, gathered->old.file.valid(), walks};
        for (bool walk_again = false; !walk_again;) {
            if (way == WriteWay::InPlace) {
                const bool opens_found_file = !gathered->old.file.valid() && walked->end == PathEnd::OtherFile;
                auto file = open_for_writing_in_place(*walked, std::move(gathered->old), writer);
                if (!file && opens_found_file &&
                    next_step(found_file_outcome(file.error_value().system_error), loop) == NextStep::WalkAgain) {
                    walk_again = true;
                    continue;
                }
                if (!file) return failure(words.create, file.error_value());
                return write_through(std::move(file->file), file->info, pieces, words);
            }
            Attempt attempt = write_new_file(*walked, way, gathered->old, mode, kind, pieces, words);
            switch (next_step(attempt.outcome, loop)) {
                case NextStep::Finish:
                    return std::move(attempt.status);
                case NextStep::NamedTemporary:
                    kind = TemporaryKind::Named;
                    break;
                case NextStep::InPlace:
                    way = WriteWay::InPlace;
                    break;
                case NextStep::WalkAgain:
                    walk_again = true;
                    break;
            }
        }
    }
}

}  // namespace base
