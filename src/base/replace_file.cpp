#include "base/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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

Status failure(std::string_view words, std::string_view reason) {
    return Status::failure(fmt::format("{}{}", words, reason));
}
Status failure(std::string_view words, int error_number) { return failure(words, system_error_text(error_number)); }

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

// Writes the pieces through a descriptor open for writing, from the start, as a shell
// redirection does: a regular file is emptied first (only once it has been judged, so a
// file swapped in since the walk is never touched before that).
Status write_through(UniqueFd file, const struct stat& info, std::span<const FilePiece> pieces, ReplaceWords words) {
    if (S_ISREG(info.st_mode) && ::ftruncate(file.get(), 0) != 0) return failure(words.create, errno);
    if (auto written = write_pieces(file.get(), pieces); !written) return written;
    if (const int error = file.close(); error != 0) return failure(finish_words(pieces, words), error);
    return {};
}

// Opens the name from the folder and writes it where it is. With `judged_by`, the folder's
// description, the file opened is judged by the shared-folder rule as the walk judged what
// it found there, in case another was put in its place since.
Status write_in_place(int folder, const std::string& name, int flags, const struct stat* judged_by,
                      std::span<const FilePiece> pieces, ReplaceWords words) {
    UniqueFd file(::openat(folder, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags, 0666));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0) return failure(words.create, errno);
    if (judged_by && !S_ISDIR(info.st_mode) && !shared_folder_allows(*judged_by, info))
        return failure(words.create, EACCES);
    return write_through(std::move(file), info, pieces, words);
}

// The file being replaced, open for writing where it can be: opening it asks the kernel
// whether this user may write it (a file it may not write stays refused, as opening it in
// place would be), and the descriptor gives what the new file must keep. A running
// program cannot be opened for writing; whether it may be written is then asked without
// opening it, and it is opened for reading its attributes alone. Nothing is written through
// the descriptor unless the file is written in place.
struct OldFile {
    UniqueFd fd;
    struct stat info {};
    bool writable = true;
};

