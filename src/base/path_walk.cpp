#include "base/path_walk.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "base/system_error.hpp"

namespace base {
namespace {

// As the kernel's own bound on the links in one path lookup.
constexpr int kMaxLinks = 40;
// As the kernel's bound on a link's text (PATH_MAX).
constexpr size_t kLinkTextBytes = 4096;
// The id an unmapped owner reads as, where /proc/sys/kernel/overflowuid cannot be read.
constexpr uid_t kDefaultOverflowUid = 65534;
// A user namespace's id map has at most 340 lines of three numbers.
constexpr size_t kMaxIdMapBytes = 32768;

struct Folder {
    UniqueFd fd;
    struct stat info {};
};

Expected<Folder> open_folder(int at, const char* name) {
    Folder folder{UniqueFd(::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC))};
    if (!folder.fd.valid() || ::fstat(folder.fd.get(), &folder.info) != 0) return system_failure(errno);
    return folder;
}

// The text of the link that `fd` (opened with O_PATH | O_NOFOLLOW) holds: the very link
// that was looked at, so a link swapped for a file meanwhile cannot be misread.
Expected<std::string> link_text(int fd) {
    std::string text(kLinkTextBytes + 1, '\0');
    const ssize_t n = ::readlinkat(fd, "", text.data(), text.size());
    if (n < 0) return system_failure(errno);
    if (static_cast<size_t>(n) > kLinkTextBytes) return system_failure(ENAMETOOLONG);
    text.resize(static_cast<size_t>(n));
    return text;
}

// Whether the link that `fd` holds lives on the proc file system, whose links (the
// descriptors of /proc/self/fd, its cwd, root and exe) name what no text can: a pipe, a
// socket, a deleted file, another mount namespace's root.
bool on_proc(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// A small /proc file's text (a few numbers), or nothing where it cannot be read.
std::optional<std::string> small_proc_file(const char* path) {
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    char chunk[512];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0 || text.size() > kMaxIdMapBytes) return text;
        text.append(chunk, static_cast<size_t>(n));
    }
}

// Whether `uid` is the id that this user namespace shows for every owner it does not
// map: the overflow id, where that id is not itself mapped. Where /proc cannot tell, ids
// are taken as mapped, as they are outside any user namespace.
bool stands_for_unmapped_owners(uid_t uid) {
    uid_t overflow = kDefaultOverflowUid;
    if (const auto text = small_proc_file("/proc/sys/kernel/overflowuid")) {
        unsigned long value = 0;
        if (std::sscanf(text->c_str(), "%lu", &value) == 1) overflow = static_cast<uid_t>(value);
    }
    if (uid != overflow) return false;
    const auto map = small_proc_file("/proc/self/uid_map");
    if (!map) return false;
    // Lines of three numbers: the first id inside, the first outside, and how many.
    const char* at = map->c_str();
    unsigned long long inside = 0, outside = 0, count = 0;
    int taken = 0;
    while (std::sscanf(at, " %llu %llu %llu%n", &inside, &outside, &count, &taken) == 3) {
        if (uid >= inside && uid - inside < count) return false;
        at += taken;
    }
    return true;
}

// The rest of a path, a name at a time; a link's text is put in front of what remains.
class Names {
public:
    explicit Names(std::string_view path) : text_(path) {}

    // Skips the slashes before the next name; whether any name is left.
    bool more() {
        while (at_ < text_.size() && text_[at_] == '/') ++at_;
        return at_ < text_.size();
    }
    std::string next() {
        const size_t end = std::min(text_.find('/', at_), text_.size());
        std::string name = text_.substr(at_, end - at_);
        name_end_ = end;
        at_ = end;
        taken_from_link_ = from_link_ > 0;
        if (taken_from_link_) --from_link_;
        return name;
    }
    // Whether the name just taken came from a link's text.
    bool last_from_link() const { return taken_from_link_; }
    // Whether a slash follows the name just taken.
    bool slash_follows() const { return name_end_ < text_.size(); }
    void splice(std::string_view link) {
        const std::string rest = text_.substr(at_);
        text_ = rest.empty() ? std::string(link) : std::string(link) + "/" + rest;
        at_ = 0;
        size_t names = 0;
        for (size_t k = 0; k < link.size(); ++k) {
            if (link[k] != '/' && (k == 0 || link[k - 1] == '/')) ++names;
        }
        from_link_ += names;
    }

private:
    std::string text_;
    size_t at_ = 0;
    size_t name_end_ = 0;   // where the name just taken ends
    size_t from_link_ = 0;  // how many of the coming names came from links' texts
    bool taken_from_link_ = false;
};

enum class Goal { FileFollow, FileKeep, Folders };

