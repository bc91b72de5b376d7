#include "cli/files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "cli/output.hpp"
#include "base/crc.hpp"

namespace cli {
namespace {

// Closes the descriptor on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

FileRead read_whole_file(std::string_view path) {
    FileRead result;
    const std::string name(path);
    Descriptor file{::open(name.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        result.error = system_error_text(errno);
        return result;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        result.error = system_error_text(errno);
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.error = system_error_text(EISDIR);
        return result;
    }
    // The size is a hint: pipes and special files report 0, and a file may grow.
    if (S_ISREG(info.st_mode) && info.st_size > 0) result.bytes.reserve(static_cast<size_t>(info.st_size));
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = system_error_text(errno);
            result.bytes.clear();
            return result;
        }
        if (n == 0) break;
        result.bytes.insert(result.bytes.end(), chunk, chunk + n);
    }
    return result;
}

FileView::FileView(FileView&& other) noexcept
    : error(std::move(other.error)),
      map_(std::exchange(other.map_, nullptr)),
      map_size_(std::exchange(other.map_size_, 0)),
      read_(std::move(other.read_)) {}

FileView& FileView::operator=(FileView&& other) noexcept {
    if (this != &other) {
        release();
        error = std::move(other.error);
        map_ = std::exchange(other.map_, nullptr);
        map_size_ = std::exchange(other.map_size_, 0);
        read_ = std::move(other.read_);
    }
    return *this;
}

FileView::~FileView() { release(); }

void FileView::release() {
    if (map_ != nullptr) ::munmap(map_, map_size_);
    map_ = nullptr;
    map_size_ = 0;
}

std::span<const uint8_t> FileView::bytes() const {
    if (map_ != nullptr) return {static_cast<const uint8_t*>(map_), map_size_};
    return read_;
}

FileView view_whole_file(std::string_view path) {
    FileView view;
    const std::string name(path);
    {
        Descriptor file{::open(name.c_str(), O_RDONLY | O_CLOEXEC)};
        if (file.fd < 0) {
            view.error = system_error_text(errno);
            return view;
        }
        struct stat info {};
        if (::fstat(file.fd, &info) != 0) {
            view.error = system_error_text(errno);
            return view;
        }
        if (S_ISDIR(info.st_mode)) {
            view.error = system_error_text(EISDIR);
            return view;
        }
        if (S_ISREG(info.st_mode) && info.st_size > 0) {
            const size_t size = static_cast<size_t>(info.st_size);
            void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
            if (map != MAP_FAILED) {
                view.map_ = map;
                view.map_size_ = size;
                return view;
            }
        }
    }
    // Not mappable: read it whole.
    FileRead read = read_whole_file(path);
    view.error = std::move(read.error);
    view.read_ = std::move(read.bytes);
    return view;
}

std::optional<std::string> create_parent_directories(std::string_view path) {
    const std::filesystem::path parent = std::filesystem::path(std::string(path)).parent_path();
    if (parent.empty()) return std::nullopt;
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return ec.message();
    return std::nullopt;
}

std::optional<SideFileError> write_side_file_pieces(std::string_view path, std::span<const std::span<const uint8_t>> pieces) {
    (void)create_parent_directories(path);  // the open reports what went wrong there
    const std::string name(path);
    Descriptor file{::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (file.fd < 0) return SideFileError{SideFileError::Step::Create, 0, system_error_text(errno)};
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (const int error = write_fd_all(file.fd, pieces[i]); error != 0) return SideFileError{SideFileError::Step::Write, i, system_error_text(error)};
    }
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) return SideFileError{SideFileError::Step::Write, pieces.size(), system_error_text(errno)};
    return std::nullopt;
}

std::optional<std::string> write_side_file(std::string_view path, std::span<const uint8_t> bytes) {
    if (auto error = write_side_file_pieces(path, std::span<const std::span<const uint8_t>>(&bytes, 1))) return std::move(error->text);
    return std::nullopt;
}

std::optional<std::string> write_side_file(std::string_view path, std::string_view text) {
    return write_side_file(path, base::as_bytes(text));
}

}  // namespace cli
