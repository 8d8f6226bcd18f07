// The setup step that starts the offline watcher (offline_watcher.hpp) for the main window.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "framework/application.hpp"
#include "framework/http_client.hpp"
#include "framework/result.hpp"
#include "framework/window.hpp"
#include "url/parsed_url.hpp"

namespace scrivan::shell {

// What the watcher is handed, owned by its thread for its whole life.
struct OfflineWatcherResources {
  framework::HttpClient probe_client;  // its transport is set up by the first probe
  framework::WebWindow main_window;
  url::ParsedUrl offline_page;
  url::ParsedUrl service_root;
  std::string probe_url;
  std::shared_ptr<const std::atomic<bool>> trusted_page_loaded;
};

using OfflineWatcherLauncher = std::function<void(OfflineWatcherResources)>;

// Runs the watcher on a plain thread of its own with the platform's stack size, never joined.
void launch_offline_watcher(OfflineWatcherResources resources);

// Checks the offline page, the service root, the main window and the probe client, then hands
// them to the launcher and returns without waiting for the watcher.
framework::Result<void> setup_offline_fallback(
    const framework::ApplicationHandle& app,
    std::shared_ptr<const std::atomic<bool>> trusted_page_loaded,
    const OfflineWatcherLauncher& launch = launch_offline_watcher);

// One health probe: up when the final response head carries a 2xx status; the body is never
// read. Transport errors and timeouts count as down.
bool probe_finds_service_up(const framework::HttpClient& client, const std::string& probe_url);

// A path between double quotes with quotes, backslashes and control characters escaped, as
// the setup step's messages show it.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace scrivan::shell
