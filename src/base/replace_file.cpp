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

// Opens the path from the folder and writes it where it is, as a shell redirection does.
Status write_in_place(int folder, const std::string& name, int flags, std::span<const FilePiece> pieces,
                      ReplaceWords words) {
    UniqueFd file(::openat(folder, name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | flags, 0666));
    if (!file.valid()) return failure(words.create, errno);
    if (auto written = write_pieces(file.get(), pieces); !written) return written;
    if (const int error = file.close(); error != 0) return failure(finish_words(pieces, words), error);
    return {};
}

// The file being replaced, open for writing: opening it asks the kernel whether this user
// may write it (a file it may not write stays refused, as opening it in place would be),
// and the descriptor gives what the new file must keep. Nothing is written through it.
struct OldFile {
    UniqueFd fd;
    struct stat info {};
};

Expected<OldFile> open_old_file(const WalkedPath& walked) {
    OldFile old{UniqueFd(
        ::openat(walked.folder.get(), walked.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))};
    if (!old.fd.valid() || ::fstat(old.fd.get(), &old.info) != 0) return system_failure(errno);
    // Another file put there since the walk is judged as the walk judged the first.
    if (!S_ISREG(old.info.st_mode)) return system_failure(EAGAIN);
    if (!shared_folder_allows(walked.folder_info, old.info)) return system_failure(EACCES);
    return old;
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
    if (existing && !owner_only) {
        auto opened = open_old_file(walked);
        if (!opened) return failure(words.create, opened.error());
        old = std::move(*opened);
    }
    // The key store's folder, synced after the rename so that the new name survives a
    // power loss; opened first, so that a folder that cannot be synced changes nothing.
    UniqueFd folder_for_sync;
    if (owner_only) {
        folder_for_sync.reset(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder_for_sync.valid()) return failure(words.create, errno);
    }

    const std::string_view stem = std::string_view(walked.name).substr(0, kTemporaryStemBytes);
    // A new side file gets the mode a plain creation gives it; any other starts owner-only
    // and takes its attributes below, before its first byte.
    const mode_t create_mode = owner_only || old ? 0600 : 0666;
    auto temporary = create_temporary_file(folder, stem, create_mode, plan.temporary);
    if (!temporary) return failure(words.create, temporary.error());
    if (owner_only) {
        if (auto made = make_owner_only(temporary->fd()); !made) return failure(words.create, made.error());
    } else if (old) {
        if (auto copied = copy_file_attributes(old->fd.get(), old->info, temporary->fd()); !copied)
            return failure(words.create, copied.error());
    }

    if (auto written = write_pieces(temporary->fd(), pieces); !written) return written;
    const std::string_view finish = finish_words(pieces, words);
    if (::fsync(temporary->fd()) != 0) return failure(finish, errno);
    if (!temporary->named()) {
        if (const int error = temporary->give_name(stem); error != 0) {
            // Without /proc and the privilege to link a descriptor, an unnamed file cannot
            // be named: the content is written again under a name.
            if (error == ENOENT || error == EPERM || error == EACCES)
                return replace_whole(walked, pieces, words, {plan.mode, TemporaryKind::Named});
            return failure(finish, error);
        }
    }
    if (const int error = temporary->close(); error != 0) return failure(finish, error);
    if (const int error = temporary->rename_over(walked.name); error != 0) {
        // A file mounted over its name (a bind mount) cannot be renamed over: it is
        // written in place, as it always could be.
        if (error == EBUSY && old) {
            temporary->discard();
            return write_in_place(folder, walked.name, O_NOFOLLOW, pieces, words);
        }
        return failure(words.rename, error);
    }
    if (folder_for_sync.valid() && ::fsync(folder_for_sync.get()) != 0) return failure(words.rename, errno);
    return {};
}

}  // namespace

Status replace_file(std::string_view path, std::span<const FilePiece> pieces, ReplaceWords words, ReplaceMode mode) {
    const bool owner_only = mode == ReplaceMode::OwnerOnly;
    auto walked = walk_path(path, owner_only ? LastName::Keep : LastName::Follow);
    if (!walked) return failure(words.create, walked.error());
    const int folder = walked->folder.valid() ? walked->folder.get() : AT_FDCWD;
    switch (walked->end) {
        case PathEnd::Missing:
        case PathEnd::RegularFile:
        case PathEnd::Link:
            return replace_whole(*walked, pieces, words, {mode});
        case PathEnd::OtherFile:
            if (!owner_only) return write_in_place(folder, walked->name, O_CREAT | O_NOFOLLOW, pieces, words);
            if (!shared_folder_allows(walked->folder_info, walked->info)) return failure(words.create, EACCES);
            return replace_whole(*walked, pieces, words, {mode});
        case PathEnd::SystemTree:
        case PathEnd::NoFileName:
            break;
    }
    // The kernel follows what is left of the path (the links of /proc among it), from the
    // folder the walk reached.
    return write_in_place(folder, walked->name, O_CREAT, pieces, words);
}

}  // namespace base
