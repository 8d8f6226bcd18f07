/*
 * Prepares and starts a background watcher that can send the main window to a bundled offline page
 * or to the service's root page. setup_offline_fallback() gathers the page, the root, the window
 * and an HTTP client, and calls the launcher only once it has them all. launch_offline_watcher()
 * gives them to a new thread, where watch_service() wraps them in callbacks for
 * run_offline_watcher(). The quoting helpers make paths readable in error messages.
 */
#include "shell/offline_fallback.hpp"

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "framework/http_client.hpp"
#include "framework/thread.hpp"
#include "framework/window.hpp"
#include "shell/focus_main_window.hpp"
#include "shell/offline_watcher.hpp"
#include "url/parsed_url.hpp"
#include "url/utf8.hpp"

namespace scrivan::shell {
namespace {

// Given to the HTTP client as its timeout, so a service that does not answer cannot hold up a
// probe for long.
constexpr std::chrono::milliseconds probe_timeout{4'000};

void watch_service(const OfflineWatcherResources& resources) {
  // The callbacks refer to resources without owning it; the thread's shared pointer keeps it alive
  // while the watcher runs.
  const OfflineWatcherEnvironment environment{
      .service_is_up =
          [&] { return probe_finds_service_up(resources.probe_client, resources.probe_url); },
      .navigate =
          [&](WatcherDestination destination) {
            return framework::navigate_web_window(resources.main_window,
                                                  destination == WatcherDestination::OfflinePage
                                                      ? resources.offline_page
                                                      : resources.service_root);
          },
      .sleep = [](std::chrono::seconds duration) { std::this_thread::sleep_for(duration); },
      .trusted_page_loaded = [&] { return resources.trusted_page_loaded->load(); },
      .write_line = [](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); },
  };
  run_offline_watcher(environment);
}

framework::Result<url::ParsedUrl> offline_page_url(const framework::ApplicationHandle& app) {
  auto folder = framework::resource_folder(app);
  if (!folder) {
    return std::unexpected(std::move(folder.error()));
  }
  const auto path = *folder / "offline.html";
  auto file_url = url::file_url_from_path(path);
  if (!file_url) {
    return std::unexpected("offline.html is not at a usable path: " + quoted_path(path));
  }
  std::error_code error;
  // With the error argument a failed check does not throw; it yields false and is reported as a
  // missing file.
  if (!std::filesystem::is_regular_file(path, error)) {
    return std::unexpected("offline.html missing from bundle resources: " + quoted_path(path));
  }
  return file_url;
}

std::string escaped_byte(unsigned char byte) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\0':
      return "\\0";
    default:
      break;
  }
  if (byte < 0x20 || byte == 0x7f) {
    char code[8];
    std::snprintf(code, sizeof code, "\\u{%x}", byte);
    return code;
  }
  return std::string(1, static_cast<char>(byte));
}

// One UTF-8 sequence of a path: bytes that are no UTF-8 as "\xNN", control characters as
// escapes, everything else as it is.
std::string escaped_sequence(std::string_view bytes, bool valid) {
  if (!valid) {
    std::string escaped;
    for (const char byte : bytes) {
      char code[8];
      // The cast keeps a byte such as 0xFF from being sign-extended where char is signed, so it
      // prints as \xFF.
      std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(byte));
      escaped += code;
    }
    return escaped;
  }
  if (bytes.size() == 1)
    return escaped_byte(static_cast<unsigned char>(bytes[0]));
  // A valid sequence that is not one byte long has at least two, so this index exists.
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (static_cast<unsigned char>(bytes[0]) == 0xC2 && second < 0xA0) {
    char code[12];  // U+0080 to U+009F, the second block of control characters
    std::snprintf(code, sizeof code, "\\u{%x}", second);
    return code;
  }
  return std::string(bytes);
}

}  // namespace

void launch_offline_watcher(OfflineWatcherResources resources) {
  // Shared ownership lets the resources live as long as the thread's callable, after this function
  // has returned.
  auto owned = std::make_shared<const OfflineWatcherResources>(std::move(resources));
  framework::spawn_thread([owned] { watch_service(*owned); });
}

// Each failure returns before launch is called, so no watcher starts with incomplete resources.
framework::Result<void> setup_offline_fallback(
    const framework::ApplicationHandle& app,
    std::shared_ptr<const std::atomic<bool>> trusted_page_loaded,
    const OfflineWatcherLauncher& launch) {
  auto offline_page = offline_page_url(app);
  if (!offline_page) {
    return std::unexpected(std::move(offline_page.error()));
  }
  const auto& service = framework::application_context(app).configuration.build_settings;
  const std::string origin = service.frontend_location.origin();
  // The origin carries no path, so the slash makes it the address of the root page.
  auto service_root = url::parse_absolute_url(origin + "/");
  if (!service_root) {
    return std::unexpected(std::move(service_root.error()));
  }
  auto window = framework::find_web_window(app, main_window_label);
  if (!window) {
    return std::unexpected(std::string("main window not found"));
  }
  auto client = framework::build_http_client({.timeout = probe_timeout});
  if (!client) {
    return std::unexpected(std::move(client.error()));
  }
  launch(OfflineWatcherResources{std::move(*client), std::move(*window), std::move(*offline_page),
                                 std::move(*service_root), origin + "/api/health",
                                 std::move(trusted_page_loaded)});
  return {};
}

bool probe_finds_service_up(const framework::HttpClient& client, const std::string& probe_url) {
  // Only the head is awaited: the response is dropped unread, so its body costs nothing.
  const auto response = framework::http_get(client, probe_url);
  // A failed request counts as down, and so does a status such as 302 or 503; 204 counts as up.
  return response && response->status >= 200 && response->status <= 299;
}

std::string quoted_path(const std::filesystem::path& path) {
  std::string quoted = "\"";
  std::string_view rest = path.native();
  // Works through the path one sequence at a time. Each must have a length of at least 1, or the
  // loop would not end. A name made of a, a quote and b comes out as "a\"b".
  while (!rest.empty()) {
    const auto sequence = url::next_utf8_sequence(rest);
    quoted += escaped_sequence(rest.substr(0, sequence.length), sequence.valid);
    rest.remove_prefix(sequence.length);
  }
  return quoted + "\"";
}

}  // namespace scrivan::shell
