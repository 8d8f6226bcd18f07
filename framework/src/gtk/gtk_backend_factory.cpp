/*
 * Supplies a Backend that does no work: operations returning a Result fail with one shared error
 * text, while the void ones do nothing because they have no way to report. The factory still hands
 * out a real object, so a caller learns that GTK is missing from the result of run, not from a
 * null pointer.
 */
#include "framework/backend.hpp"

namespace scrivan::framework {
namespace {

// Placeholder until the GTK backend lands: it refuses to run rather than pretend.
class UnavailableBackend final : public Backend {
 public:
  Result<int> run(BackendEvents&, const BackendAppInfo&) override { return unavailable<int>(); }
  void quit(int) override {}
  void schedule_wakeup() override {}
  Result<void> create_window(const WindowSpec&) override { return unavailable<void>(); }
  void destroy_window(std::string_view) override {}
  Result<void> window_request(std::string_view, WindowRequest) override {
    return unavailable<void>();
  }
  Result<void> navigate(std::string_view, std::string_view) override { return unavailable<void>(); }
  Result<void> evaluate_script(std::string_view, std::string_view) override {
    return unavailable<void>();
  }
  Result<bool> is_focused(std::string_view) override { return unavailable<bool>(); }
  Result<void> set_menu_bar(const AppMenu&) override { return unavailable<void>(); }
  Result<void> create_tray_icon(const TrayIconSetup&) override { return unavailable<void>(); }
  Result<void> set_tray_title(std::string_view, std::optional<std::string>) override {
    return unavailable<void>();
  }
  Result<void> open_url_detached(std::string_view) override { return unavailable<void>(); }

 private:
  // The error converts to a Result of whatever T the override needs, so int, bool and void share
  // this helper and no placeholder value is made up.
  template <class T>
  static Result<T> unavailable() {
    return std::unexpected(std::string("the GTK backend is not built yet"));
  }
};

}  // namespace

std::unique_ptr<Backend> make_gtk_backend() {
  return std::make_unique<UnavailableBackend>();
}

}  // namespace scrivan::framework