class Walker {
public:
    Walker(Goal goal, std::string_view path) : goal_(goal), path_(path), names_(path) {}

    Expected<WalkedPath> run() {
        if (goal_ != Goal::Folders && (path_.empty() || path_.back() == '/'))
            return WalkedPath{PathEnd::NoFileName, UniqueFd(), {}, std::string(path_), {}};
        auto start = open_folder(AT_FDCWD, path_.starts_with('/') ? "/" : ".");
        if (!start) return start.error_value();
        folder_ = std::move(*start);
        while (names_.more()) {
            const std::string name = names_.next();
            // The name a file's walk ends at; a folders' walk goes into every name.
            const bool final_name = goal_ != Goal::Folders && !names_.more();
            if (final_name && (names_.slash_follows() || name == "." || name == ".."))
                return ending(PathEnd::NoFileName, names_.slash_follows() ? name + "/" : name, {});
            UniqueFd entry = look_up(name);
            if (!entry.valid() && errno == ENOENT && goal_ == Goal::Folders) {
                // mkdir does not follow a link to create its target: the link is there.
                if (names_.last_from_link()) return system_failure(EEXIST);
                if (::mkdirat(folder_.fd.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                    return system_failure(errno);
                entry = look_up(name);
            }
            if (!entry.valid()) {
                if (errno == ENOENT && final_name) return ending(PathEnd::Missing, name, {});
                return system_failure(errno);
            }
            struct stat info {};
            if (::fstat(entry.get(), &info) != 0) return system_failure(errno);
            if (S_ISLNK(info.st_mode)) {
                if (!shared_folder_allows(folder_.info, info)) return system_failure(EACCES);
                if (final_name && goal_ == Goal::FileKeep) return ending(PathEnd::Link, name, info);
                if (++links_ > kMaxLinks) return system_failure(ELOOP);
                if (on_proc(entry.get())) {
                    if (final_name) return ending(PathEnd::ProcLink, name, info);
                    // The kernel follows it, to a folder; the walk goes on from there.
                    auto reached = open_folder(folder_.fd.get(), name.c_str());
                    if (!reached) return reached.error_value();
                    folder_ = std::move(*reached);
                    continue;
                }
                auto text = link_text(entry.get());
                if (!text) return text.error_value();
                if (text->starts_with('/')) {
                    auto root = open_folder(AT_FDCWD, "/");
                    if (!root) return root.error_value();
                    folder_ = std::move(*root);
                }
                // An empty text names nothing: as the kernel says.
                if (text->empty()) return system_failure(ENOENT);
                names_.splice(*text);
                continue;
            }
            if (final_name) {
                // A file of any kind that another user planted is neither replaced nor
                // opened: a FIFO or a device would receive the bytes as well as a file.
                if (!S_ISDIR(info.st_mode) && !shared_folder_allows(folder_.info, info)) return system_failure(EACCES);
                return ending(S_ISREG(info.st_mode) ? PathEnd::RegularFile : PathEnd::OtherFile, name, info);
            }
            if (!S_ISDIR(info.st_mode)) return system_failure(ENOTDIR);
            folder_ = Folder{std::move(entry), info};
        }
        // Only the folders' walk ends here: every other ends at its last name.
        return WalkedPath{PathEnd::OtherFile, std::move(folder_.fd), folder_.info, ".", folder_.info};
    }

private:
    UniqueFd look_up(const std::string& name) const {
        return UniqueFd(::openat(folder_.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }

    WalkedPath ending(PathEnd end, std::string name, const struct stat& info) {
        return WalkedPath{end, std::move(folder_.fd), folder_.info, std::move(name), info};
    }

    Goal goal_;
    std::string_view path_;
    Names names_;
    Folder folder_;
    int links_ = 0;
};

}  // namespace

bool shared_folder_allows(const struct stat& folder, const struct stat& entry) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (!shared) return true;
    if (entry.st_uid != ::geteuid() && entry.st_uid != folder.st_uid) return false;
    // Inside a user namespace every owner it does not map reads as one id: a planted
    // link would then match an unmapped folder owner (or an unmapped writer).
    return !stands_for_unmapped_owners(entry.st_uid);
}

Expected<WalkedPath> walk_path(std::string_view path, LastName last) {
    return Walker(last == LastName::Follow ? Goal::FileFollow : Goal::FileKeep, path).run();
}

Status create_parent_folders(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return {};  // the working folder, or the root
    auto folder = create_and_open_parent_folder(path);
    if (!folder) return folder.error_value();
    return {};
}

Expected<UniqueFd> create_and_open_parent_folder(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view parent = slash == std::string_view::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    auto walked = Walker(Goal::Folders, parent).run();
    if (!walked) return walked.error_value();
    return std::move(walked->folder);
}

}  // namespace base
