// libFuzzer target: the path walk and the file writer against the kernel's own lookup.
// Each input builds a small tree of folders, files and links in a fresh scratch folder,
// then a path into it.
// The walk: where the kernel opens a file the walk must end at that file; where the kernel
// finds nothing the walk must name the very file that the kernel's creating open makes;
// where the kernel refuses the walk must refuse in the same words. A path ending in a
// slash, which the walk hands to the kernel whole, is walked as the same path ending in
// "/.", so that the walk must reach the folder the kernel's lookup opens.
// The shared-folder rule: run as root, an input may also make folders sticky and writable
// by all and give entries to a second user. Wherever the kernel's lookup follows a link
// that the rule refuses, or ends at a file that it refuses, the walk must fail with
// "Permission denied" (the kernel follows such links here, whatever the system's setting).
// The writer: it then writes new content to the path. The content must be found at the
// name where the kernel's lookup finds the file (or would create it), with nothing else
// in the tree changed and no temporary left; where the rule refuses, it must fail with
// "Permission denied", and elsewhere with the words a shell redirection to the path gets,
// changing nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/bytes.hpp"
#include "base/expected.hpp"
#include "base/path_walk.hpp"
#include "base/replace_file.hpp"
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
// The user that entries are given to, besides the one running (root).
constexpr uid_t kSecondUser = 65533;
// A link's text that no lookup can follow without failing with "File name too long": no
// name in the tree comes near it.
constexpr size_t kTooLongName = 300;

constexpr base::ReplaceWords kWords{"create: ", "rename: "};
constexpr std::string_view kWriteWords = "write: ";
constexpr std::string_view kNewPieces[] = {"new content ", "of the path\n"};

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

// The kernel's open of a path, asked again where it runs out of links. While mounts change
// anywhere on the machine, a lookup that the kernel starts over keeps the links it had
// counted, so a path of more than 20 links now and then fails so (some 50 in 100,000 opens
// beside a loop that mounts and unmounts a tmpfs); one that truly has too many fails every
// time. An open that fails so has made and changed nothing.
constexpr int kLoopTries = 5;

int open_counted(int at, const std::string& path, int flags, mode_t mode = 0) {
    int fd = -1;
    for (int tries = 0; tries < kLoopTries; ++tries) {
        fd = ::openat(at, path.c_str(), flags, mode);
        if (fd >= 0 || errno != ELOOP) break;
    }
    return fd;
}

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

std::string full_path(const Tree& tree, const std::string& relative) {
    return relative.empty() ? tree.root : tree.root + "/" + relative;
}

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
        // Each file holds its own name, so that new content is told from any old one.
        base::UniqueFd file(::openat(at, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
        if (!file.valid()) return base::system_failure(errno);
        if (auto written = base::write_fd_all(file.get(), base::as_bytes("old " + relative + "\n")); !written)
            return written;
        tree.listing += "    f " + relative + "\n";
    } else {
        const std::string text = link_text(bytes, tree.root);
        if (::symlinkat(text.c_str(), at, name.c_str()) != 0) return base::system_failure(errno);
        tree.listing += "    l " + relative + " -> " + shown(tree, text) + "\n";
    }
    tree.made.push_back(relative);
    return {};
}

// Run as root: folders made sticky and writable by all (a shared folder), writable by all
// alone or sticky and writable by the group alone (neither is shared), and entries given
// to the second user, so that the shared-folder rule has something to refuse. The bytes
// are taken whoever runs, so that an input means the same tree either way but for these.
// A change the system refuses is left out; the checks read what the tree holds.
void share_entries(Tree& tree, Bytes& bytes) {
    const size_t count = take(bytes) % 8;
    for (size_t k = 0; k < count; ++k) {
        const uint8_t b = take(bytes);
        if (::geteuid() != 0) continue;
        const size_t index = (b & 0x1f) % (tree.made.size() + 1);
        const std::string relative = index == 0 ? "" : tree.made[index - 1];
        const std::string path = full_path(tree, relative);
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        const std::string name = relative.empty() ? "$S" : relative;
        const int action = (b >> 5) % 5;
        const bool folder = S_ISDIR(info.st_mode);
        if (action == 1 || action == 2) {
            if (::lchown(path.c_str(), kSecondUser, static_cast<gid_t>(-1)) == 0)
                tree.listing += "    " + name + " given to user " + std::to_string(kSecondUser) + "\n";
        }
        const mode_t modes[] = {01777, 0, 01777, 0777, 01770};
        if (folder && modes[action] != 0 && ::chmod(path.c_str(), modes[action]) == 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(modes[action]));
            tree.listing += "    " + name + " mode " + mode + "\n";
        }
    }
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

