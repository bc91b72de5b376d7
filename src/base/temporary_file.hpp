// A file's new content while it is written, in the folder of the file it will replace,
// such that no ending of the process leaves it behind: it has no name while it is written
// where the file system allows (O_TMPFILE; it vanishes with its last descriptor), and a
// name only once it is complete, just before the rename. Where the file system has no
// unnamed files, it is written under a name from the start, and that name is removed on
// failure and on SIGINT, SIGTERM and SIGHUP, after which the process ends as that signal
// ends it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/unique_fd.hpp"

namespace base {

enum class TemporaryKind {
    // Unnamed where the file system can, else named.
    Unnamed,
    Named,
};

class TemporaryFile {
public:
    TemporaryFile(int folder, UniqueFd file, std::string name, int slot);
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    // Closes the file and removes its name, if it has one and kept none.
    ~TemporaryFile() { discard(); }
    // As the destructor does, now.
    void discard();

    int fd() const { return file_.get(); }
    bool named() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

    // Names an unnamed file "{stem}.{pid}.{n}.tmp" in its folder, the first n that no file
    // has: 0, or the errno of the failure (ENOENT or EPERM where neither the privilege to
    // link a descriptor nor /proc is there).
    [[nodiscard]] int give_name(std::string_view stem);
    // Closes the file: 0, or the errno of the failed close.
    [[nodiscard]] int close() { return file_.close(); }
    // Renames the named file over `target` in the same folder, after which it is no
    // longer removed: 0, or the errno of the failure.
    [[nodiscard]] int rename_over(const std::string& target);

private:
    // The name is no longer this file's to remove.
    void forget_name();

    int folder_;
    UniqueFd file_;
    std::string name_;
    int slot_;
};

// Creates the temporary in the folder (a descriptor, O_PATH will do, that outlives it) with
// the mode (before the umask); a named one as "{stem}.{pid}.{n}.tmp", created exclusively
// and never through a link. The system's error text.
[[nodiscard]] Expected<TemporaryFile> create_temporary_file(int folder, std::string_view stem, mode_t mode,
                                                            TemporaryKind kind);

}  // namespace base
