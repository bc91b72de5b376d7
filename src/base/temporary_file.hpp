// A file's new content while it is written, in the folder of the file it will replace,
// such that no ending of the process leaves it behind: it has no name while it is written
// where the file system allows (O_TMPFILE; it vanishes with its last descriptor), and once
// it is complete it is linked straight to its final name, or, to replace a file, named and
// renamed over it at once. Where the file system has no unnamed files, it is written under
// a name from the start, and that name is removed on failure and when a stop signal ends
// the process (stop_signals.hpp). A temporary's name is "{stem}.{random}.tmp", twelve
// letters and digits that another user cannot guess, so none can take them first.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/stop_signals.hpp"
#include "base/unique_fd.hpp"

namespace base {

enum class TemporaryKind {
    // Unnamed where the file system can, else named.
    Unnamed,
    Named,
};

class TemporaryFile {
public:
    TemporaryFile(int folder, UniqueFd file, std::string name, RemovedOnStop guard);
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

    // Links the unnamed file to `target` in its folder, where no file has that name; it is
    // then the target's and no longer removed. 0, or the errno of the failure: EEXIST where
    // a file has the name, ENOENT or EPERM where neither the privilege to link a
    // descriptor nor /proc is there.
    [[nodiscard]] int link_as(const std::string& target) const;
    // Names an unnamed file "{stem}.{random}.tmp" in its folder: 0, or the errno of the
    // failure, as for link_as.
    [[nodiscard]] int give_name(std::string_view stem);
    // Closes the file: 0, or the errno of the failed close.
    [[nodiscard]] int close() { return file_.close(); }
    // Renames the named file over `target` in the same folder, after which it is no
    // longer removed: 0, or the errno of the failure.
    [[nodiscard]] int rename_over(const std::string& target);
    // Renames the named file to `target` in the same folder where no file has that name: 0,
    // or the errno of the failure (EEXIST where a file has it).
    [[nodiscard]] int rename_to_new(const std::string& target);

private:
    // The name is no longer this file's to remove.
    void forget_name();

    int folder_;
    UniqueFd file_;
    std::string name_;
    RemovedOnStop guard_;
};

// Creates the temporary in the folder (a descriptor, O_PATH will do, that outlives it) with
// the mode (before the umask); a named one as "{stem}.{random}.tmp", created exclusively
// and never through a link. The system's error text.
[[nodiscard]] Expected<TemporaryFile> create_temporary_file(int folder, std::string_view stem, mode_t mode,
                                                            TemporaryKind kind);

}  // namespace base
