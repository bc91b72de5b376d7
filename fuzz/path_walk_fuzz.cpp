// libFuzzer target: the path walk and the file writer against the kernel's own lookup and
// a shell redirection.
// Each input builds a small tree of folders, files, links, FIFOs and hard links in a fresh
// scratch folder, then a path into it.
// The walk: where the kernel opens a file the walk must end at that file; where the kernel
// finds nothing the walk must name the very file that the kernel's creating open makes;
// where the kernel refuses the walk must refuse in the same words. A path ending in a
// slash, which the walk hands to the kernel whole, is walked as the same path ending in
// "/.", so that the walk must reach the folder the kernel's lookup opens.
// The shared-folder rule: run as root, an input may also make folders sticky and writable
// by all and give entries to a second user. Wherever the kernel's lookup follows a link
// that the rule refuses, or ends at a file (of any kind but a folder) that it refuses,
// the walk must fail with "Permission denied" (the kernel follows such links here,
// whatever the system's setting).
// The writer: it then writes new content to the path, as root or, run as root, as the
// second user (the thread's effective ids are switched around the call alone). Run as
// root, entries may also get other modes, owners and groups, user attributes and ACLs,
// and FIFOs may have a reader. Where the rule refuses, the writer must fail with
// "Permission denied", changing nothing. Elsewhere a shell redirection (`> path`) as the
// same user tells what it must do: where the redirection fails, fail in its words,
// changing nothing; where it writes a file in place or creates one, leave the tree as the
// redirection leaves a second tree made from the same input, every inode kept. A
// regular file that the writer owns (any, as root), whose user attributes it may read
// and whose group it may give, in a folder that takes a new file from it, is replaced
// instead: the new file carries its owner, group, permission bits without the set-id
// bits, ACL and user attributes, and the old file's other names keep the old bytes. A
// FIFO is written in place: its reader gets the bytes. The writer opens one without a
// reader as a shell does, waiting for one: the target then opens a reader for it.
// Nothing else in the tree may change, and no temporary may be left.
// Run by a plain user, every entry keeps its owner's read, and every folder its owner's
// read, write and search, so that the target can still read, judge and remove the tree.
// Owners and groups that a user namespace or an idmapped mount hides read as the overflow
// id: from what the process sees (the id maps, the overflow ids, the temporary folder's
// mount) the target judges those as nobody, by its own rules: never the writer nor a
// folder's owner, so refused in shared folders (the writer's own entries too, where the
// writer itself reads so), and their files written in place. Where root cannot act as the
// second user (a namespace that maps no other), it says so at the start and writes itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/bytes.hpp"
#include "base/expected.hpp"
#include "base/path_walk.hpp"
#include "base/system_error.hpp"
#include "base/unique_fd.hpp"
#include "base/write_file.hpp"
#include "support/posix_acl.hpp"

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
// The user that entries are given to, besides the one running (root), and its own group:
// the writer's ids when it writes as that user.
constexpr uid_t kSecondUser = 65533;
constexpr gid_t kSecondGroup = 65533;
// A link's text that no lookup can follow without failing with "File name too long": no
// name in the tree comes near it.
constexpr size_t kTooLongName = 300;

constexpr base::WriteWords kWords{"create: ", "rename: "};
constexpr std::string_view kWriteWords = "write: ";
constexpr std::string_view kNewPieces[] = {"new content ", "of the path\n"};

// What entries may be given, run as root: the modes of FIFOs when made, and of files
// (FIFOs too) and folders later, set-id and sticky bits among them; user attributes.
constexpr mode_t kFifoModes[] = {0600, 0666, 0620, 0644};
constexpr mode_t kFileModes[] = {0600, 0644, 0666, 0640, 0200, 0400, 04755, 02775, 06666, 0606, 0620, 0};
constexpr mode_t kFolderModes[] = {0755, 0711, 0777, 01777, 0700, 02777, 0750, 0555, 03777, 01733, 0733, 02755};
constexpr const char* kAttributeNames[] = {"user.x", "user.y", "user.z"};
constexpr const char* kAccessAcl = "system.posix_acl_access";

// Access ACLs, as (tag, permissions, id) entries in the order the kernel keeps them. Each
// has a mask, so that the kernel keeps it whole rather than as permission bits alone.
using testsupport::kAclGroup;
using testsupport::kAclGroupObj;
using testsupport::kAclMask;
using testsupport::kAclNoId;
using testsupport::kAclOther;
using testsupport::kAclUser;
using testsupport::kAclUserObj;
const std::vector<std::array<uint32_t, 3>> kAcls[] = {
    {{kAclUserObj, 6, kAclNoId},
     {kAclUser, 6, kSecondUser},
     {kAclGroupObj, 4, kAclNoId},
     {kAclMask, 6, kAclNoId},
     {kAclOther, 0, kAclNoId}},
    {{kAclUserObj, 6, kAclNoId},
     {kAclGroupObj, 0, kAclNoId},
     {kAclGroup, 6, kSecondGroup},
     {kAclMask, 6, kAclNoId},
     {kAclOther, 0, kAclNoId}},
    {{kAclUserObj, 7, kAclNoId},
     {kAclUser, 5, kSecondUser},
     {kAclGroupObj, 5, kAclNoId},
     {kAclMask, 5, kAclNoId},
     {kAclOther, 5, kAclNoId}},
    {{kAclUserObj, 6, kAclNoId},
     {kAclUser, 4, 0},
     {kAclGroupObj, 0, kAclNoId},
     {kAclMask, 4, kAclNoId},
     {kAclOther, 0, kAclNoId}},
};

