// The application's menu bar: the standard menus plus Print, Reload and the support page.
#pragma once

#include <string>
#include <string_view>

#include "framework/application.hpp"
#include "framework/menu.hpp"
#include "framework/result.hpp"

namespace scrivan::shell {

// The six submenus in order, as built before the platform drops what it has no counterpart for.
framework::Result<framework::AppMenu> build_app_menu();

// UI thread, once: installs the menu bar and registers on_menu_selection. Without a menu the
// application does not start, so the first error is returned as is.
framework::Result<void> setup_menu(const framework::ApplicationHandle& app);

// Receives every menu selection of the application and acts on the menu bar's own ids only.
void on_menu_selection(const framework::ApplicationHandle& app, std::string_view id);

// The service's contact page, opened by the support entry.
std::string support_page_url(const framework::ApplicationHandle& app);

}  // namespace scrivan::shell
