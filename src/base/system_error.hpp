// The operating system's words for an errno value.
#pragma once

#include <string>

namespace base {

// The system's description of an errno value ("No such file or directory").
std::string system_error_text(int error_number);

}  // namespace base
