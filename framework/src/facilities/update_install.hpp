// Installing a verified update package into the install layout:
//
//   <prefix>/lib/scrivan/current      link to the folder of the version that starts next
//   <prefix>/lib/scrivan/<version>/   one application folder per version (bin/, share/)
//
// The package (a gzip tar of an application folder) is unpacked into a new hidden folder
// beside the current one, written to disk, given its version's name and made current by
// replacing the link in one rename. Until that rename the old version is untouched and starts
// as before; after it the new version starts. The running program keeps its own folder.
#pragma once

#include <filesystem>
#include <string>

#include "configuration/semantic_version.hpp"
#include "framework/result.hpp"

namespace scrivan::framework::detail {

struct InstallLayout {
  std::filesystem::path versions_folder;  // holds "current" and the version folders
  std::filesystem::path running_folder;   // the application folder of the running program
};

// `program` is the running program's real path. An error when it does not run from an
// installed application folder (for example from its build tree).
Result<InstallLayout> find_install_layout(const std::filesystem::path& program);

// The real path of the running program.
Result<std::filesystem::path> running_program();

// Unpacks and switches; returns the new version's folder. Refuses when the layout cannot be
// written by this user (a system-wide install) or the package is not an application folder.
Result<std::filesystem::path> install_package(const InstallLayout& layout,
                                              const std::filesystem::path& package,
                                              const config::SemanticVersion& version);

// The folder the link "current" names, if it names one.
std::filesystem::path current_folder(const InstallLayout& layout);

}  // namespace scrivan::framework::detail
