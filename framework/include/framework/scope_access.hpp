// What a facility may reach: the scopes the command authority grants a call, and the page's own
// file scope (PageFileScope: the staged drops, kept across runs, and the files the user picks).
#pragma once

#include <string_view>
#include <vector>

#include "configuration/permissions.hpp"
#include "framework/application.hpp"
#include "framework/commands.hpp"
#include "framework/facilities/file_access.hpp"

namespace scrivan::framework {

struct CommandScope {
  std::vector<config::ScopeDatum> allow;
  std::vector<config::ScopeDatum> deny;
};

// The facility's global scope (by its key, "fs") followed by the command scopes of the grants the
// call was admitted with.
CommandScope command_scope(const CommandCall& call, std::string_view facility_key);

// The page's file scope; nullptr when the file-access facility is not part of the application.
PageFileScope* page_file_scope(const ApplicationHandle& app);

}  // namespace scrivan::framework
