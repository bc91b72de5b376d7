// The operating system's words for an errno value.
#pragma once

#include <string>

#include "base/expected.hpp"

namespace base {

// The system's description of an errno value ("No such file or directory").
std::string system_error_text(int error_number);

// The failure a system call's errno stands for, carrying that description.
inline Error system_failure(int error_number) {
    return Error{system_error_text(error_number), ErrorKind::Failed, error_number};
}

}  // namespace base
