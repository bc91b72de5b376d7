#include "base/path_walk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/system_error.hpp"

namespace base {
namespace {

// As the kernel's own bound on the links in one path lookup.
constexpr int kMaxLinks = 40;
// As the kernel's bound on a link's text (PATH_MAX).
constexpr size_t kLinkTextBytes = 4096;

struct Folder {
    UniqueFd fd;
    struct stat info {};
};

Expected<Folder> open_folder(int at, const char* name, const WriterIdentity& writer) {
    Folder folder{UniqueFd(::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC))};
    if (!folder.fd.valid()) return system_failure(errno);
    auto info = describe_for_judging(folder.fd.get(), writer);
    if (!info) return info.error_value();
    folder.info = *info;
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

// A folders' walk goes into every name: made where missing, or only where they exist.
enum class Goal { FileFollow, FileKeep, Folders, ExistingFolders };

class Walker {
public:
    Walker(Goal goal, std::string_view path, const WriterIdentity& writer, int start_folder = AT_FDCWD,
           const MadeFile* made = nullptr)
        : goal_(goal), path_(path), names_(path), writer_(writer), start_folder_(start_folder), made_(made) {}

    Expected<WalkedPath> run() {
        const bool names_no_file = !walks_folders() && (path_.empty() || path_.back() == '/');
        // Refused before any name: the kernel is handed the whole path from the working
        // folder, or from the folder the walk was to start from.
        if (names_no_file && start_folder_ == AT_FDCWD)
            return WalkedPath{PathEnd::NoFileName, UniqueFd(), {}, std::string(path_), {}};
        auto start = open_folder(start_folder_, path_.starts_with('/') ? "/" : ".", writer_);
        if (!start) return start.error_value();
        if (names_no_file)
            return WalkedPath{PathEnd::NoFileName, std::move(start->fd), start->info, std::string(path_), {}};
        folder_ = std::move(*start);
        while (names_.more()) {
            const std::string name = names_.next();
            // The name a file's walk ends at; a folders' walk goes into every name.
            const bool final_name = !walks_folders() && !names_.more();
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
            const auto described = describe_for_judging(entry.get(), writer_);
            if (!described) return described.error_value();
            const struct stat& info = *described;
            if (S_ISLNK(info.st_mode)) {
                if (!shared_folder_allows(writer_, folder_.info, info)) return system_failure(EACCES);
                if (final_name && goal_ == Goal::FileKeep) return ending(PathEnd::Link, name, info);
                if (++links_ > kMaxLinks) return system_failure(ELOOP);
                if (file_system_kind(entry.get()) == FileSystemKind::Proc) {
                    if (final_name) return ending(PathEnd::ProcLink, name, info);
                    // The kernel follows it, to a folder; the walk goes on from there.
                    auto reached = open_folder(folder_.fd.get(), name.c_str(), writer_);
                    if (!reached) return reached.error_value();
                    folder_ = std::move(*reached);
                    continue;
                }
                auto text = link_text(entry.get());
                if (!text) return text.error_value();
                if (text->starts_with('/')) {
                    auto root = open_folder(AT_FDCWD, "/", writer_);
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
                if (!is_made(info) && !shared_folder_allows(writer_, folder_.info, info)) return system_failure(EACCES);
                return ending(S_ISREG(info.st_mode) ? PathEnd::RegularFile : PathEnd::OtherFile, name, info);
            }
            if (!S_ISDIR(info.st_mode)) return system_failure(ENOTDIR);
            folder_ = Folder{std::move(entry), info};
        }
        // Only the folders' walk ends here: every other ends at its last name.
        return WalkedPath{PathEnd::OtherFile, std::move(folder_.fd), folder_.info, ".", folder_.info};
    }

private:
    bool walks_folders() const { return goal_ == Goal::Folders || goal_ == Goal::ExistingFolders; }

    bool is_made(const struct stat& info) const { return made_ != nullptr && made_->is(info); }

    UniqueFd look_up(const std::string& name) const {
        return UniqueFd(::openat(folder_.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }

    WalkedPath ending(PathEnd end, std::string name, const struct stat& info) {
        return WalkedPath{end, std::move(folder_.fd), folder_.info, std::move(name), info};
    }

    Goal goal_;
    std::string_view path_;
    Names names_;
    const WriterIdentity& writer_;
    int start_folder_;
    const MadeFile* made_;
    Folder folder_;
    int links_ = 0;
};

// Whether the path names a folder rather than a file in one: it ends in a slash, `.` or
// `..`. The folders on such a path are never made, as a shell redirection makes none.
bool names_a_folder(std::string_view path) {
    const std::string_view last = path.substr(path.rfind('/') + 1);
    return last.empty() || last == "." || last == "..";
}

}  // namespace

Expected<WalkedPath> walk_path(std::string_view path, LastName last, const WriterIdentity& writer) {
    return walk_path_from(AT_FDCWD, path, last, writer);
}

Expected<WalkedPath> walk_path_from(int folder, std::string_view path, LastName last, const WriterIdentity& writer,
                                    const MadeFile* made) {
    return Walker(last == LastName::Follow ? Goal::FileFollow : Goal::FileKeep, path, writer, folder, made).run();
}

Status create_parent_folders(std::string_view path) {
    const size_t slash = path.rfind('/');
    // The working folder, the root, or a folder the path names itself: none to make.
    if (slash == std::string_view::npos || slash == 0 || names_a_folder(path)) return {};
    auto folder = create_and_open_parent_folder(path, read_writer_identity());
    if (!folder) return folder.error_value();
    return {};
}

Expected<UniqueFd> create_and_open_parent_folder(std::string_view path, const WriterIdentity& writer) {
    const size_t slash = path.rfind('/');
    const std::string_view parent = slash == std::string_view::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // A path that names a folder: what it names is opened, never made.
    auto walked = Walker(names_a_folder(path) ? Goal::ExistingFolders : Goal::Folders, parent, writer).run();
    if (!walked) return walked.error_value();
    return std::move(walked->folder);
}

}  // namespace base