// An ACL's bytes as getfacl writes it, for a report.
std::string acl_text(std::string_view bytes) {
    const auto get = [&bytes](size_t at, int size) {
        uint32_t value = 0;
        for (int k = 0; k < size; ++k) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + k])) << (8 * k);
        return value;
    };
    std::string text;
    for (size_t at = 4; at + 8 <= bytes.size(); at += 8) {
        const uint32_t tag = get(at, 2);
        const uint32_t permissions = get(at + 2, 2);
        const uint32_t id = get(at + 4, 4);
        const char* kind = tag == kAclUserObj || tag == kAclUser     ? "u"
                           : tag == kAclGroupObj || tag == kAclGroup ? "g"
                           : tag == kAclMask                         ? "m"
                                                                     : "o";
        if (!text.empty()) text += ' ';
        text += std::string(kind) + ":" + (tag == kAclUser || tag == kAclGroup ? std::to_string(id) : "") + ":";
        text += (permissions & 4) != 0 ? 'r' : '-';
        text += (permissions & 2) != 0 ? 'w' : '-';
        text += (permissions & 1) != 0 ? 'x' : '-';
    }
    return text;
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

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

// A FIFO of the tree held open for reading, one reader a FIFO.
struct Reader {
    std::string relative;
    ino_t ino = 0;
    base::UniqueFd fd;
};

// Who writes: the user running, or (run as root, where it can act as another) the second
// user with its own group alone.
struct Writer {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    // The thread's ids are changed around the writer.
    bool switched = false;
};

struct Tree {
    std::string root;
    std::vector<Folder> folders;
    std::vector<std::string> made;  // every entry, relative to the root
    std::string listing;            // what was made, for a report
    // The tree the writer writes holds readers for the FIFOs the input opens; the copy
    // that a shell redirection writes holds none.
    bool holds_readers = false;
    std::vector<Reader> readers;
    Writer writer;
};

// The calling thread acting as the writer for a while: its effective user and group, and
// no supplementary group. The raw system calls change this thread alone (glibc's change
// every thread), so libFuzzer's and the sanitizers' threads stay root; root's ids and
// groups come back at the end. The start of the run has tried the switch and back once
// (id_facts), so a writer is switched only where it can be; a thread that cannot get its
// ids back stops the run.
class ActingAs {
public:
    explicit ActingAs(const Writer& writer) : switched_(writer.switched) {
        if (!switched_) return;
        if (const std::string failed = enter(writer.uid, writer.gid); !failed.empty()) stop(failed);
    }
    ~ActingAs() {
        if (!switched_) return;
        if (const std::string failed = leave(); !failed.empty()) stop(failed);
    }
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;

    // Why this thread cannot act as the user and group and come back, or nothing.
    static std::string cannot_act_as(uid_t uid, gid_t gid) {
        ActingAs acting;
        if (std::string failed = acting.enter(uid, gid); !failed.empty()) return failed;
        return acting.leave();
    }

private:
    ActingAs() : switched_(false) {}

    static std::string failure(const std::string& what) { return what + ": " + base::system_error_text(errno); }

    // Takes the ids; where a step fails, gives back those taken: the failure, or nothing.
    std::string enter(uid_t uid, gid_t gid) {
        const int count = ::getgroups(0, nullptr);
        groups_.resize(count > 0 ? static_cast<size_t>(count) : 0);
        if (count < 0 || ::getgroups(count, groups_.data()) != count) return failure("reading the groups");
        if (::syscall(SYS_setgroups, 0L, nullptr) != 0) return failure("dropping the groups");
        std::string failed;
        if (::syscall(SYS_setresgid, -1L, long{gid}, -1L) != 0) {
            failed = failure("taking group " + std::to_string(gid));
        } else if (::syscall(SYS_setresuid, -1L, long{uid}, -1L) != 0) {
            failed = failure("taking user " + std::to_string(uid));
            if (::syscall(SYS_setresgid, -1L, long{gid_}, -1L) != 0) stop(failure("taking the group back"));
        }
        if (!failed.empty() && ::syscall(SYS_setgroups, static_cast<long>(groups_.size()), groups_.data()) != 0)
            stop(failure("taking the groups back"));
        return failed;
    }

    std::string leave() {
        if (::syscall(SYS_setresuid, -1L, long{uid_}, -1L) != 0 ||
            ::syscall(SYS_setresgid, -1L, long{gid_}, -1L) != 0 ||
            ::syscall(SYS_setgroups, static_cast<long>(groups_.size()), groups_.data()) != 0)
            return failure("acting as root again");
        return {};
    }

    [[noreturn]] static void stop(const std::string& failed) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        std::abort();
    }

    bool switched_;
    uid_t uid_ = ::geteuid();
    gid_t gid_ = ::getegid();
    std::vector<gid_t> groups_;
};

// What the oracle knows of the ids, read once at the start from what this process sees
// (the code under test reads its own): who an owner that reads as the overflow id is, and
// whether the second user can write.
struct IdFacts {
    uid_t overflow_uid = 65534;
    gid_t overflow_gid = 65534;
    // Whether an owner or group that reads as the overflow id is nobody: never the writer,
    // never a folder's owner, never given to a new file. So it is outside the first user
    // namespace (an id map other than "0 0 4294967295", or none readable), and where the
    // temporary folder's mount is idmapped or /proc cannot tell.
    bool overflow_uid_hidden = true;
    bool overflow_gid_hidden = true;
    // Why the second user cannot write here, empty where it can.
    std::string no_second_user;
};

std::optional<std::string> text_of(const char* path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether an id map's text maps every id to itself: the first user namespace's map.
bool maps_every_id(const std::optional<std::string>& map) {
    if (!map) return false;
    std::istringstream fields(*map);
    unsigned long long inside = 1;
    unsigned long long outside = 1;
    unsigned long long count = 0;
    std::string more;
    return fields >> inside >> outside >> count && inside == 0 && outside == 0 && count == 0xffffffffULL &&
           !(fields >> more);
}

// Whether the temporary folder's mount, where every scratch folder is, is idmapped (its
// options in /proc/self/mountinfo say so), or that cannot be told.
bool temporary_mount_may_be_idmapped() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    struct statx status {};
    if (error || ::statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &status) != 0 ||
        (status.stx_mask & STATX_MNT_ID) == 0)
        return true;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, options;
        if (!(fields >> id >> parent >> device >> root >> point >> options) || id != std::to_string(status.stx_mnt_id))
            continue;
        return ("," + options + ",").find(",idmapped,") != std::string::npos;
    }
    return true;
}

