// libFuzzer target: the path walk against the kernel's own lookup. Each input builds a
// small tree of folders, files and links in a fresh scratch folder, then a path into it.
// Where the kernel opens a file the walk must end at that file; where the kernel finds
// nothing the walk must name the very file that the kernel's creating open makes; where
// the kernel refuses the walk must refuse in the same words.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/expected.hpp"
#include "base/path_walk.hpp"
#include "base/system_error.hpp"
#include "base/unique_fd.hpp"

namespace {

// The names an entry of the tree takes.
constexpr std::string_view kNames[] = {"a", "b", "c", "d"};
// The steps of paths and link texts: "e" is never made, so a link to it dangles.
constexpr std::string_view kSteps[] = {"a", "b", "c", "d", "e", ".", ".."};
constexpr size_t kMaxEntries = 12;
// The scratch folder is depth 0; entries go at most this deep.
constexpr int kMaxDepth = 3;
// As the kernel's bound on the links of one lookup.
constexpr int kMaxLinks = 40;

// A fresh folder under the system's temporary folder, removed with all it holds however
// the input ends. The path stays empty when none could be made.
struct ScratchFolder {
    std::string path;

    ScratchFolder() {
        std::error_code error;
        const auto temporary = std::filesystem::temp_directory_path(error);
        if (error) return;
        std::string pattern = std::filesystem::absolute(temporary / "zorvik-walk-XXXXXX", error).string();
        if (!error && ::mkdtemp(pattern.data()) != nullptr) path = std::move(pattern);
    }
    ~ScratchFolder() {
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// The input a byte at a time; zeros once it runs out.
struct Bytes {
    std::span<const uint8_t> data;
    size_t at = 0;
};

uint8_t take(Bytes& bytes) { return bytes.at < bytes.data.size() ? bytes.data[bytes.at++] : 0; }

struct Folder {
    base::UniqueFd fd;
    struct stat info {};
    std::string relative;  // "" for the scratch folder itself
    int depth = 0;
};

struct Tree {
    std::string root;
    std::vector<Folder> folders;
    std::vector<std::string> made;  // every entry, relative to the root
    std::string listing;            // what was made, for a report
};

// The path as a report shows it: the scratch folder as $S.
std::string shown(const Tree& tree, std::string_view path) {
    std::string text;
    for (size_t at = 0; at < path.size();) {
        if (path.substr(at).starts_with(tree.root)) {
            text += "$S";
            at += tree.root.size();
        } else {
            text += path[at++];
        }
    }
    return text;
}

// Steps joined by slashes, a doubled one now and then.
std::string steps(Bytes& bytes, size_t count) {
    std::string text;
    for (size_t k = 0; k < count; ++k) {
        const uint8_t b = take(bytes);
        if (k > 0) text += (b & 0x80) != 0 ? "//" : "/";
        text += kSteps[b % std::size(kSteps)];
    }
    return text;
}

// An absolute path from the scratch folder: the root, then the steps.
std::string absolute_path(Bytes& bytes, std::string_view root, size_t count, bool trailing_slash) {
    std::string text(root);
    if (count > 0) text += ((take(bytes) & 0x80) != 0 ? "//" : "/") + steps(bytes, count);
    if (trailing_slash) text += '/';
    return text;
}

std::string link_text(Bytes& bytes, std::string_view root) {
    const uint8_t head = take(bytes);
    const bool trailing_slash = (head & 0x30) == 0x30;
    if ((head & 0x40) != 0) return absolute_path(bytes, root, head % 4, trailing_slash);
    return steps(bytes, 1 + head % 3) + (trailing_slash ? "/" : "");
}

base::Expected<Folder> open_folder(int at, const char* name) {
    Folder folder{base::UniqueFd(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), {}, {}, 0};
    if (!folder.fd.valid() || ::fstat(folder.fd.get(), &folder.info) != 0) return base::system_failure(errno);
    return folder;
}

base::Status make_entry(Tree& tree, Bytes& bytes) {
    const uint8_t b = take(bytes);
    const Folder& parent = tree.folders[(b >> 4) % tree.folders.size()];
    if (parent.depth >= kMaxDepth) return {};
    const int at = parent.fd.get();
    const int depth = parent.depth + 1;
    const std::string name(kNames[b % std::size(kNames)]);
    const std::string relative = parent.relative.empty() ? name : parent.relative + "/" + name;
    for (const std::string& made : tree.made) {
        if (made == relative) return {};
    }
    const int kind = (b >> 2) % 4;
    if (kind == 0) {
        if (::mkdirat(at, name.c_str(), 0700) != 0) return base::system_failure(errno);
        auto folder = open_folder(at, name.c_str());
        if (!folder) return folder.error_value();
        folder->relative = relative;
        folder->depth = depth;
        tree.folders.push_back(std::move(*folder));
        tree.listing += "    d " + relative + "\n";
    } else if (kind == 1) {
        const base::UniqueFd file(::openat(at, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
        if (!file.valid()) return base::system_failure(errno);
        tree.listing += "    f " + relative + "\n";
    } else {
        const std::string text = link_text(bytes, tree.root);
        if (::symlinkat(text.c_str(), at, name.c_str()) != 0) return base::system_failure(errno);
        tree.listing += "    l " + relative + " -> " + shown(tree, text) + "\n";
    }
    tree.made.push_back(relative);
    return {};
}

base::Expected<Tree> make_tree(Bytes& bytes, const std::string& root) {
    Tree tree{root, {}, {}, {}};
    auto top = open_folder(AT_FDCWD, root.c_str());
    if (!top) return top.error_value();
    tree.folders.push_back(std::move(*top));
    const size_t entries = take(bytes) % (kMaxEntries + 1);
    for (size_t k = 0; k < entries; ++k) {
        if (auto made = make_entry(tree, bytes); !made) return made.error_value();
    }
    return tree;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` in `folder`, itself and not what it links to, is `file`.
bool holds(int folder, const std::string& name, const struct stat& file) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && same_file(info, file);
}

// Where a file is, for a report: its place in the tree, else its device and inode.
std::string where(const Tree& tree, const struct stat& file) {
    if (same_file(tree.folders[0].info, file)) return "$S";
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(tree.root, error), end; !error && it != end;
         it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && same_file(info, file)) return shown(tree, it->path().string());
    }
    return "outside the tree (" + std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino) + ")";
}

std::string end_name(base::PathEnd end) {
    switch (end) {
        case base::PathEnd::Missing:
            return "Missing";
        case base::PathEnd::RegularFile:
            return "RegularFile";
        case base::PathEnd::Link:
            return "Link";
        case base::PathEnd::OtherFile:
            return "OtherFile";
        case base::PathEnd::NoFileName:
            return "NoFileName";
        default:
            return "end " + std::to_string(static_cast<int>(end));
    }
}

std::string describe(const Tree& tree, const base::Expected<base::WalkedPath>& walked) {
    if (!walked) return "fails: " + walked.error();
    return end_name(walked->end) + " '" + shown(tree, walked->name) + "' in " + where(tree, walked->folder_info);
}

std::string report(const Tree& tree, const std::string& path, const std::string& kernel,
                   const base::Expected<base::WalkedPath>& walked) {
    return "path walk and kernel differ\n  tree ($S the scratch folder):\n" + tree.listing +
           "  path: " + shown(tree, path) + "\n  kernel: " + kernel + "\n  walk: " + describe(tree, walked) + "\n";
}

// What the kernel's lookup gave, for a report.
std::string kernel_outcome(const Tree& tree, const base::UniqueFd& opened, int error) {
    struct stat file {};
    if (opened.valid() && ::fstat(opened.get(), &file) == 0) return "opens " + where(tree, file);
    return "fails: " + base::system_error_text(error);
}

bool same_opened(const base::UniqueFd& a, const base::UniqueFd& b) {
    struct stat a_info {};
    struct stat b_info {};
    return ::fstat(a.get(), &a_info) == 0 && ::fstat(b.get(), &b_info) == 0 && same_file(a_info, b_info);
}

// Where the kernel's creating open of a path would make its file.
struct Place {
    enum { None, Inside, Outside } kind = None;
    struct stat folder {};
    std::string name;
};

// The place found by the kernel's own lookups: the folder that holds the last name, then
// a dangling link's target in turn. The ".." steps can leave the tree, and the creating
// open is made only inside it.
Place creation_place(const Tree& tree, const std::string& path) {
    base::UniqueFd from;
    std::string text = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        const size_t slash = text.rfind('/');
        const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
        if (name.empty() || name == "." || name == "..") return {};
        const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
        const int at = from.valid() ? from.get() : AT_FDCWD;
        base::UniqueFd folder(::openat(at, parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid()) return {};
        struct stat info {};
        if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            Place place{Place::Outside, {}, name};
            if (errno != ENOENT || ::fstat(folder.get(), &place.folder) != 0) return {};
            for (const Folder& known : tree.folders) {
                if (same_file(known.info, place.folder)) place.kind = Place::Inside;
            }
            return place;
        }
        if (!S_ISLNK(info.st_mode)) return {};
        std::string target(4096, '\0');
        const ssize_t n = ::readlinkat(folder.get(), name.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
        target.resize(static_cast<size_t>(n));
        text = std::move(target);
        from = std::move(folder);
    }
    return {};
}

// A path the walk leaves to the kernel: opened from the folder reached, the rest must give
// the same file, or the same refusal, as the whole path.
std::string compare_rest(const Tree& tree, const std::string& path, const base::UniqueFd& opened, int open_error,
                         const base::Expected<base::WalkedPath>& walked) {
    const int folder = walked->folder.valid() ? walked->folder.get() : AT_FDCWD;
    const base::UniqueFd rest(::openat(folder, walked->name.c_str(), O_PATH | O_CLOEXEC));
    const int rest_error = rest.valid() ? 0 : errno;
    if (opened.valid() ? rest.valid() && same_opened(opened, rest) : rest_error == open_error) return {};
    return report(tree, path,
                  kernel_outcome(tree, opened, open_error) + "; the rest from the walk's folder " +
                      kernel_outcome(tree, rest, rest_error),
                  walked);
}

// The walk against the kernel for one path: empty when they agree, else a report.
std::string compare(const Tree& tree, const std::string& path) {
    const base::UniqueFd opened(::open(path.c_str(), O_PATH | O_CLOEXEC));
    const int open_error = opened.valid() ? 0 : errno;
    const auto walked = base::walk_path(path, base::LastName::Follow);
    if (walked && walked->end == base::PathEnd::NoFileName) return compare_rest(tree, path, opened, open_error, walked);

    if (opened.valid()) {
        struct stat file {};
        if (::fstat(opened.get(), &file) != 0)
            return "fstat of the kernel's file: " + base::system_error_text(errno) + "\n";
        const bool agrees = walked &&
                            (walked->end == base::PathEnd::RegularFile || walked->end == base::PathEnd::OtherFile) &&
                            same_file(walked->info, file) && holds(walked->folder.get(), walked->name, file);
        return agrees ? std::string() : report(tree, path, "opens " + where(tree, file), walked);
    }
    const std::string open_words = base::system_error_text(open_error);
    if (open_error != ENOENT) {
        return !walked && walked.error() == open_words ? std::string()
                                                       : report(tree, path, "fails: " + open_words, walked);
    }
    const bool missing_folder = !walked && walked.error() == open_words;
    const bool missing_name = walked && walked->end == base::PathEnd::Missing;
    if (!missing_folder && !missing_name) return report(tree, path, "fails: " + open_words, walked);

    // The missing file, made by the kernel, must be the name the walk ended at. Outside
    // the tree nothing is made: the place the kernel's lookups found stands for it.
    const Place place = creation_place(tree, path);
    if (place.kind == Place::Outside) {
        if (missing_name && same_file(walked->folder_info, place.folder) && walked->name == place.name) return {};
        return report(tree, path,
                      "finds nothing, and would create '" + place.name + "' in " + where(tree, place.folder), walked);
    }
    const base::UniqueFd made(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    if (!made.valid()) {
        const int error = errno;
        if (error == ENOENT && missing_folder) return {};
        return report(tree, path, "finds nothing, and creating fails: " + base::system_error_text(error), walked);
    }
    struct stat file {};
    if (::fstat(made.get(), &file) != 0)
        return "fstat of the kernel's new file: " + base::system_error_text(errno) + "\n";
    if (missing_name && holds(walked->folder.get(), walked->name, file)) return {};
    return report(tree, path, "finds nothing, and creating makes " + where(tree, file), walked);
}

// One input in its own scratch folder, removed before any report leaves.
std::string run(std::span<const uint8_t> data) {
    const ScratchFolder scratch;
    if (scratch.path.empty()) return "no scratch folder under the temporary folder\n";
    Bytes bytes{data};
    auto tree = make_tree(bytes, scratch.path);
    if (!tree) return "making the scratch tree: " + tree.error() + "\n";
    const uint8_t head = take(bytes);
    const std::string path = absolute_path(bytes, scratch.path, 1 + head % 6, (head & 0x30) == 0x30);
    return compare(*tree, path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string mismatch = run({data, size});
    if (!mismatch.empty()) {
        std::fputs(mismatch.c_str(), stderr);
        __builtin_trap();
    }
    return 0;
}