// The shared-folder rule, as path_walk.hpp states it, written out again here.
bool rule_refuses(const struct stat& folder, const struct stat& entry) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return shared && entry.st_uid != ::geteuid() && entry.st_uid != folder.st_uid;
}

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

bool same_opened(const base::UniqueFd& a, const base::UniqueFd& b) {
    struct stat a_info {};
    struct stat b_info {};
    return ::fstat(a.get(), &a_info) == 0 && ::fstat(b.get(), &b_info) == 0 && same_file(a_info, b_info);
}

// Where the kernel's lookups of a path end: the folder that holds the last name, after
// the dangling or final links have been followed in turn, and what has that name. The
// ".." steps can leave the tree; nothing is written outside it.
struct Place {
    enum { None, Inside, Outside, NoFileName } kind = None;
    struct stat folder {};
    std::string folder_relative;  // inside the tree
    std::string name;
    bool exists = false;
    struct stat info {};
};

std::string place_relative(const Place& place) {
    return place.folder_relative.empty() ? place.name : place.folder_relative + "/" + place.name;
}

Place final_place(const Tree& tree, const std::string& path) {
    base::UniqueFd from;
    std::string text = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        const size_t slash = text.rfind('/');
        const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
        if (name.empty() || name == "." || name == "..") return {Place::NoFileName, {}, {}, {}, false, {}};
        const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
        const int at = from.valid() ? from.get() : AT_FDCWD;
        base::UniqueFd folder(open_counted(at, parent, O_PATH | O_DIRECTORY | O_CLOEXEC));
        Place place{Place::Outside, {}, {}, name};
        if (!folder.valid() || ::fstat(folder.get(), &place.folder) != 0) return {};
        for (const Folder& known : tree.folders) {
            if (same_file(known.info, place.folder)) {
                place.kind = Place::Inside;
                place.folder_relative = known.relative;
            }
        }
        if (::fstatat(folder.get(), name.c_str(), &place.info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? place : Place{};
        if (!S_ISLNK(place.info.st_mode)) {
            place.exists = true;
            return place;
        }
        std::string target(4096, '\0');
        const ssize_t n = ::readlinkat(folder.get(), name.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
        target.resize(static_cast<size_t>(n));
        text = std::move(target);
        from = std::move(folder);
    }
    return {};
}

// The links of the tree that the shared-folder rule refuses, relative to the root.
std::vector<std::string> refused_links(const Tree& tree) {
    std::vector<std::string> refused;
    for (const std::string& relative : tree.made) {
        struct stat link {};
        if (::lstat(full_path(tree, relative).c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) continue;
        const size_t slash = relative.rfind('/');
        struct stat folder {};
        const std::string parent = full_path(tree, slash == std::string::npos ? "" : relative.substr(0, slash));
        if (::stat(parent.c_str(), &folder) == 0 && rule_refuses(folder, link)) refused.push_back(relative);
    }
    return refused;
}

// Whether the kernel's lookup of `path` from `at` follows the link of the tree: the link
// is put aside for a moment, and one whose text is too long a name takes its place, which
// only a lookup that follows it fails on with "File name too long".
base::Expected<bool> kernel_follows(const Tree& tree, int at, const std::string& path, const std::string& link) {
    const std::string link_path = full_path(tree, link);
    const std::string aside = link_path + ".aside";
    if (::rename(link_path.c_str(), aside.c_str()) != 0) return base::system_failure(errno);
    int error = 0;
    if (::symlink(std::string(kTooLongName, 'n').c_str(), link_path.c_str()) == 0) {
        const base::UniqueFd probe(open_counted(at, path, O_PATH | O_CLOEXEC));
        error = probe.valid() ? 0 : errno;
        ::unlink(link_path.c_str());
    }
    if (::rename(aside.c_str(), link_path.c_str()) != 0) return base::system_failure(errno);
    return error == ENAMETOOLONG;
}

// The refused links that the lookup of `path` from `at` follows.
base::Expected<std::vector<std::string>> refused_links_followed(const Tree& tree, int at, const std::string& path,
                                                                std::span<const std::string> refused) {
    std::vector<std::string> followed;
    for (const std::string& link : refused) {
        auto follows = kernel_follows(tree, at, path, link);
        if (!follows) return follows.error_value();
        if (*follows) followed.push_back(link);
    }
    return followed;
}

// What the kernel's lookup of a path gives, judged by the shared-folder rule.
struct KernelLookup {
    base::UniqueFd opened;
    int error = 0;
    struct stat file {};
    // Why the rule refuses the path, empty where it does not.
    std::string refusal;
    // The refused links followed, if that is why.
    std::vector<std::string> refused_links;
    // The kernel gave up on links where a refused link might have been the 41st, which the
    // walk judges before it counts it: a refusal is as right as the kernel's words.
    bool refusal_may_come_first = false;
};

base::Expected<KernelLookup> kernel_lookup(const Tree& tree, const std::string& path,
                                           std::span<const std::string> refused) {
    KernelLookup kernel;
    kernel.opened.reset(open_counted(AT_FDCWD, path, O_PATH | O_CLOEXEC));
    kernel.error = kernel.opened.valid() ? 0 : errno;
    if (kernel.opened.valid() && ::fstat(kernel.opened.get(), &kernel.file) != 0) return base::system_failure(errno);
    auto followed = refused_links_followed(tree, AT_FDCWD, path, refused);
    if (!followed) return followed.error_value();
    if (!followed->empty()) {
        kernel.refused_links = std::move(*followed);
        kernel.refusal = "follows " + kernel.refused_links.front() + ", a link the shared-folder rule refuses";
        return kernel;
    }
    kernel.refusal_may_come_first = kernel.error == ELOOP && !refused.empty();
    if (kernel.opened.valid() && !S_ISDIR(kernel.file.st_mode)) {
        const Place place = final_place(tree, path);
        if (place.exists && same_file(place.info, kernel.file) && rule_refuses(place.folder, kernel.file))
            kernel.refusal = "ends at " + where(tree, kernel.file) + ", a file the shared-folder rule refuses";
    }
    return kernel;
}

// What the kernel's lookup gave, for a report.
std::string kernel_outcome(const Tree& tree, const base::UniqueFd& opened, int error) {
    struct stat file {};
    if (opened.valid() && ::fstat(opened.get(), &file) == 0) return "opens " + where(tree, file);
    return "fails: " + base::system_error_text(error);
}

std::string kernel_outcome(const Tree& tree, const KernelLookup& kernel) {
    const std::string outcome = kernel_outcome(tree, kernel.opened, kernel.error);
    return kernel.refusal.empty() ? outcome : outcome + ", and " + kernel.refusal;
}

struct Checked {
    const Tree& tree;
    const std::string& path;
    const std::string& walked_path;
};

std::string report(const Checked& checked, const std::string& kernel,
                   const base::Expected<base::WalkedPath>& walked) {
    const Tree& tree = checked.tree;
    std::string path = shown(tree, checked.path);
    if (checked.walked_path != checked.path) path += " (walked as " + shown(tree, checked.walked_path) + ")";
    return "path walk and kernel differ\n  tree ($S the scratch folder):\n" + tree.listing + "  path: " + path +
           "\n  kernel: " + kernel + "\n  walk: " + describe(tree, walked) + "\n";
}

// A path the walk leaves to the kernel: opened from the folder reached, the rest must give
// the same file, or the same refusal, as the whole path. A refused link that the kernel
// follows in the rest is the kernel's to follow (it refuses every such rest for writing);
// one that it follows in the whole path alone the walk followed itself.
std::string compare_rest(const Checked& checked, const KernelLookup& kernel,
                         const base::Expected<base::WalkedPath>& walked) {
    const Tree& tree = checked.tree;
    const int folder = walked->folder.valid() ? walked->folder.get() : AT_FDCWD;
    auto in_rest = refused_links_followed(tree, folder, walked->name, kernel.refused_links);
    if (!in_rest) return "probing the rest's links: " + in_rest.error() + "\n";
    if (in_rest->size() != kernel.refused_links.size()) return report(checked, kernel_outcome(tree, kernel), walked);
    const base::UniqueFd rest(open_counted(folder, walked->name, O_PATH | O_CLOEXEC));
    const int rest_error = rest.valid() ? 0 : errno;
    if (kernel.opened.valid() ? rest.valid() && same_opened(kernel.opened, rest) : rest_error == kernel.error)
        return {};
    // The kernel counts the rest's links afresh: where the whole path's lookup runs out of
    // links only on a link that the rest ends at ("d/", d a link), the rest opens. A
    // writer's creating open refuses such a rest for its slash before it follows that
    // link, as it refuses the whole path: the writer's check holds it to that.
    struct stat last {};
    if (kernel.error == ELOOP && walked->name.ends_with('/') &&
        ::fstatat(folder, walked->name.substr(0, walked->name.find('/')).c_str(), &last, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(last.st_mode))
        return {};
    return report(checked,
                  kernel_outcome(tree, kernel) + "; the rest from the walk's folder " +
                      kernel_outcome(tree, rest, rest_error),
                  walked);
}

// The walk against the kernel for one path: empty when they agree, else a report.
std::string compare_walk(const Tree& tree, const std::string& path, const KernelLookup& kernel) {
    // A path ending in a slash names the folder its last name leads to: "/." names the same.
    const bool ends_in_slash = path.ends_with('/');
    const std::string walked_path = ends_in_slash ? path + "." : path;
    const Checked checked{tree, path, walked_path};
    const auto walked = base::walk_path(walked_path, base::LastName::Follow, base::read_writer_identity());
    const std::string denied = base::system_error_text(EACCES);
    const bool walk_denied = !walked && walked.error() == denied;
    if (walked && walked->end == base::PathEnd::NoFileName) return compare_rest(checked, kernel, walked);
    if (!kernel.refusal.empty() || (kernel.refusal_may_come_first && walk_denied))
        return walk_denied ? std::string() : report(checked, kernel_outcome(tree, kernel), walked);

    if (kernel.opened.valid()) {
        const bool agrees = walked &&
                            (walked->end == base::PathEnd::RegularFile || walked->end == base::PathEnd::OtherFile) &&
                            same_file(walked->info, kernel.file) && holds(walked->folder.get(), walked->name, kernel.file);
        return agrees ? std::string() : report(checked, kernel_outcome(tree, kernel), walked);
    }
    const std::string open_words = base::system_error_text(kernel.error);
    if (kernel.error != ENOENT) {
        return !walked && walked.error() == open_words ? std::string()
                                                       : report(checked, kernel_outcome(tree, kernel), walked);
    }
    const bool missing_folder = !walked && walked.error() == open_words;
    const bool missing_name = walked && walked->end == base::PathEnd::Missing;
    if (!missing_folder && !missing_name) return report(checked, kernel_outcome(tree, kernel), walked);
    // A path that ends in a slash names no file to create.
    if (ends_in_slash) return missing_folder ? std::string() : report(checked, kernel_outcome(tree, kernel), walked);

    // The missing file, made by the kernel, must be the name the walk ended at; it is
    // removed again, for the writer to find the tree as it was. Outside the tree nothing is
    // made: the place the kernel's lookups found stands for it.
    const Place place = final_place(tree, path);
    if (place.kind == Place::Outside) {
        if (missing_name && same_file(walked->folder_info, place.folder) && walked->name == place.name) return {};
        return report(checked,
                      "finds nothing, and would create '" + place.name + "' in " + where(tree, place.folder), walked);
    }
    const base::UniqueFd made(open_counted(AT_FDCWD, path, O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    if (!made.valid()) {
        const int error = errno;
        if (error == ENOENT && missing_folder) return {};
        return report(checked, "finds nothing, and creating fails: " + base::system_error_text(error), walked);
    }
    struct stat file {};
    if (::fstat(made.get(), &file) != 0)
        return "fstat of the kernel's new file: " + base::system_error_text(errno) + "\n";
    if (missing_name && holds(walked->folder.get(), walked->name, file)) {
        if (::unlinkat(walked->folder.get(), walked->name.c_str(), 0) != 0)
            return "removing the kernel's new file: " + base::system_error_text(errno) + "\n";
        return {};
    }
    return report(checked, "finds nothing, and creating makes " + where(tree, file), walked);
}

// What the tree holds, entry by entry (the scratch folder as "."): what the writer may
// change. Inodes are left out, since a replaced file is a new one.
struct Entry {
    char kind = '?';
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string content;  // a file's bytes, a link's text

    bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

base::Expected<Entry> read_entry(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return base::system_failure(errno);
    Entry entry{'?', info.st_mode & 07777, info.st_uid, info.st_gid, {}};
    if (S_ISDIR(info.st_mode)) {
        entry.kind = 'd';
    } else if (S_ISLNK(info.st_mode)) {
        entry.kind = 'l';
        entry.content.resize(4096);
        const ssize_t n = ::readlink(path.c_str(), entry.content.data(), entry.content.size());
        if (n < 0) return base::system_failure(errno);
        entry.content.resize(static_cast<size_t>(n));
    } else if (S_ISREG(info.st_mode)) {
        entry.kind = 'f';
        const base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!file.valid()) return base::system_failure(errno);
        char buffer[256];
        for (ssize_t n; (n = ::read(file.get(), buffer, sizeof buffer)) != 0;) {
            if (n < 0) return base::system_failure(errno);
            entry.content.append(buffer, static_cast<size_t>(n));
        }
    }
    return entry;
}

base::Expected<Snapshot> snapshot(const Tree& tree) {
    Snapshot entries;
    auto top = read_entry(tree.root);
    if (!top) return top.error_value();
    entries["."] = std::move(*top);
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(tree.root, error), end; !error && it != end;
         it.increment(error)) {
        auto entry = read_entry(it->path().string());
        if (!entry) return entry.error_value();
        entries[it->path().lexically_relative(tree.root).string()] = std::move(*entry);
    }
    if (error) return base::system_failure(error.value());
    return entries;
}

std::string described(const Tree& tree, const Snapshot& entries, const std::string& name) {
    const auto found = entries.find(name);
    if (found == entries.end()) return "none";
    const Entry& entry = found->second;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(entry.mode));
    return std::string(1, entry.kind) + " " + mode + " " + std::to_string(entry.uid) + ":" +
           std::to_string(entry.gid) + " '" + shown(tree, entry.content) + "'";
}

// The entries that differ from what was wanted, a line each.
std::string differences(const Tree& tree, const Snapshot& wanted, const Snapshot& found) {
    std::string text;
    auto add = [&](const std::string& name) {
        const auto a = wanted.find(name);
        const auto b = found.find(name);
        if (a != wanted.end() && b != found.end() && a->second == b->second) return;
        text += "    " + name + ": wanted " + described(tree, wanted, name) + ", found " +
                described(tree, found, name) + (name.ends_with(".tmp") ? " (a temporary left behind)" : "") + "\n";
    };
    for (const auto& [name, entry] : wanted) add(name);
    for (const auto& [name, entry] : found) {
        if (wanted.count(name) == 0) add(name);
    }
    return text;
}

// What the writer must do with the path.
struct Expectation {
    enum { Skip, Write, Refuse, FailAsShell } kind = Skip;
    std::string target;  // for Write, relative to the root
    // For FailAsShell: "Permission denied" is as right as the shell's words.
    bool refusal_allowed = false;
};

Expectation writer_expectation(const Tree& tree, const std::string& path, const KernelLookup& kernel) {
    const Place place = final_place(tree, path);
    // A path that names no file is refused by the kernel: the writer may refuse it before,
    // for a link the rule refuses on the way, or leave it to the kernel.
    if (place.kind == Place::NoFileName) return {Expectation::FailAsShell, {}, !kernel.refusal.empty()};
    if (!kernel.refusal.empty()) return {Expectation::Refuse, {}, false};
    if (kernel.opened.valid()) {
        if (S_ISDIR(kernel.file.st_mode)) return {Expectation::FailAsShell, {}, false};
        // A file outside the tree is never written.
        if (place.kind != Place::Inside || !place.exists || !same_file(place.info, kernel.file)) return {};
        return {Expectation::Write, place_relative(place), false};
    }
    if (kernel.error == ENOENT && place.kind == Place::Outside) return {};
    if (kernel.error == ENOENT && place.kind == Place::Inside && !place.exists)
        return {Expectation::Write, place_relative(place), false};
    return {Expectation::FailAsShell, {}, kernel.refusal_may_come_first};
}

// The writer on the same tree: new content where the kernel finds the file, and nothing
// else changed; or a failure in the rule's or the shell's words, and nothing changed.
std::string check_writer(const Tree& tree, const std::string& path, const KernelLookup& kernel) {
    const Expectation expected = writer_expectation(tree, path, kernel);
    if (expected.kind == Expectation::Skip) return {};
    const auto before = snapshot(tree);
    if (!before) return "reading the tree before the writer: " + before.error() + "\n";
    std::string content;
    std::vector<base::FilePiece> pieces;
    for (const std::string_view piece : kNewPieces) {
        pieces.push_back({base::as_bytes(piece), kWriteWords});
        content += piece;
    }
    // What the kernel opened, told before the writer replaces it.
    const std::string kernel_text = kernel_outcome(tree, kernel);
    base::Status written = base::replace_file(path, pieces, kWords, base::ReplaceMode::FollowLinks);
    auto after = snapshot(tree);
    if (!after) return "reading the tree after the writer: " + after.error() + "\n";
    // The writer hands a path that names no file to the kernel whole, whose lookup may run
    // out of links as the oracle's may (open_counted): where the kernel's own lookup did
    // not, a failure so that changed nothing is asked again.
    const std::string loop_words = std::string(kWords.create) + base::system_error_text(ELOOP);
    for (int tries = 1; tries < kLoopTries && kernel.error != ELOOP && !written && written.error() == loop_words &&
                        *after == *before;
         ++tries) {
        written = base::replace_file(path, pieces, kWords, base::ReplaceMode::FollowLinks);
        after = snapshot(tree);
        if (!after) return "reading the tree after the writer: " + after.error() + "\n";
    }

    Snapshot wanted = *before;
    std::string wanted_text = "fails";
    if (expected.kind == Expectation::Write) {
        wanted_text = "writes " + expected.target;
        const auto old = before->find(expected.target);
        Entry& entry = wanted[expected.target];
        if (old == before->end()) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            entry = Entry{'f', 0666 & ~mask, ::geteuid(), ::getegid(), {}};
        }
        entry.content = content;
    } else if (expected.kind == Expectation::Refuse) {
        wanted_text = "fails: " + std::string(kWords.create) + base::system_error_text(EACCES);
    }
    const auto mismatch = [&](const std::string& got, const std::string& changes) {
        return "writer and kernel differ\n  tree ($S the scratch folder):\n" + tree.listing +
               "  path: " + shown(tree, path) + "\n  kernel: " + kernel_text +
               "\n  wanted: " + wanted_text + "\n  writer: " + got + "\n" +
               (changes.empty() ? "" : "  tree, where it is not as wanted:\n" + changes);
    };
    const std::string got = written ? "succeeds" : "fails: " + written.error();
    const std::string changes = differences(tree, wanted, *after);
    if (!changes.empty() || written.ok() != (expected.kind == Expectation::Write)) return mismatch(got, changes);
    if (expected.kind == Expectation::Write) return {};
    const std::string denied = std::string(kWords.create) + base::system_error_text(EACCES);
    if (expected.kind == Expectation::Refuse) return written.error() == denied ? std::string() : mismatch(got, {});
    if (expected.refusal_allowed && written.error() == denied) return {};

    // The shell's words: its redirection's open on the tree, which the writer left as it was.
    const base::UniqueFd shell(open_counted(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (shell.valid()) {
        wanted_text = "writes where a shell redirection opens " + where(tree, kernel.file);
        return mismatch(got, {});
    }
    const std::string shell_words = std::string(kWords.create) + base::system_error_text(errno);
    wanted_text = "fails: " + shell_words + " (a shell redirection's words)";
    return written.error() == shell_words ? std::string() : mismatch(got, {});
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
    share_entries(*tree, bytes);
    const std::vector<std::string> refused = refused_links(*tree);
    auto kernel = kernel_lookup(*tree, path, refused);
    if (!kernel) return "the kernel's lookup: " + kernel.error() + "\n";
    if (std::string walk = compare_walk(*tree, path, *kernel); !walk.empty()) return walk;
    return check_writer(*tree, path, *kernel);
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