unsigned long number_in(const char* path, unsigned long fallback) {
    const auto text = text_of(path);
    unsigned long value = fallback;
    if (text) std::istringstream(*text) >> value;
    return value;
}

IdFacts read_id_facts() {
    IdFacts facts;
    facts.overflow_uid = static_cast<uid_t>(number_in("/proc/sys/kernel/overflowuid", 65534));
    facts.overflow_gid = static_cast<gid_t>(number_in("/proc/sys/kernel/overflowgid", 65534));
    const bool idmapped = temporary_mount_may_be_idmapped();
    facts.overflow_uid_hidden = idmapped || !maps_every_id(text_of("/proc/self/uid_map"));
    facts.overflow_gid_hidden = idmapped || !maps_every_id(text_of("/proc/self/gid_map"));
    facts.no_second_user = ::geteuid() != 0 ? "only root acts as another user"
                                            : ActingAs::cannot_act_as(kSecondUser, kSecondGroup);
    return facts;
}

// The facts, read at the first call.
const IdFacts& id_facts() {
    static const IdFacts kFacts = read_id_facts();
    return kFacts;
}

// Whether an owner or group is known to be the one it reads as.
bool owner_known(uid_t owner) { return !(id_facts().overflow_uid_hidden && owner == id_facts().overflow_uid); }
bool group_known(gid_t group) { return !(id_facts().overflow_gid_hidden && group == id_facts().overflow_gid); }

std::string full_path(const Tree& tree, const std::string& relative) {
    return relative.empty() ? tree.root : tree.root + "/" + relative;
}

// An entry as a report lists it: the scratch folder as $S.
std::string listed(const std::string& relative) { return relative.empty() ? "$S" : relative; }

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

// Where a new entry goes by a byte: a folder of the tree and a name in it. None where the
// folder is at the deepest or the name is taken.
struct Spot {
    const Folder* parent = nullptr;
    std::string name;
    std::string relative;
};

std::optional<Spot> spot(const Tree& tree, uint8_t b) {
    const Folder& parent = tree.folders[(b >> 4) % tree.folders.size()];
    if (parent.depth >= kMaxDepth) return std::nullopt;
    const std::string name(kNames[b % std::size(kNames)]);
    const std::string relative = parent.relative.empty() ? name : parent.relative + "/" + name;
    for (const std::string& made : tree.made) {
        if (made == relative) return std::nullopt;
    }
    return Spot{&parent, name, relative};
}

base::Status make_entry(Tree& tree, Bytes& bytes) {
    const uint8_t b = take(bytes);
    const auto place = spot(tree, b);
    if (!place) return {};
    const int at = place->parent->fd.get();
    const int depth = place->parent->depth + 1;
    const std::string& name = place->name;
    const std::string relative = place->relative;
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
        const std::string name = listed(relative);
        const int action = (b >> 5) % 5;
        const bool folder = S_ISDIR(info.st_mode);
        if (action == 1 || action == 2) {
            if (::lchown(path.c_str(), kSecondUser, static_cast<gid_t>(-1)) == 0)
                tree.listing += "    " + name + " given to user " + std::to_string(kSecondUser) + "\n";
        }
        const mode_t modes[] = {01777, 0, 01777, 0777, 01770};
        if (folder && modes[action] != 0 && ::chmod(path.c_str(), modes[action]) == 0)
            tree.listing += "    " + name + " mode " + octal(modes[action]) + "\n";
    }
}

// An entry of the tree by a byte: the scratch folder itself or one made.
std::string pick(const Tree& tree, uint8_t b) {
    const size_t index = b % (tree.made.size() + 1);
    return index == 0 ? "" : tree.made[index - 1];
}

void make_fifo(Tree& tree, uint8_t b, mode_t mode) {
    const auto place = spot(tree, b);
    if (!place) return;
    const int at = place->parent->fd.get();
    if (::mkfifoat(at, place->name.c_str(), 0600) != 0) return;
    tree.made.push_back(place->relative);
    if (::fchmodat(at, place->name.c_str(), mode, 0) != 0) mode = 0600;
    tree.listing += "    p " + place->relative + " mode " + octal(mode) + "\n";
}

