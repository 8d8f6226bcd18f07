// Keeps the page's file-access scope across runs (no page commands).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/application.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

// The file in the application data folder that holds the page's file scope.
inline constexpr std::string_view persisted_scope_file_name = "page-file-scope";

// Started after the file-access facility: restores the scope saved by the last run and saves
// the scope after every addition. Without an application data folder the scope lasts one run.
class PersistedScopeFacility : public Facility {
 public:
  void start(const ApplicationHandle& app) override;
};

// The saved form: each canonical path followed by a NUL byte (the one byte no path holds).
std::string persisted_scope_text(const std::vector<std::filesystem::path>& files);
std::vector<std::filesystem::path> parse_persisted_scope(std::string_view text);

}  // namespace scrivan::framework
