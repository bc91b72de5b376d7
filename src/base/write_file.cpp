#include "base/write_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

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
        if (auto written = write_fd_all(fd, piece.bytes); !written)
            return failure(piece.failure, written.error_value());
    }
    return {};
}

std::string_view finish_words(std::span<const FilePiece> pieces, WriteWords words) {
    return pieces.empty() ? words.create : pieces.back().failure;
}

// The words of a failure at the name itself: the step's, then the name, where one is shown.
std::string words_at_name(std::string_view step_words, WriteWords words) {
    if (words.shown_path.empty()) return std::string(step_words);
    return fmt::format("{}`{}`: ", step_words, words.shown_path);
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
// description, what was opened is judged as the walk judged what it found there.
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
    const timespec pause{0, kLeasePollNanoseconds};
    for (int poll = 0; poll < kMaxLeasePolls; ++poll) {
        ::nanosleep(&pause, nullptr);
        const int fd = ::openat(folder, name.c_str(), flags);
        if (fd >= 0 || errno != EWOULDBLOCK) return fd;
    }
    errno = EWOULDBLOCK;
    return -1;
}

// The regular file the walk found, opened for writing: the kernel says whether this user
// may write it, and it gives what a new file must carry. No FIFO put there since is waited
// on; a lease's break is. A running program is asked whether it may be written, then
// opened for reading alone. What was opened is judged as the walk judged what it found.
Expected<OldFile> open_regular_file(const WalkedPath& walked, const WriterIdentity& writer) {
    const int folder = walked.folder.get();
    const char* name = walked.name.c_str();
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    OldFile old;
    old.file.reset(::openat(folder, name, O_WRONLY | kFlags));
    if (!old.file.valid() && errno == EWOULDBLOCK)
        old.file.reset(open_after_lease_break(folder, walked.name, O_WRONLY | kFlags));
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

// The facts a plan is made from, gathered once: a regular file the user names, on an
// ordinary file system, is opened and its attributes read.
struct Gathered {
    WriteFacts facts;
    OldFile old;
};

Expected<Gathered> gather_facts(const WalkedPath& walked, bool private_file, const WriterIdentity& writer) {
    Gathered gathered;
    WriteFacts& facts = gathered.facts;
    facts.end = walked.end;
    facts.private_file = private_file;
    facts.writer_is_root = writer.uid == 0;
    facts.kernel_file_system = walked.folder.valid() &&
                               file_system_kind(walked.folder.get()) != FileSystemKind::Ordinary;
    if (facts.end != PathEnd::RegularFile || facts.private_file || facts.kernel_file_system) return gathered;
    auto old = open_regular_file(walked, writer);
    if (!old) return old.error_value();
    gathered.old = std::move(*old);
    facts.old_file_open = true;
    facts.old_file_running = !gathered.old.writable;
    const struct stat& info = gathered.old.info;
    if (!S_ISREG(info.st_mode)) {
        facts.end = PathEnd::OtherFile;
        return gathered;
    }
    facts.name_mounted = mounted_over_its_name(gathered.old.file.get(), walked.folder.get());
    auto attributes = read_file_attributes(gathered.old.file.get(), info);
    if (!attributes) return attributes.error_value();
    facts.owner_is_writer = is_writers(writer, info.st_uid);
    facts.attributes_carriable = owner_known(writer, info.st_uid) && group_known(writer, info.st_gid) &&
                                 !attributes->user_attributes_unreadable;
    gathered.old.carried = std::move(*attributes);
    return gathered;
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
};

Expected<FolderSync> prepare_folder_sync(int folder) {
    FolderSync sync;
    sync.folder.reset(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sync.folder.valid() && errno != EACCES) return system_failure(errno);
    return sync;
}

int run_folder_sync(const FolderSync& sync, const MadeFile* new_file) {
    if (sync.folder.valid()) return ::fsync(sync.folder.get()) == 0 ? 0 : errno;
    if (new_file != nullptr && new_file->exists()) return ::syncfs(new_file->file.get()) == 0 ? 0 : errno;
    return 0;
}

// The new file has the name: it is the maker's made file now, and the one it made there
// before goes (emptied where it keeps a name elsewhere, moved or linked away meanwhile).
void take_the_name(MadeFile& made, MadeFile new_file, const WalkedPath& walked) {
    const MadeFile replaced = std::exchange(made, std::move(new_file));
    remove_made_file(walked.folder.get(), walked.name.c_str(), replaced);
}

// How a try at writing ended, and the status the write ends with should nothing else be
// tried.
struct Attempt {
    NewFileOutcome outcome = NewFileOutcome::Finished;
    Status status;
};

Attempt finished(Status status) { return {NewFileOutcome::Finished, std::move(status)}; }
Attempt failed(FailedStep step, std::string_view words, const Error& cause) {
    return {classify_failure(step, cause.system_error), failure(words, cause)};
}
Attempt failed(FailedStep step, std::string_view words, int error) {
    return failed(step, words, system_failure(error));
}

// Opens the file to write in place as the plan says, and writes it.
Attempt write_in_place(const WalkedPath& walked, const WritePlan& plan, OldFile old, const WriterIdentity& writer,
                       std::span<const FilePiece> pieces, WriteWords words) {
    // A name refused before any was walked is opened from the working folder.
    const int folder = walked.folder.valid() ? walked.folder.get() : AT_FDCWD;
    Expected<OldFile> file = std::move(old);
    FailedStep step = FailedStep::OpenInPlace;
    switch (plan.in_place) {
        case InPlaceOpen::OldFile:
            break;
        case InPlaceOpen::Busy:
            return finished(failure(words.create, ETXTBSY));
        case InPlaceOpen::Unjudged:
            file = open_in_place(folder, walked.name, O_CREAT, writer, nullptr);
            break;
        case InPlaceOpen::ExistingJudged:
            step = FailedStep::OpenFoundOtherFile;
            file = open_in_place(folder, walked.name, O_NOFOLLOW, writer, &walked.folder_info);
            break;
        case InPlaceOpen::CreateJudged:
            file = open_in_place(folder, walked.name, O_CREAT | O_NOFOLLOW, writer, &walked.folder_info);
            break;
    }
    if (!file) return failed(step, words.create, file.error_value());
    return finished(write_through(std::move(file->file), file->info, pieces, words));
}

// Writes a new file and puts it in place: linked to the name, or renamed over the old file.
// With `made` (a private file's maker), the file that takes the name becomes `made` from the
// moment it has it: it is held before, so that no later failure can lose it.
Attempt write_new_file(const WalkedPath& walked, const WritePlan& plan, const OldFile& old, TemporaryKind kind,
                       std::span<const FilePiece> pieces, WriteWords words, MadeFile* made) {
    const int folder = walked.folder.get();
    std::optional<FolderSync> sync;
    if (plan.sync_folder) {
        auto prepared = prepare_folder_sync(folder);
        if (!prepared) return finished(failure(words.create, prepared.error_value()));
        sync = std::move(*prepared);
    }

    const std::string_view stem = std::string_view(walked.name).substr(0, kTemporaryStemBytes);
    // Any but a plain new file starts owner-only and takes its attributes before its first byte.
    const mode_t create_mode = plan.temporary == TemporaryStart::Plain ? 0666 : 0600;
    auto temporary = create_temporary_file(folder, stem, create_mode, kind);
    if (!temporary) {
        // A folder that was removed (a working folder, say) takes no new file; O_TMPFILE
        // answers "Operation not permitted" there, where the cause is that it is gone.
        struct stat now {};
        if (::fstat(folder, &now) == 0 && S_ISDIR(now.st_mode) && now.st_nlink == 0)
            return finished(failure(words.create, ENOENT));
        const auto step = kind == TemporaryKind::Unnamed ? FailedStep::CreateUnnamed : FailedStep::CreateNamed;
        return failed(step, words.create, temporary.error_value());
    }
    if (plan.temporary == TemporaryStart::OwnerOnly) {
        if (auto made = make_owner_only(temporary->fd()); !made)
            return finished(failure(words.create, made.error_value()));
    } else if (plan.temporary == TemporaryStart::CarryingOldFile) {
        if (const int error = carry_file_attributes(*old.carried, temporary->fd()); error != 0)
            return failed(FailedStep::CarryAttributes, words.create, error);
    }

    if (auto written = write_pieces(temporary->fd(), pieces); !written) return finished(std::move(written));
    const std::string_view finish = finish_words(pieces, words);
    if (::fsync(temporary->fd()) != 0) return finished(failure(finish, errno));
    MadeFile new_file;
    if (made != nullptr) {
        auto held = hold_made_file(temporary->fd());
        if (!held) return finished(failure(finish, held.error_value()));
        new_file = std::move(*held);
    }

    if (plan.way == WriteWay::LinkNew) {
        // The new file takes the name directly: a first save is never seen under another
        // name, and nothing put there meanwhile is replaced.
        if (temporary->named()) {
            if (const int error = temporary->rename_to_new(walked.name); error != 0)
                return failed(FailedStep::RenameToNew,
                              words_at_name(error == EEXIST ? words.create : words.rename, words), error);
        } else if (const int error = temporary->link_as(walked.name); error != 0) {
            return failed(FailedStep::LinkNew, words_at_name(error == EEXIST ? words.create : finish, words), error);
        }
        if (made != nullptr) take_the_name(*made, std::move(new_file), walked);
        if (const int closed = temporary->close(); closed != 0) return finished(failure(finish, closed));
    } else {
        if (!temporary->named()) {
            if (const int error = temporary->give_name(stem); error != 0)
                return failed(FailedStep::GiveName, finish, error);
        }
        if (const int error = temporary->close(); error != 0) return finished(failure(finish, error));
        if (const int error = temporary->rename_over(walked.name); error != 0)
            return failed(FailedStep::RenameOver, words_at_name(words.rename, words), error);
        if (made != nullptr) take_the_name(*made, std::move(new_file), walked);
    }
    if (const int synced = sync ? run_folder_sync(*sync, made) : 0; synced != 0)
        return finished(failure(words.rename, synced));
    return finished({});
}

// Walks from the folder, plans from what the walk found, and follows what next_step says
// after each try that ends otherwise than written. A private file's maker gives `made`;
// without it, the file is one the user names (WriteMode::FollowLinks).
Status write_walked(int folder, std::string_view name, std::span<const FilePiece> pieces, WriteWords words,
                    MadeFile* made) {
    const WriterIdentity writer = read_writer_identity();
    const bool private_file = made != nullptr;
    TemporaryKind kind = TemporaryKind::Unnamed;
    for (int walks = 1;; ++walks) {
        auto walked = walk_path_from(folder, name, private_file ? LastName::Keep : LastName::Follow, writer, made);
        if (!walked) return failure(words_at_name(words.create, words), walked.error_value());
        auto gathered = gather_facts(*walked, private_file, writer);
        if (!gathered) {
            Attempt attempt = failed(FailedStep::OpenFoundRegularFile, words.create, gathered.error_value());
            if (next_step(attempt.outcome, {private_file, false, walks}) == NextStep::WalkAgain) continue;
            return std::move(attempt.status);
        }
        WritePlan plan = plan_write(gathered->facts);
        const LoopFacts loop{private_file, gathered->facts.old_file_open, walks};
        for (NextStep next = NextStep::Finish; next != NextStep::WalkAgain;) {
            Attempt attempt = plan.way == WriteWay::InPlace
                                  ? write_in_place(*walked, plan, std::move(gathered->old), writer, pieces, words)
                                  : write_new_file(*walked, plan, gathered->old, kind, pieces, words, made);
            next = next_step(attempt.outcome, loop);
            if (next == NextStep::Finish) return std::move(attempt.status);
            if (next == NextStep::NamedTemporary) kind = TemporaryKind::Named;
            if (next == NextStep::InPlace) plan.way = WriteWay::InPlace;
        }
    }
}

}  // namespace

Status write_file(std::string_view path, std::span<const FilePiece> pieces, WriteWords words, WriteMode mode) {
    return write_file_in(AT_FDCWD, path, pieces, words, mode);
}

Status write_file_in(int folder, std::string_view name, std::span<const FilePiece> pieces, WriteWords words,
                     WriteMode mode) {
    if (mode == WriteMode::OwnerOnly) {
        MadeFile made;
        return write_private_file_in(folder, name, pieces, words, made);
    }
    return write_walked(folder, name, pieces, words, nullptr);
}

Status write_private_file_in(int folder, std::string_view name, std::span<const FilePiece> pieces, WriteWords words,
                             MadeFile& made) {
    return write_walked(folder, name, pieces, words, &made);
}

}  // namespace base
