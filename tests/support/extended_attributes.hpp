// A file's extended attributes as a test sets and reads them, by path.
#pragma once

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace testsupport {

// The attribute's value, or "(none: WHY)" where the file has none or it cannot be read.
inline std::string attribute(const std::filesystem::path& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (n < 0) return "(none: " + std::string(std::strerror(errno)) + ")";
    value.resize(static_cast<size_t>(n));
    return value;
}

inline void set_attribute(const std::filesystem::path& path, const char* name, const std::string& value) {
    ASSERT_EQ(::setxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name << ": " << std::strerror(errno);
}

}  // namespace testsupport
