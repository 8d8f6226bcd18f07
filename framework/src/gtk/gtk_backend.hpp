// The GTK 3 / WebKitGTK 4.1 backend. Every method runs on the UI thread except schedule_wakeup
// and open_url_detached.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/backend.hpp"
#include "gtk_object.hpp"

typedef struct _AppIndicator AppIndicator;

namespace scrivan::framework::gtk {

class GtkBackend;

// One window: its toolkit objects and what its signal handlers need.
struct GtkWindowParts {
  GtkBackend* backend = nullptr;
  std::string label;
  GtkWidget* window = nullptr;  // owned by the toolkit
  GtkWidget* box = nullptr;
  GtkWidget* menu_bar = nullptr;
  GtkAccelGroup* accelerators = nullptr;
  WebKitWebView* view = nullptr;
  bool drag_inside = false;
  bool dropping = false;  // a drop was taken; its data is on the way
};

// One grabbed chord, as the grab's callback needs it.
struct GtkHotKeyBinding {
  GtkBackend* backend = nullptr;
  std::uint32_t chord_id = 0;
  std::string accelerator;
};
// Releases the grab (gtk_hot_key.cpp).
struct UngrabHotKey {
  void operator()(GtkHotKeyBinding* binding) const;
};
using GrabbedHotKey = std::unique_ptr<GtkHotKeyBinding, UngrabHotKey>;

// The notification library's session: opened by the first notification, closed with the
// backend (gtk_notification.cpp).
class NotificationSession {
 public:
  NotificationSession() = default;
  NotificationSession(const NotificationSession&) = delete;
  NotificationSession& operator=(const NotificationSession&) = delete;
  ~NotificationSession();

  Result<void> open(const std::string& application_name);

 private:
  bool open_ = false;
};

struct GtkTrayParts {
  Ref<AppIndicator> indicator;
  GtkWidget* menu = nullptr;  // owned by the indicator
};

// Keeps the events pointer for wake-ups that may arrive after the loop has ended.
struct Waker {
  std::mutex mutex;
  BackendEvents* events = nullptr;
};

class GtkBackend final : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  Result<int> run(BackendEvents& events, const BackendAppInfo& info) override;
  void quit(int exit_code) override;
  void schedule_wakeup() override;
  Result<void> create_window(const WindowSpec& spec) override;
  void destroy_window(std::string_view label) override;
  Result<void> window_request(std::string_view label, WindowRequest request) override;
  Result<void> navigate(std::string_view label, std::string_view url) override;
  Result<void> evaluate_script(std::string_view label, std::string_view script) override;
  Result<bool> is_focused(std::string_view label) override;
  Result<void> set_menu_bar(const AppMenu& menu) override;
  Result<void> create_tray_icon(const TrayIconSetup& setup) override;
  Result<void> set_tray_title(std::string_view id, std::optional<std::string> title) override;
  Result<void> open_url_detached(std::string_view url) override;
  // gtk_dialog.cpp
  void show_confirmation(const ConfirmationDialog& dialog,
                         std::function<void(bool)> answer) override;
  Result<void> show_notification(std::string_view title, std::string_view body) override;
  Result<void> register_key_chord(const KeyChord& chord) override;

  // For the signal handlers.
  BackendEvents& events() { return *events_; }
  const BackendAppInfo& info() const { return info_; }
  void on_command_line(GApplicationCommandLine* command_line);
  void forget_window(GtkWindowParts* parts);
  // A menu entry chosen in `owner` (nullptr for tray menus).
  void run_standard_item(StandardItemKind kind, GtkWindowParts* owner);

 private:
  Result<GtkWindowParts*> find(std::string_view label);
  void install_menu_bar(GtkWindowParts& parts);
  WebKitWebContext* web_context();

  BackendEvents* events_ = nullptr;
  BackendAppInfo info_;
  Ref<GtkApplication> application_;
  std::shared_ptr<Waker> waker_ = std::make_shared<Waker>();
  bool started_ = false;
  int exit_code_ = 0;
  std::optional<AppMenu> menu_bar_;
  std::map<std::string, std::unique_ptr<GtkWindowParts>, std::less<>> windows_;
  std::map<std::string, GtkTrayParts, std::less<>> trays_;
  bool context_configured_ = false;
  NotificationSession notifications_;
  bool hot_keys_started_ = false;
  std::vector<GrabbedHotKey> hot_keys_;
};

// Builds the toolkit menu of `entries`; own items report to the backend, standard items act on
// `owner` (a window, or nullptr for a tray menu). Accelerators go into `accelerators` when given.
GtkWidget* build_menu_shell(GtkBackend& backend, GtkWidget* shell,
                            const std::vector<MenuEntry>& entries, GtkWindowParts* owner,
                            GtkAccelGroup* accelerators);

// Writes the pixels as a PNG file; the path or an error.
Result<std::string> write_png(const RgbaImage& image, const std::filesystem::path& file);
Ref<GdkPixbuf> pixbuf_from(const RgbaImage& image);

}  // namespace scrivan::framework::gtk
