/*
 * Looks up errno texts in the standard library's system category.
 */
#include "base/system_error.hpp"

#include <system_error>

namespace base {

std::string system_error_text(int error_number) { return std::system_category().message(error_number); }

}  // namespace base
