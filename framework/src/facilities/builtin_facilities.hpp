// The framework's own facilities that every application has: the application, window, web view,
// image, menu and tray services. Private to the framework.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/application.hpp"
#include "framework/commands.hpp"

namespace scrivan::framework::detail {

// Product name, versions, identifier and install type (page name "app").
class AppFacility : public Facility {
 public:
  std::string_view page_name() const override { return "app"; }
  std::span<const PageCommand> page_commands() const override;
};

// Queries of the real windows and monitors, and maximizing (page name "window").
class WindowFacility : public Facility {
 public:
  std::string_view page_name() const override { return "window"; }
  std::span<const PageCommand> page_commands() const override;
  // A double click on an element marked as a drag region toggles maximizing.
  std::string page_script() const override;
};

// The web views' places and the web inspector (page name "webview").
class WebviewFacility : public Facility {
 public:
  std::string_view page_name() const override { return "webview"; }
  void start(const ApplicationHandle& app) override;
  std::span<const PageCommand> page_commands() const override;
  // Ctrl+Shift+I toggles the inspector (where the build has one).
  std::string page_script() const override;

 private:
  bool inspector_ = false;
};

class PageMenuService;

struct BuiltinFacilities {
  std::vector<std::shared_ptr<Facility>> facilities;
  // The menus and tray icons of pages, shared by the menu and tray facilities.
  std::shared_ptr<PageMenuService> menus;
};
BuiltinFacilities builtin_facilities();

// How this copy was installed: "deb", "rpm", "appimage", or nothing when unknown.
std::optional<std::string> bundle_type();

// The version of this framework.
inline constexpr std::string_view framework_version = "1.0.0";

}  // namespace scrivan::framework::detail