// A second name for a file, FIFO or link of the tree.
void make_hard_link(Tree& tree, uint8_t from, uint8_t to) {
    if (tree.made.empty()) return;
    const std::string source = tree.made[from % tree.made.size()];
    struct stat info {};
    if (::lstat(full_path(tree, source).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return;
    const auto place = spot(tree, to);
    if (!place) return;
    if (::linkat(AT_FDCWD, full_path(tree, source).c_str(), place->parent->fd.get(), place->name.c_str(), 0) != 0)
        return;
    tree.made.push_back(place->relative);
    tree.listing += "    h " + place->relative + ", a second name of " + source + "\n";
}

// Whether the owner keeps its own access to an entry given these permission bits (as
// modes or an ACL's owner entry keep them). Root's access does not hang on them. A plain
// user that took its own access away could no longer read the tree (a 0200 file, a 0711
// folder), open a reader for a FIFO that the writer waits on (a 0200 FIFO), make a missing
// name to judge the walk, nor remove the tree (a 0555 folder): run so, every entry keeps
// read for its owner, and every folder read, write and search.
bool keeps_own_access(mode_t mode, bool folder) {
    if (::geteuid() == 0) return true;
    const mode_t needed = folder ? S_IRWXU : S_IRUSR;
    return (mode & needed) == needed;
}

// The permission bits that an ACL gives the owner, as mode bits.
mode_t acl_owner_bits(const std::vector<std::array<uint32_t, 3>>& acl) {
    for (const auto& [tag, permissions, id] : acl) {
        if (tag == kAclUserObj) return static_cast<mode_t>(permissions << 6);
    }
    return 0;
}

void open_reader(Tree& tree, const std::string& relative) {
    struct stat info {};
    if (::lstat(full_path(tree, relative).c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) return;
    for (const Reader& reader : tree.readers) {
        if (reader.ino == info.st_ino) return;
    }
    tree.listing += "    a reader holds " + relative + " open\n";
    if (!tree.holds_readers) return;
    Reader reader{relative, info.st_ino,
                  base::UniqueFd(::open(full_path(tree, relative).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))};
    if (reader.fd.valid()) tree.readers.push_back(std::move(reader));
}

// After the sharing: who writes, and FIFOs, second names, modes, groups and owners, user
// attributes, ACLs and readers, each by an action byte and an entry byte (a FIFO or a
// second name takes a byte more for its place). A change the system refuses is left out,
// as above, and so is a mode or ACL by which a plain user would take its own access away
// (keeps_own_access); only the readers are the writer's tree's alone.
void dress_entries(Tree& tree, Bytes& bytes) {
    const uint8_t how = take(bytes);
    if ((how & 1) != 0 && id_facts().no_second_user.empty()) {
        tree.writer = Writer{kSecondUser, kSecondGroup, true};
        tree.listing += "    written by user " + std::to_string(kSecondUser) + " (group " +
                        std::to_string(kSecondGroup) + ", none besides)\n";
    }
    if ((how & 2) != 0) {
        // Folders that only their owner may enter are opened to all, for the second user.
        for (const Folder& folder : tree.folders) {
            struct stat info {};
            const std::string path = full_path(tree, folder.relative);
            if (::lstat(path.c_str(), &info) == 0 && (info.st_mode & 07777) == 0700 && ::chmod(path.c_str(), 0755) == 0)
                tree.listing += "    " + listed(folder.relative) + " mode 0755\n";
        }
    }
    const size_t count = take(bytes) % 8;
    for (size_t k = 0; k < count; ++k) {
        const uint8_t action = take(bytes);
        const uint8_t b = take(bytes);
        const unsigned variant = action >> 3;
        const std::string relative = pick(tree, b);
        const std::string path = full_path(tree, relative);
        struct stat info {};
        const bool exists = ::lstat(path.c_str(), &info) == 0;
        switch (action % 8) {
            case 0:
                make_fifo(tree, b, kFifoModes[variant % std::size(kFifoModes)]);
                break;
            case 1:
                make_hard_link(tree, b, take(bytes));
                break;
            case 2: {
                const char* name = kAttributeNames[variant % std::size(kAttributeNames)];
                const std::string value = "value " + std::to_string(b);
                if (::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0)
                    tree.listing += "    " + listed(relative) + " " + name + " = '" + value + "'\n";
                break;
            }
            case 3: {
                const auto& acl = kAcls[variant % std::size(kAcls)];
                if (exists && !keeps_own_access(acl_owner_bits(acl), S_ISDIR(info.st_mode))) break;
                const std::string bytes_stored = testsupport::posix_acl_bytes(acl);
                if (::lsetxattr(path.c_str(), kAccessAcl, bytes_stored.data(), bytes_stored.size(), 0) == 0)
                    tree.listing += "    " + listed(relative) + " ACL " + acl_text(bytes_stored) + "\n";
                break;
            }
            case 4: {
                if (!exists || S_ISLNK(info.st_mode)) break;
                const mode_t mode = S_ISDIR(info.st_mode) ? kFolderModes[variant % std::size(kFolderModes)]
                                                          : kFileModes[variant % std::size(kFileModes)];
                if (keeps_own_access(mode, S_ISDIR(info.st_mode)) && ::chmod(path.c_str(), mode) == 0)
                    tree.listing += "    " + listed(relative) + " mode " + octal(mode) + "\n";
                break;
            }
            case 5: {
                const gid_t group = (variant & 1) != 0 ? 0 : kSecondGroup;
                if (::lchown(path.c_str(), static_cast<uid_t>(-1), group) == 0)
                    tree.listing += "    " + listed(relative) + " group " + std::to_string(group) + "\n";
                break;
            }
            case 6: {
                const uid_t owner = (variant & 1) != 0 ? 0 : kSecondUser;
                if (::lchown(path.c_str(), owner, static_cast<gid_t>(-1)) == 0)
                    tree.listing += "    " + listed(relative) + " given to user " + std::to_string(owner) + "\n";
                break;
            }
            default:
                open_reader(tree, relative);
                break;
        }
    }
}

base::Expected<Tree> make_tree(Bytes& bytes, const std::string& root, bool holds_readers) {
    Tree tree;
    tree.root = root;
    tree.holds_readers = holds_readers;
    auto top = open_folder(AT_FDCWD, root.c_str());
    if (!top) return top.error_value();
    tree.folders.push_back(std::move(*top));
    const size_t entries = take(bytes) % (kMaxEntries + 1);
    for (size_t k = 0; k < entries; ++k) {
        if (auto made = make_entry(tree, bytes); !made) return made.error_value();
    }
    return tree;
}

// The tree an input makes in a scratch folder, and its path.
struct Built {
    Tree tree;
    std::string path;
};

base::Expected<Built> build(std::span<const uint8_t> data, const std::string& root, bool holds_readers) {
    Bytes bytes{data};
    auto tree = make_tree(bytes, root, holds_readers);
    if (!tree) return tree.error_value();
    const uint8_t head = take(bytes);
    std::string path = absolute_path(bytes, root, 1 + head % 6, (head & 0x30) == 0x30);
    share_entries(*tree, bytes);
    dress_entries(*tree, bytes);
    return Built{std::move(*tree), std::move(path)};
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The shared-folder rule for a writer, as the README states it, written out again here: in
// a sticky folder that others may write, an entry but a folder is refused unless its owner
// is known and is the writer or the folder's owner. A writer that itself reads as a hidden
// overflow id is refused its own entries there.
bool rule_refuses(const struct stat& folder, const struct stat& entry, const Writer& writer) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (!shared || S_ISDIR(entry.st_mode)) return false;
    return !owner_known(entry.st_uid) || (entry.st_uid != writer.uid && entry.st_uid != folder.st_uid);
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

// The links of the tree that the shared-folder rule refuses the writer, relative to the root.
std::vector<std::string> refused_links(const Tree& tree, const Writer& writer) {
    std::vector<std::string> refused;
    for (const std::string& relative : tree.made) {
        struct stat link {};
        if (::lstat(full_path(tree, relative).c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) continue;
        const size_t slash = relative.rfind('/');
        struct stat folder {};
        const std::string parent = full_path(tree, slash == std::string::npos ? "" : relative.substr(0, slash));
        if (::stat(parent.c_str(), &folder) == 0 && rule_refuses(folder, link, writer)) refused.push_back(relative);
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

// What the kernel's lookup of a path gives, judged by the shared-folder rule for a writer.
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
                                           std::span<const std::string> refused, const Writer& writer) {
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
        if (place.exists && same_file(place.info, kernel.file) && rule_refuses(place.folder, kernel.file, writer))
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

std::string report(const Checked& checked, const std::string& kernel, const base::Expected<base::WalkedPath>& walked) {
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
    return report(
        checked,
        kernel_outcome(tree, kernel) + "; the rest from the walk's folder " + kernel_outcome(tree, rest, rest_error),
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
                            same_file(walked->info, kernel.file) &&
                            holds(walked->folder.get(), walked->name, kernel.file);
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
        return report(checked, "finds nothing, and would create '" + place.name + "' in " + where(tree, place.folder),
                      walked);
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
// change.
struct Entry {
    char kind = '?';
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string content;     // a file's bytes, a link's text (the scratch folder as $S)
    std::string acl;         // the access ACL as stored, empty without one
    std::string attributes;  // the user attributes, "name=value" a line each, by name
    std::string first_name;  // of the names the entry's inode has in the tree, the first
    ino_t ino = 0;

    // The same but for the inode: the same entry of another tree.
    bool same_but_inode(const Entry& other) const {
        return kind == other.kind && mode == other.mode && uid == other.uid && gid == other.gid &&
               content == other.content && acl == other.acl && attributes == other.attributes &&
               first_name == other.first_name;
    }
    bool operator==(const Entry& other) const { return same_but_inode(other) && ino == other.ino; }
};
using Snapshot = std::map<std::string, Entry>;

// An extended attribute of the entry itself; none where it has none.
std::optional<std::string> attribute(const std::string& path, const char* name) {
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string value(static_cast<size_t>(size), '\0');
        const ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            return value;
        }
    }
    return std::nullopt;
}

// The names of the entry's own extended attributes.
base::Expected<std::vector<std::string>> attribute_names(const std::string& path) {
    char listed[1024];
    const ssize_t listed_bytes = ::llistxattr(path.c_str(), listed, sizeof listed);
    if (listed_bytes < 0) return base::system_failure(errno);
    std::vector<std::string> names;
    for (ssize_t at = 0; at < listed_bytes; at += static_cast<ssize_t>(names.back().size()) + 1)
        names.emplace_back(listed + at);
    return names;
}

base::Expected<Entry> read_entry(const Tree& tree, const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return base::system_failure(errno);
    Entry entry{'?', info.st_mode & 07777, info.st_uid, info.st_gid, {}, {}, {}, {}, info.st_ino};
    if (S_ISDIR(info.st_mode)) {
        entry.kind = 'd';
    } else if (S_ISFIFO(info.st_mode)) {
        entry.kind = 'p';
    } else if (S_ISLNK(info.st_mode)) {
        entry.kind = 'l';
        std::string text(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
        if (n < 0) return base::system_failure(errno);
        text.resize(static_cast<size_t>(n));
        entry.content = shown(tree, text);
    } else if (S_ISREG(info.st_mode)) {
        entry.kind = 'f';
        const base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.valid()) return base::system_failure(errno);
        char buffer[256];
        for (ssize_t n; (n = ::read(file.get(), buffer, sizeof buffer)) != 0;) {
            if (n < 0) return base::system_failure(errno);
            entry.content.append(buffer, static_cast<size_t>(n));
        }
    }
    const auto names = attribute_names(path);
    if (!names) return names.error_value();
    std::map<std::string, std::string> user_attributes;
    for (const std::string& name : *names) {
        if (name == kAccessAcl) {
            entry.acl = attribute(path, kAccessAcl).value_or("");
        } else if (name.starts_with("user.")) {
            if (auto value = attribute(path, name.c_str())) user_attributes[name] = std::move(*value);
        }
    }
    for (const auto& [name, value] : user_attributes) entry.attributes += name + "=" + value + "\n";
    return entry;
}

// Each entry's first name among those of its inode, in the order of the names.
void name_inodes(Snapshot& entries) {
    std::map<ino_t, std::string> first;
    for (auto& [name, entry] : entries) {
        if (entry.kind == 'd') continue;
        entry.first_name = first.emplace(entry.ino, name).first->second;
    }
}

base::Expected<Snapshot> snapshot(const Tree& tree) {
    Snapshot entries;
    auto top = read_entry(tree, tree.root);
    if (!top) return top.error_value();
    entries["."] = std::move(*top);
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(tree.root, error), end; !error && it != end;
         it.increment(error)) {
        auto entry = read_entry(tree, it->path().string());
        if (!entry) return entry.error_value();
        entries[it->path().lexically_relative(tree.root).string()] = std::move(*entry);
    }
    if (error) return base::system_failure(error.value());
    name_inodes(entries);
    return entries;
}

std::string described(const Snapshot& entries, const std::string& name) {
    const auto found = entries.find(name);
    if (found == entries.end()) return "none";
    const Entry& entry = found->second;
    std::string text = std::string(1, entry.kind) + " " + octal(entry.mode) + " " + std::to_string(entry.uid) + ":" +
                       std::to_string(entry.gid) + " '" + entry.content + "'";
    if (!entry.acl.empty()) text += " ACL " + acl_text(entry.acl);
    if (!entry.attributes.empty()) text += " attributes '" + entry.attributes + "'";
    if (!entry.first_name.empty() && entry.first_name != name) text += " (a second name of " + entry.first_name + ")";
    return text + " inode " + std::to_string(entry.ino);
}

// A wanted inode that the writer makes anew: none of the tree's before it wrote.
constexpr ino_t kNewInode = 0;

// The entries that differ from what was wanted, a line each. With `kept`, the inodes the
// tree had before, every inode too: a wanted new one must be none of those.
std::string differences(const Snapshot& wanted, const Snapshot& found, const std::set<ino_t>* kept) {
    std::string text;
    auto add = [&](const std::string& name) {
        const auto a = wanted.find(name);
        const auto b = found.find(name);
        if (a != wanted.end() && b != found.end() && a->second.same_but_inode(b->second)) {
            if (kept == nullptr) return;
            if (a->second.ino == kNewInode ? kept->count(b->second.ino) == 0 : a->second.ino == b->second.ino) return;
        }
        text += "    " + name + ": wanted " + described(wanted, name) + ", found " + described(found, name) +
                (name.ends_with(".tmp") ? " (a temporary left behind)" : "") + "\n";
    };
    for (const auto& [name, entry] : wanted) add(name);
    for (const auto& [name, entry] : found) {
        if (wanted.count(name) == 0) add(name);
    }
    return text;
}

std::set<ino_t> inodes(const Snapshot& entries) {
    std::set<ino_t> all;
    for (const auto& [name, entry] : entries) all.insert(entry.ino);
    return all;
}

// The entries whose inode the writer changed.
std::string inode_changes(const Snapshot& before, const Snapshot& after) {
    std::string text;
    for (const auto& [name, entry] : before) {
        const auto found = after.find(name);
        if (found != after.end() && found->second.ino != entry.ino)
            text += "    " + name + ": inode " + std::to_string(entry.ino) + " became " +
                    std::to_string(found->second.ino) + "\n";
    }
    return text;
}

// A shell redirection (`> path`) as the writer: the kernel's creating open, then the bytes.
// A FIFO is opened without waiting: one without a reader (the copy's have none) that the
// writer may write answers "No such device or address".
struct Redirection {
    int error = 0;
    struct stat file {};
};

// Whether the kernel's guard of regular files or FIFOs in sticky folders is on: it may refuse
// a creating open of an existing file there that the writer, which opens existing files
// without O_CREAT and judges them by its own rule, is right to open.
bool sticky_creating_opens_guarded() {
    for (const char* setting : {"/proc/sys/fs/protected_regular", "/proc/sys/fs/protected_fifos"}) {
        const base::UniqueFd fd(::open(setting, O_RDONLY | O_CLOEXEC));
        char value = '0';
        if (fd.valid() && ::read(fd.get(), &value, 1) == 1 && value != '0') return true;
    }
    return false;
}

// Without content, the redirection's open alone. Where the kernel's sticky-folder guard
// refuses the creating open of a file that exists, the redirection is taken as it would be
// with the guard off, as on the machines this target was written on.
Redirection redirect(const std::string& path, const Writer& writer, std::optional<std::string_view> content) {
    static const bool kGuarded = sticky_creating_opens_guarded();
    Redirection redirection;
    const ActingAs acting(writer);
    constexpr int kFlags = O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    base::UniqueFd file(open_counted(AT_FDCWD, path, kFlags | O_CREAT, 0666));
    if (!file.valid() && errno == EACCES && kGuarded) {
        file.reset(open_counted(AT_FDCWD, path, kFlags));
        if (!file.valid() && errno == ENOENT) errno = EACCES;
    }
    if (!file.valid() || ::fstat(file.get(), &redirection.file) != 0) {
        redirection.error = errno;
        return redirection;
    }
    if (!content) return redirection;
    if (auto written = base::write_fd_all(file.get(), base::as_bytes(*content)); !written) redirection.error = EIO;
    if (file.close() != 0) redirection.error = EIO;
    return redirection;
}

// Whether the writer puts a new file in place of the regular file the path ends at rather
// than write it in place: none whose owner or group is nobody (a hidden overflow id), which
// no new file can be given; else any, as root; else its own, whose user attributes it may
// read and whose group it may give a new file (its own group, or the one the folder gives
// every new file), in a folder that takes a new file from it.
bool replaces(const Tree& tree, const Place& place, const Writer& writer) {
    const struct stat& file = place.info;
    if (!owner_known(file.st_uid) || !group_known(file.st_gid)) return false;
    if (writer.uid == 0) return true;
    if (file.st_uid != writer.uid) return false;
    const bool folder_gives_group = (place.folder.st_mode & S_ISGID) != 0 && file.st_gid == place.folder.st_gid;
    if (file.st_gid != writer.gid && !folder_gives_group) return false;
    const std::string path = full_path(tree, place_relative(place));
    const auto names = attribute_names(path);
    const bool user_attributes = names && std::any_of(names->begin(), names->end(), [](const std::string& name) {
                                     return name.starts_with("user.");
                                 });
    const base::UniqueFd folder(
        ::open(full_path(tree, place.folder_relative).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const ActingAs acting(writer);
    if (user_attributes && ::faccessat(folder.get(), place.name.c_str(), R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return ::faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// The bytes waiting in a FIFO, read without waiting.
std::string drain(int fd) {
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
}

// Whether the thread's system call is an open for writing that may wait: a FIFO's open
// without O_NONBLOCK waits for a reader, as a shell's does.
bool waits_in_open(const std::string& syscall_file) {
    char text[256] = {};
    const base::UniqueFd file(::open(syscall_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid() || ::read(file.get(), text, sizeof text - 1) <= 0) return false;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text) return false;
    unsigned long arguments[3] = {};
    for (unsigned long& argument : arguments) argument = std::strtoul(end, &end, 16);
    unsigned long flags = 0;
    if (number == SYS_openat) flags = arguments[2];
#ifdef SYS_open
    else if (number == SYS_open) flags = arguments[1];
#endif
    else return false;
    return (flags & O_ACCMODE) == O_WRONLY && (flags & O_NONBLOCK) == 0;
}

// While the writer runs: once its thread is seen waiting in an open for writing (or has
// not come back for seconds), every FIFO of the tree without a reader gets one, so that
// the writer goes on as a shell goes on once a reader comes.
class FifoWatch {
public:
    FifoWatch(const Tree& tree, const Snapshot& entries) {
        std::set<ino_t> read;
        for (const Reader& reader : tree.readers) read.insert(reader.ino);
        for (const auto& [name, entry] : entries) {
            if (entry.kind == 'p' && read.insert(entry.ino).second)
                fifos_.push_back({full_path(tree, name), entry.ino});
        }
        if (fifos_.empty()) return;
        const std::string syscall_file = "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/syscall";
        watcher_ = std::thread([this, syscall_file] {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!done_.load()) {
                if (waits_in_open(syscall_file) || std::chrono::steady_clock::now() > give_up) {
                    for (const auto& [path, ino] : fifos_)
                        readers_.push_back(
                            {path, ino, base::UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))});
                    waited_ = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    ~FifoWatch() { stop(); }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    // Once the writer is back: the readers opened for it.
    std::vector<Reader>& stop() {
        done_.store(true);
        if (watcher_.joinable()) watcher_.join();
        return readers_;
    }
    bool waited() const { return waited_; }

private:
    std::vector<std::pair<std::string, ino_t>> fifos_;
    std::atomic<bool> done_{false};
    std::thread watcher_;
    std::vector<Reader> readers_;
    bool waited_ = false;
};

// What the writer did: its status, whether it waited for a FIFO's reader, and the bytes
// each FIFO's reader got.
struct Written {
    base::Status status;
    bool waited = false;
    std::map<ino_t, std::string> received;
};

Written write_as_writer(Tree& tree, const std::string& path, const Snapshot& before) {
    std::vector<base::FilePiece> pieces;
    for (const std::string_view piece : kNewPieces) pieces.push_back({base::as_bytes(piece), kWriteWords});
    Written written;
    FifoWatch watch(tree, before);
    {
        const ActingAs acting(tree.writer);
        written.status = base::write_file(path, pieces, kWords, base::WriteMode::FollowLinks);
    }
    for (Reader& reader : watch.stop()) {
        if (reader.fd.valid()) written.received[reader.ino] += drain(reader.fd.get());
    }
    for (Reader& reader : tree.readers) written.received[reader.ino] += drain(reader.fd.get());
    written.waited = watch.waited();
    return written;
}

// The writer on the tree, against the rule and a shell redirection as the same user on a
// copy of the tree made from the same input.
std::string check_writer(Tree& tree, const std::string& path, std::span<const uint8_t> data,
                         const KernelLookup& root_kernel) {
    const Writer& writer = tree.writer;
    // The rule as it stands for the writer.
    std::optional<KernelLookup> own;
    if (writer.uid != ::geteuid()) {
        auto looked = kernel_lookup(tree, path, refused_links(tree, writer), writer);
        if (!looked) return "the kernel's lookup for the writer: " + looked.error() + "\n";
        own = std::move(*looked);
    }
    const KernelLookup& kernel = own ? *own : root_kernel;
    const Place place = final_place(tree, path);
    const bool names_file = place.kind != Place::NoFileName;
    const bool refused = names_file && !kernel.refusal.empty();
    // A file outside the tree is never written.
    if (names_file && !refused) {
        const bool opened_outside = root_kernel.opened.valid() && !S_ISDIR(root_kernel.file.st_mode) &&
                                    (place.kind != Place::Inside || !place.exists ||
                                     !same_file(place.info, root_kernel.file));
        if (opened_outside ||
            (!root_kernel.opened.valid() && root_kernel.error == ENOENT && place.kind == Place::Outside))
            return {};
    }
    // A path that names no file is refused by the kernel: the writer may refuse it before,
    // for a link the rule refuses on the way, or leave it to the kernel; so too where the
    // kernel runs out of links where a refused link might have been the last.
    const bool refusal_allowed = names_file ? kernel.refusal_may_come_first : !kernel.refusal.empty();

    std::string content;
    for (const std::string_view piece : kNewPieces) content += piece;
    const auto before = snapshot(tree);
    if (!before) return "reading the tree before the writer: " + before.error() + "\n";
    const std::string kernel_text = kernel_outcome(tree, kernel);
    Written written = write_as_writer(tree, path, *before);
    auto after = snapshot(tree);
    if (!after) return "reading the tree after the writer: " + after.error() + "\n";
    // A failure that changed nothing is asked again where it is the machine's, not the
    // path's. The writer hands a path that names no file to the kernel whole, whose lookup
    // may run out of links as the oracle's may (open_counted) where the kernel's did not.
    // A signal whose handler asks for no restart (libFuzzer's timer, every half of its
    // -timeout) cuts short the open that waits for a FIFO's reader.
    const std::string loop_words = std::string(kWords.create) + base::system_error_text(ELOOP);
    const std::string interrupted_words = std::string(kWords.create) + base::system_error_text(EINTR);
    const auto by_the_machine = [&](const base::Status& status) {
        return !status &&
               ((status.error() == loop_words && root_kernel.error != ELOOP) || status.error() == interrupted_words);
    };
    for (int tries = 1; tries < kLoopTries && by_the_machine(written.status) && *after == *before; ++tries) {
        written = write_as_writer(tree, path, *before);
        after = snapshot(tree);
        if (!after) return "reading the tree after the writer: " + after.error() + "\n";
    }

    // The shell redirection: where the writer wrote, on a copy of the tree, kept until the
    // writer's tree is judged against it; where it failed, only opened, on its tree (found
    // unchanged below, or the writer is wrong anyway).
    Redirection shell;
    std::optional<ScratchFolder> copy_folder;
    std::optional<Built> copy;
    if (!refused && written.status) {
        copy_folder.emplace();
        if (copy_folder->path.empty()) return "no scratch folder for the copy\n";
        auto made = build(data, copy_folder->path, false);
        if (!made) return "making the copy of the tree: " + made.error() + "\n";
        copy = std::move(*made);
        shell = redirect(copy->path, writer, content);
    } else if (!refused) {
        shell = redirect(path, writer, std::nullopt);
    }

    const std::string denied = std::string(kWords.create) + base::system_error_text(EACCES);
    const std::set<ino_t> kept = inodes(*before);
    const bool fifo = place.exists && S_ISFIFO(place.info.st_mode);
    std::string wanted_text;
    std::string wanted_words;  // empty where the writer must succeed
    std::string changes;
    ino_t fed = 0;  // the FIFO whose reader must get the bytes
    if (refused) {
        wanted_text = "fails: " + denied + " (the shared-folder rule)";
        wanted_words = denied;
        changes = differences(*before, *after, &kept);
    } else if (shell.error == ENXIO && fifo) {
        wanted_text = "writes into the FIFO " + place_relative(place) + ", its reader getting the bytes";
        fed = place.info.st_ino;
        changes = differences(*before, *after, &kept);
    } else if (shell.error != 0) {
        wanted_words = std::string(kWords.create) + base::system_error_text(shell.error);
        wanted_text = "fails: " + wanted_words + " (a shell redirection's words)";
        changes = differences(*before, *after, &kept);
    } else if (!copy) {
        wanted_text = "writes where a shell redirection opens " + where(tree, shell.file);
        changes = differences(*before, *after, &kept);
    } else if (place.kind != Place::Inside) {
        wanted_text = "(the shell redirection writes, but the kernel's lookup found " +
                      std::string(place.kind == Place::NoFileName ? "no file name" : "nothing in the tree") + ")";
        changes = "    the oracle's own lookups disagree\n";
    } else if (place.exists && S_ISREG(place.info.st_mode) && replaces(tree, place, writer)) {
        wanted_text = "replaces " + place_relative(place) + " with a new file carrying what it grants";
        Snapshot wanted = *before;
        Entry& entry = wanted[place_relative(place)];
        entry.content = content;
        entry.mode &= 0777;
        entry.ino = kNewInode;
        name_inodes(wanted);
        changes = differences(wanted, *after, &kept);
    } else {
        wanted_text = (place.exists ? "writes " : "creates ") + place_relative(place) +
                      " as the shell redirection does, every inode kept";
        const auto shell_after = snapshot(copy->tree);
        if (!shell_after) return "reading the copy after the shell: " + shell_after.error() + "\n";
        changes = differences(*shell_after, *after, nullptr) + inode_changes(*before, *after);
    }
    // Only the FIFO written has bytes for its reader.
    std::string fifo_text;
    if (fed != 0 && written.received.count(fed) == 0) fifo_text += "    the FIFO written had no reader\n";
    for (const auto& [ino, bytes] : written.received) {
        if (bytes != (ino == fed ? content : std::string()))
            fifo_text += "    the reader of FIFO inode " + std::to_string(ino) + " got '" + bytes + "'\n";
    }

    const std::string got = (written.status ? "succeeds" : "fails: " + written.status.error()) +
                            (written.waited ? " (having waited for a FIFO's reader)" : "");
    bool right = changes.empty() && fifo_text.empty();
    if (wanted_words.empty()) right = right && written.status.ok();
    else
        right = right && !written.status &&
                (written.status.error() == wanted_words || (refusal_allowed && written.status.error() == denied));
    if (right) return {};
    const std::string shell_text = refused ? "not asked"
                                           : (shell.error != 0
                                                  ? "fails: " + base::system_error_text(shell.error)
                                                  : "opens " + std::string(S_ISREG(shell.file.st_mode) ? "a file"
                                                                                                       : "a FIFO")) +
                                                 (copy ? ", on a copy of the tree" : ", on the tree after the writer");
    return "writer and kernel differ\n  tree ($S the scratch folder):\n" + tree.listing +
           "  path: " + shown(tree, path) + "\n  writer: user " + std::to_string(writer.uid) +
           "\n  kernel: " + kernel_text + "\n  shell redirection: " + shell_text + "\n  wanted: " + wanted_text +
           "\n  got: " + got + "\n" + (changes.empty() ? "" : "  tree, where it is not as wanted:\n" + changes) +
           (fifo_text.empty() ? "" : "  FIFOs:\n" + fifo_text);
}

// One input in its own scratch folder, removed before any report leaves.
std::string run(std::span<const uint8_t> data) {
    const ScratchFolder scratch;
    if (scratch.path.empty()) return "no scratch folder under the temporary folder\n";
    auto built = build(data, scratch.path, true);
    if (!built) return "making the scratch tree: " + built.error() + "\n";
    Tree& tree = built->tree;
    const std::string& path = built->path;
    const Writer runner;
    auto kernel = kernel_lookup(tree, path, refused_links(tree, runner), runner);
    if (!kernel) return "the kernel's lookup: " + kernel.error() + "\n";
    if (std::string walk = compare_walk(tree, path, *kernel); !walk.empty()) return walk;
    return check_writer(tree, path, data, *kernel);
}

}  // namespace

// What this run judges otherwise than root's in the first namespace, a line each at the start.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    const IdFacts& facts = id_facts();
    if (::geteuid() == 0 && !facts.no_second_user.empty())
        std::fprintf(stderr, "path_walk_fuzz: cannot act as user %u here (%s): every input is written as root\n",
                     static_cast<unsigned>(kSecondUser), facts.no_second_user.c_str());
    if (facts.overflow_uid_hidden || facts.overflow_gid_hidden) {
        std::string hidden;
        if (facts.overflow_uid_hidden) hidden = "owners that read as " + std::to_string(facts.overflow_uid);
        if (facts.overflow_gid_hidden)
            hidden += (hidden.empty() ? "" : " and ") + std::string("groups that read as ") +
                      std::to_string(facts.overflow_gid);
        std::fprintf(stderr,
                     "path_walk_fuzz: %s are nobody here (a user namespace's map or an idmapped mount hides "
                     "them)\n",
                     hidden.c_str());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string mismatch = run({data, size});
    if (!mismatch.empty()) {
        std::fputs(mismatch.c_str(), stderr);
        __builtin_trap();
    }
    return 0;
}
