#include "base/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/system_error.hpp"
#include "base/unique_fd.hpp"

namespace base {
namespace {

// As the kernel's own bound on the links in one path lookup.
constexpr int kMaxLinkHops = 40;
// A temporary's name is tried with these many counters before the folder is given up on.
constexpr int kMaxTemporaryTries = 1000;
// The target's name is cut to this many bytes in its temporary's name, leaving room for
// the suffix below the 255-byte limit on a name.
constexpr size_t kTemporaryStemBytes = 200;

Status failure(std::string_view words, std::string_view reason) {
    return Status::failure(fmt::format("{}{}", words, reason));
}
Status failure(std::string_view words, int error_number) { return failure(words, system_error_text(error_number)); }

// Where the bytes go: a file replaced whole (its permission bits kept when it exists),
// or the path as given, opened and written in place.
enum class Placement { Replace, InPlace };
struct Target {
    Placement placement = Placement::Replace;
    std::string path;
    std::optional<mode_t> permissions;
};

// The folder part of a path, with its last slash ("" for a bare name), and the name.
std::string_view folder_of(std::string_view path) { return path.substr(0, path.rfind('/') + 1); }
std::string_view name_of(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// Device files, and /proc's views of descriptors (what /dev/stdout leads to), are written
// where they are: a descriptor's file replaced by another would leave the descriptor
// writing into the old one.
bool under_system_trees(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    const std::string normal = absolute.lexically_normal().string();
    return normal.starts_with("/dev/") || normal.starts_with("/proc/");
}

Expected<std::string> read_link(const std::string& path) {
    std::string text(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return system_failure(errno);
    if (static_cast<size_t>(n) == text.size()) return system_failure(ENAMETOOLONG);
    text.resize(static_cast<size_t>(n));
    return text;
}

// Follows the links at the path to the file they end at.
Expected<Target> find_link_target(const std::string& path) {
    const Target in_place{Placement::InPlace, path, std::nullopt};
    std::string at = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        // A name ending in a slash is no file's: opened in place, it fails as a folder does.
        if (name_of(at).empty() || under_system_trees(at)) return in_place;
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) {
            if (errno == ENOENT) return Target{Placement::Replace, at, std::nullopt};
            return system_failure(errno);
        }
        if (S_ISREG(info.st_mode)) {
            // A file this user may not write stays refused, as opening it would be.
            if (::faccessat(AT_FDCWD, at.c_str(), W_OK, AT_EACCESS) != 0) return system_failure(errno);
            // The set-id bits are not carried over: a write in place clears them too.
            return Target{Placement::Replace, at, info.st_mode & 0777};
        }
        if (!S_ISLNK(info.st_mode)) return in_place;
        auto next = read_link(at);
        if (!next) return next.error_value();
        at = next->starts_with('/') ? *next : std::string(folder_of(at)) + *next;
    }
    return system_failure(ELOOP);
}

// The pieces, one after another; the failing piece's words and the system's error text.
Status write_pieces(int fd, std::span<const FilePiece> pieces) {
    for (const FilePiece& piece : pieces) {
        if (auto written = write_fd_all(fd, piece.bytes); !written) return failure(piece.failure, written.error());
    }
    return {};
}

Status write_in_place(const std::string& path, std::span<const FilePiece> pieces, ReplaceWords words) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) return failure(words.create, errno);
    if (auto written = write_pieces(file.get(), pieces); !written) return written;
    const std::string_view finish = pieces.empty() ? words.create : pieces.back().failure;
    if (const int error = file.close(); error != 0) return failure(finish, error);
    return {};
}

// A temporary file this call created: removed when it goes out of scope unless kept.
class Temporary {
public:
    Temporary(UniqueFd file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
    Temporary(Temporary&& other) noexcept : file_(std::move(other.file_)), path_(std::move(other.path_)) { other.path_.clear(); }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    Temporary& operator=(Temporary&&) = delete;
    ~Temporary() {
        file_.reset();
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    UniqueFd& file() { return file_; }
    const std::string& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    UniqueFd file_;
    std::string path_;
};

// Creates the temporary beside the target under a name no file has yet: never opening
// one that exists, nor one through a link.
Expected<Temporary> create_temporary(const Target& target, ReplaceMode mode) {
    const std::string_view folder = folder_of(target.path);
    const std::string_view stem = name_of(target.path).substr(0, kTemporaryStemBytes);
    // A new side file gets the mode a plain creation gives it; any other starts owner-only
    // and takes its bits below, before its first byte.
    const std::optional<mode_t> bits = mode == ReplaceMode::OwnerOnly ? std::optional<mode_t>(0600) : target.permissions;
    const mode_t create_mode = bits ? 0600 : 0666;
    for (int n = 0; n < kMaxTemporaryTries; ++n) {
        std::string path = fmt::format("{}{}.{}.{}.tmp", folder, stem, ::getpid(), n);
        UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode));
        if (!file.valid()) {
            if (errno == EEXIST) continue;
            return system_failure(errno);
        }
        Temporary temporary(std::move(file), std::move(path));
        if (bits && ::fchmod(temporary.file().get(), *bits) != 0) return system_failure(errno);
        return temporary;
    }
    return system_failure(EEXIST);
}

Status write_and_rename(const Target& target, std::span<const FilePiece> pieces, ReplaceWords words, ReplaceMode mode) {
    auto temporary = create_temporary(target, mode);
    if (!temporary) return failure(words.create, temporary.error());
    if (auto written = write_pieces(temporary->file().get(), pieces); !written) return written;
    const std::string_view finish = pieces.empty() ? words.create : pieces.back().failure;
    if (::fsync(temporary->file().get()) != 0) return failure(finish, errno);
    if (const int error = temporary->file().close(); error != 0) return failure(finish, error);
    if (::rename(temporary->path().c_str(), target.path.c_str()) != 0) return failure(words.rename, errno);
    temporary->keep();
    return {};
}

}  // namespace

Status replace_file(std::string_view path, std::span<const FilePiece> pieces, ReplaceWords words, ReplaceMode mode) {
    const std::string name(path);
    auto target = mode == ReplaceMode::OwnerOnly ? Expected<Target>(Target{Placement::Replace, name, std::nullopt})
                                                 : find_link_target(name);
    if (!target) return failure(words.create, target.error());
    if (target->placement == Placement::InPlace) return write_in_place(name, pieces, words);
    return write_and_rename(*target, pieces, words, mode);
}

}  // namespace base
