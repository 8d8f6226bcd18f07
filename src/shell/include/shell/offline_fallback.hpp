// The setup step that starts the offline watcher (offline_watcher.hpp) for the main window.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/application.hpp"
#include "framework/http_client.hpp"
#include "framework/result.hpp"

namespace scrivan::shell {

// Checks the offline page, the service root, the main window and the probe client, then starts
// the watcher on a thread of its own and returns without waiting for it.
framework::Result<void> setup_offline_fallback(
    const framework::ApplicationHandle& app,
    std::shared_ptr<const std::atomic<bool>> trusted_page_loaded);

// One health probe: up when the final response head carries a 2xx status; the body is never
// read. Transport errors and timeouts count as down.
bool probe_finds_service_up(const framework::HttpClient& client, const std::string& probe_url);

// A path between double quotes with quotes, backslashes and control characters escaped, as
// the setup step's messages show it.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace scrivan::shell
