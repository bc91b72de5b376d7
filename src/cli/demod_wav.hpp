// demod-wav's reading of a capture path: its extension is the format hint.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// The text after the last "." of the path's final file-name component, when that dot is
// not the component's first character ("capture." gives ""); "cu8" when there is no such
// extension, when the final component is no plain name ("..", "/") or when the extension
// is not UTF-8.
std::string capture_hint_for_path(std::string_view path);

}  // namespace cli