Expected<OldFile> open_old_file(const WalkedPath& walked) {
    const int folder = walked.folder.get();
    const char* name = walked.name.c_str();
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    OldFile old{UniqueFd(::openat(folder, name, O_WRONLY | kFlags))};
    if (!old.fd.valid() && errno == ETXTBSY) {
        const UniqueFd path_only(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!path_only.valid()) return system_failure(errno);
        if (::faccessat(path_only.get(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) return system_failure(errno);
        old.fd.reset(::openat(folder, name, O_RDONLY | kFlags));
        if (!old.fd.valid()) return system_failure(ETXTBSY);
        old.writable = false;
    }
    if (!old.fd.valid() || ::fstat(old.fd.get(), &old.info) != 0) return system_failure(errno);
    // Another file put there since the walk is judged as the walk judged the first.
    if (!S_ISREG(old.info.st_mode)) return system_failure(EAGAIN);
    if (!shared_folder_allows(walked.folder_info, old.info)) return system_failure(EACCES);
    return old;
}

// Whether what stands at the name now (put there since the walk found none) may be
// replaced under the shared-folder rule.
int judge_appeared(const WalkedPath& walked) {
    const UniqueFd entry(::openat(walked.folder.get(), walked.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!entry.valid() || ::fstat(entry.get(), &info) != 0) return errno;
    return shared_folder_allows(walked.folder_info, info) ? 0 : EACCES;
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

struct Plan {
    ReplaceMode mode;
    TemporaryKind temporary = TemporaryKind::Unnamed;
};

Status replace_whole(const WalkedPath& walked, std::span<const FilePiece> pieces, ReplaceWords words, Plan plan) {
    const int folder = walked.folder.get();
    const bool owner_only = plan.mode == ReplaceMode::OwnerOnly;
    const bool existing = walked.end == PathEnd::RegularFile;
    std::optional<OldFile> old;
    std::optional<FileAttributes> attributes;
    if (existing && !owner_only) {
        auto opened = open_old_file(walked);
        if (!opened) return failure(words.create, opened.error());
        old = std::move(*opened);
        auto read = read_file_attributes(old->fd.get(), old->info);
        if (!read) return failure(words.create, read.error());
        attributes = std::move(*read);
        // Attributes this user may not read cannot be carried to a new file: the file is
        // written in place, which keeps them all, as a shell redirection does.
        if (attributes->user_attributes_unreadable && old->writable) {
            const int flags = ::fcntl(old->fd.get(), F_GETFL);
            if (flags < 0 || ::fcntl(old->fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
                return failure(words.create, errno);
            return write_through(std::move(old->fd), old->info, pieces, words);
        }
    }
    std::optional<FolderSync> sync;
    if (owner_only) {
        auto prepared = prepare_folder_sync(folder);
        if (!prepared) return failure(words.create, prepared.error());
        sync = std::move(*prepared);
    }

    const std::string_view stem = std::string_view(walked.name).substr(0, kTemporaryStemBytes);
    // A new side file gets the mode a plain creation gives it; any other starts owner-only
    // and takes its attributes below, before its first byte.
    const mode_t create_mode = owner_only || old ? 0600 : 0666;
    auto temporary = create_temporary_file(folder, stem, create_mode, plan.temporary);
    if (!temporary) {
        // A folder that was removed (a working folder, say) takes no new file; O_TMPFILE
        // answers "Operation not permitted" there, where the cause is that it is gone.
        struct stat now {};
        if (::fstat(folder, &now) == 0 && S_ISDIR(now.st_mode) && now.st_nlink == 0)
            return failure(words.create, ENOENT);
        return failure(words.create, temporary.error());
    }
    if (owner_only) {
        if (auto made = make_owner_only(temporary->fd()); !made) return failure(words.create, made.error());
    } else if (attributes) {
        if (auto applied = apply_file_attributes(*attributes, temporary->fd()); !applied)
            return failure(words.create, applied.error());
    }

    if (auto written = write_pieces(temporary->fd(), pieces); !written) return written;
    const std::string_view finish = finish_words(pieces, words);
    if (::fsync(temporary->fd()) != 0) return failure(finish, errno);
    if (sync && !sync->folder.valid()) {
        sync->file.reset(::fcntl(temporary->fd(), F_DUPFD_CLOEXEC, 0));
        if (!sync->file.valid()) return failure(finish, errno);
    }

    // Without /proc and the privilege to link a descriptor, an unnamed file cannot be
    // named: the content is written again under a name.
    const auto cannot_link = [](int error) { return error == ENOENT || error == EPERM || error == EACCES; };
    if (walked.end == PathEnd::Missing) {
        // Nothing stands at the name: the new file takes it directly, so a first save is
        // never seen under another name, and nothing put there meanwhile is replaced.
        const int error = temporary->named() ? temporary->rename_to_new(walked.name) : temporary->link_as(walked.name);
        if (error == 0) {
            if (const int closed = temporary->close(); closed != 0) return failure(finish, closed);
            if (const int synced = sync ? run_folder_sync(*sync) : 0; synced != 0) return failure(words.rename, synced);
            return {};
        }
        if (!temporary->named() && cannot_link(error))
            return replace_whole(walked, pieces, words, {plan.mode, TemporaryKind::Named});
        if (error != EEXIST) return failure(temporary->named() ? words.rename : finish, error);
        if (const int judged = judge_appeared(walked); judged != 0) return failure(words.create, judged);
    }
    if (!temporary->named()) {
        if (const int error = temporary->give_name(stem); error != 0) {
            if (cannot_link(error)) return replace_whole(walked, pieces, words, {plan.mode, TemporaryKind::Named});
            return failure(finish, error);
        }
    }
    if (const int error = temporary->close(); error != 0) return failure(finish, error);
    if (const int error = temporary->rename_over(walked.name); error != 0) {
        // A file mounted over its name (a bind mount) cannot be renamed over: it is
        // written in place, as it always could be.
        if (error == EBUSY && old && old->writable) {
            temporary->discard();
            return write_through(std::move(old->fd), old->info, pieces, words);
        }
        return failure(words.rename, error);
    }
    if (const int synced = sync ? run_folder_sync(*sync) : 0; synced != 0) return failure(words.rename, synced);
    return {};
}

}  // namespace

Status replace_file(std::string_view path, std::span<const FilePiece> pieces, ReplaceWords words, ReplaceMode mode) {
    const bool owner_only = mode == ReplaceMode::OwnerOnly;
    auto walked = walk_path(path, owner_only ? LastName::Keep : LastName::Follow);
    if (!walked) return failure(words.create, walked.error());
    switch (walked->end) {
        case PathEnd::Missing:
        case PathEnd::RegularFile:
        case PathEnd::Link:
            return replace_whole(*walked, pieces, words, {mode});
        case PathEnd::OtherFile:
            if (owner_only) return replace_whole(*walked, pieces, words, {mode});
            return write_in_place(walked->folder.get(), walked->name, O_NOFOLLOW, &walked->folder_info, pieces, words);
        case PathEnd::ProcLink:
        case PathEnd::NoFileName:
            break;
    }
    // The kernel opens the rest from the folder the walk reached: it follows a link of /proc
    // (to a pipe, a terminal, the file standard output is), and refuses a path that names
    // no file (from the working folder, for one refused before any name).
    const int folder = walked->folder.valid() ? walked->folder.get() : AT_FDCWD;
    return write_in_place(folder, walked->name, O_CREAT, nullptr, pieces, words);
}

}  // namespace base
