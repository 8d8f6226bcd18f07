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
  bool devtools = false;  // the web inspector may be opened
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
  GtkWidget* menu = nullptr;                       // owned by the indicator
  std::optional<std::filesystem::path> icon_file;  // the pixels last written for it
};

// The platform services of the pages' facility commands, over the backend's windows and trays
// (gtk_window_platform.cpp, gtk_menu_platform.cpp, gtk_dialog.cpp, gtk_notification.cpp).
class GtkWindowPlatform final : public WindowPlatform {
 public:
  explicit GtkWindowPlatform(GtkBackend& backend) : backend_(backend) {}
  Result<WindowStatus> window_status(std::string_view label) override;
  std::vector<MonitorInfo> monitors() override;
  std::optional<MonitorInfo> primary_monitor() override;
  CursorPosition cursor_position() override;
  Result<void> toggle_maximize(std::string_view label) override;
  bool devtools_available() const override;
  Result<void> toggle_devtools(std::string_view label) override;

 private:
  GtkBackend& backend_;
};

class GtkMenuPlatform final : public MenuPlatform {
 public:
  explicit GtkMenuPlatform(GtkBackend& backend) : backend_(backend) {}
  Result<void> popup_menu(std::string_view window_label, const AppMenu& menu,
                          std::optional<PhysicalPosition> at) override;
  Result<void> apply_tray(const TrayState& state) override;
  Result<void> remove_tray(std::string_view id) override;

 private:
  GtkBackend& backend_;
  std::uint64_t icon_serial_ = 0;
};

class GtkDialogPlatform final : public DialogPlatform {
 public:
  void show_message(const MessageDialogSpec& spec,
                    std::function<void(std::string)> answer) override;
  void show_file_dialog(
      const FileDialogSpec& spec,
      std::function<void(std::optional<std::vector<std::filesystem::path>>)> answer) override;
};

class GtkNotificationPlatform final : public NotificationPlatform {
 public:
  explicit GtkNotificationPlatform(GtkBackend& backend) : backend_(backend) {}
  Result<void> show(const NotificationSpec& spec) override;
  bool service_available() override;

 private:
  GtkBackend& backend_;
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
  Result<void> start_program_detached(const std::vector<std::string>& argv) override;
  WindowPlatform& window_platform() override { return window_platform_; }
  MenuPlatform& menu_platform() override { return menu_platform_; }
  DialogPlatform& dialog_platform() override { return dialog_platform_; }
  NotificationPlatform& notification_platform() override { return notification_platform_; }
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
  Result<GtkWindowParts*> find(std::string_view label);
  std::map<std::string, GtkTrayParts, std::less<>>& trays() { return trays_; }
  NotificationSession& notifications() { return notifications_; }

 private:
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
  GtkWindowPlatform window_platform_{*this};
  GtkMenuPlatform menu_platform_{*this};
  GtkDialogPlatform dialog_platform_;
  GtkNotificationPlatform notification_platform_{*this};
};

// Builds the toolkit menu of `entries`; own items report to the backend, standard items act on
// `owner` (a window, or nullptr for a tray menu). Accelerators go into `accelerators` when given.
GtkWidget* build_menu_shell(GtkBackend& backend, GtkWidget* shell,
                            const std::vector<MenuEntry>& entries, GtkWindowParts* owner,
                            GtkAccelGroup* accelerators);

// The folder for the tray icons' pixels under the private runtime folder, created 0700.
Result<std::filesystem::path> tray_icon_folder(const std::filesystem::path& runtime_folder);

// Writes the pixels as a PNG file; the path or an error.
Result<std::string> write_png(const RgbaImage& image, const std::filesystem::path& file);
Ref<GdkPixbuf> pixbuf_from(const RgbaImage& image);

}  // namespace scrivan::framework::gtk
