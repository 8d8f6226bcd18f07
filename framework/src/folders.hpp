// Where the application keeps its per-user files.
#pragma once

#include <filesystem>
#include <string_view>

#include "framework/result.hpp"

namespace scrivan::framework::detail {

// $XDG_DATA_HOME (when absolute) or $HOME/.local/share, then the identifier.
Result<std::filesystem::path> data_folder_for(std::string_view identifier);
// $XDG_RUNTIME_DIR/<identifier>, else the data folder; empty when neither can be resolved.
std::filesystem::path private_runtime_folder(std::string_view identifier);
// share/scrivan beside the program's installation, or the source tree's resources/ when the
// program runs from its build tree.
Result<std::filesystem::path> installed_resource_folder();

}  // namespace scrivan::framework::detail
