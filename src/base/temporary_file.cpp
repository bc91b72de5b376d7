#include "base/temporary_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "base/system_error.hpp"

namespace base {
namespace {

// A name is drawn this many times before the folder is given up on: only another writer
// drawing the same twelve characters could make one draw fail.
constexpr int kMaxTemporaryTries = 100;
constexpr size_t kRandomCharacters = 12;
constexpr std::string_view kNameAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Twelve characters from the kernel's random source (62^12, about 71 bits), as mkstemp
// draws them. Where the source is not ready yet (early at boot), a mix of the clock, the
// process id and the address space's layout stands in: unlikely to repeat, and a taken
// name only costs another draw.
std::string random_part() {
    std::array<uint8_t, kRandomCharacters> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
        struct timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                       (static_cast<uint64_t>(::getpid()) << 17) ^ reinterpret_cast<uintptr_t>(&now);
        for (uint8_t& byte : bytes) {
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            byte = static_cast<uint8_t>(mix >> 56);
        }
    }
    std::string part(kRandomCharacters, '\0');
    for (size_t k = 0; k < kRandomCharacters; ++k) part[k] = kNameAlphabet[bytes[k] % kNameAlphabet.size()];
    return part;
}

// A name claimed in a folder, with the guard that removes it on a stop signal; or the
// errno of the failure.
struct ClaimedName {
    std::string name;
    RemovedOnStop guard;
    int error = 0;
};

// Claims "{stem}.{random}.tmp" for the first draw that `make` can create (it returns 0, or
// an errno: EEXIST for a name that is taken), with the stop signals held back and the
// guard taken first, so that the name is guarded from the moment it exists; a name that
// cannot be guarded is never made.
template <typename Make>
ClaimedName claim_name(int folder, std::string_view stem, Make make) {
    for (int attempt = 0; attempt < kMaxTemporaryTries; ++attempt) {
        std::string name = fmt::format("{}.{}.tmp", stem, random_part());
        const StopSignalsHeld held;
        auto guard = RemovedOnStop::guard(folder, name);
        if (!guard) return {"", RemovedOnStop(), name.size() > NAME_MAX ? ENAMETOOLONG : EMFILE};
        const int error = make(name);
        if (error == EEXIST) continue;
        if (error != 0) return {"", RemovedOnStop(), error};
        return {std::move(name), std::move(*guard), 0};
    }
    return {"", RemovedOnStop(), EEXIST};
}

}  // namespace

TemporaryFile::TemporaryFile(int folder, UniqueFd file, std::string name, RemovedOnStop guard)
    : folder_(folder), file_(std::move(file)), name_(std::move(name)), guard_(std::move(guard)) {}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : folder_(other.folder_),
      file_(std::move(other.file_)),
      name_(std::move(other.name_)),
      guard_(std::move(other.guard_)) {
    other.name_.clear();
}

void TemporaryFile::discard() {
    file_.reset();
    if (name_.empty()) return;
    const StopSignalsHeld held;
    ::unlinkat(folder_, name_.c_str(), 0);
    forget_name();
}

void TemporaryFile::forget_name() {
    guard_.release();
    name_.clear();
}

int TemporaryFile::link_as(const std::string& name) const {
    // Linking a descriptor needs a privilege; its /proc name needs only /proc.
    if (::linkat(file_.get(), "", folder_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    const std::string by_descriptor = fmt::format("/proc/self/fd/{}", file_.get());
    return ::linkat(AT_FDCWD, by_descriptor.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int TemporaryFile::give_name(std::string_view stem) {
    ClaimedName claimed = claim_name(folder_, stem, [&](const std::string& name) { return link_as(name); });
    if (claimed.error != 0) return claimed.error;
    name_ = std::move(claimed.name);
    guard_ = std::move(claimed.guard);
    return 0;
}

int TemporaryFile::rename_over(const std::string& target) {
    const StopSignalsHeld held;
    if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) return errno;
    forget_name();
    return 0;
}

int TemporaryFile::rename_to_new(const std::string& target) {
    const StopSignalsHeld held;
    if (::renameat2(folder_, name_.c_str(), folder_, target.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system that cannot rename without replacing can still link: a link never
        // replaces, and the temporary's name then goes.
        if (errno != EINVAL) return errno;
        if (::linkat(folder_, name_.c_str(), folder_, target.c_str(), 0) != 0) return errno;
        ::unlinkat(folder_, name_.c_str(), 0);
    }
    forget_name();
    return 0;
}

Expected<TemporaryFile> create_temporary_file(int folder, std::string_view stem, mode_t mode, TemporaryKind kind) {
    if (kind == TemporaryKind::Unnamed) {
        UniqueFd file(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (!file.valid()) return system_failure(errno);
        return TemporaryFile(folder, std::move(file), "", RemovedOnStop());
    }
    UniqueFd file;
    ClaimedName claimed = claim_name(folder, stem, [&](const std::string& name) {
        file.reset(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        return file.valid() ? 0 : errno;
    });
    if (claimed.error != 0) return system_failure(claimed.error);
    return TemporaryFile(folder, std::move(file), std::move(claimed.name), std::move(claimed.guard));
}

}  // namespace base
