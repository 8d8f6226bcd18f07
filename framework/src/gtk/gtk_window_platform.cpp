// Window, web view and monitor queries in physical pixels, and the window actions of pages.
// GTK works in logical pixels; every value is multiplied by the scale factor it belongs to.
#include <cmath>
#include <string>

#include "gtk_backend.hpp"

namespace scrivan::framework::gtk {
namespace {

// Positions keep their sign, since a monitor may lie left of or above the origin: x = -1920 at
// scale 2 becomes -3840.
std::int32_t physical(int logical, int scale) {
  return static_cast<std::int32_t>(logical) * scale;
}

// Lengths are unsigned in the result, so zero and negative input becomes 0 before the cast; cast
// directly, -1 would wrap to 4294967295. A width of 800 at scale 2 gives 1600.
std::uint32_t physical_length(int logical, int scale) {
  return logical <= 0 ? 0u
                      : static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale);
}

PhysicalPosition physical_position(int x, int y, int scale) {
  return {physical(x, scale), physical(y, scale)};
}

PhysicalSize physical_size(int width, int height, int scale) {
  return {physical_length(width, scale), physical_length(height, scale)};
}

// Matches "dark" anywhere in the name and ignores ASCII case, so both "Adwaita-dark" and
// "DarkBlue" count. A missing name counts as not dark.
bool text_has_dark(const gchar* name) {
  if (name == nullptr)
    return false;
  const OwnedText lower(g_ascii_strdown(name, -1));
  return std::string_view(lower.get()).find("dark") != std::string_view::npos;
}

// Either hint is enough for Dark: the preference flag, or a theme whose own name says so. A user
// can pick a dark theme by name while the flag stays off, so the flag alone would report Light.
ColourTheme settings_theme(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  // g_object_get returns a newly allocated copy of a string property, so the copy needs an owner
  // that frees it on return.
  const OwnedText owned_name(theme_name);
  return prefer_dark != FALSE || text_has_dark(owned_name.get()) ? ColourTheme::Dark
                                                                 : ColourTheme::Light;
}

// The scale comes from this monitor and not from a window, because monitors on one display can
// differ. The work area is the geometry less the space that panels and docks reserve.
MonitorInfo monitor_info(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  GdkRectangle work_area{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  MonitorInfo info;
  // The model may be null, and assigning a null pointer to a std::string is undefined, so the name
  // then keeps its default.
  if (const char* model = gdk_monitor_get_model(monitor))
    info.name = model;
  info.position = physical_position(geometry.x, geometry.y, scale);
  info.size = physical_size(geometry.width, geometry.height, scale);
  info.work_area_position = physical_position(work_area.x, work_area.y, scale);
  info.work_area_size = physical_size(work_area.width, work_area.height, scale);
  info.scale_factor = scale;
  return info;
}

// Fills positions and sizes from the GdkWindow, which exists once the widget is realized. All
// values use the window's scale, passed in by window_status so that they agree with the reported
// scale_factor.
void fill_geometry(GtkWindowParts& parts, WindowStatus& status, int scale) {
  GtkWidget* widget = parts.window;
  GdkWindow* surface = gtk_widget_get_window(widget);
  // Before realization there is no frame or screen position to ask for. Inner and outer size both
  // take the size GTK holds for the window, and the positions and web view fields keep their
  // defaults.
  if (surface == nullptr) {
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    status.inner_size = status.outer_size = physical_size(width, height, scale);
    return;
  }
  int x = 0;
  int y = 0;
  gdk_window_get_origin(surface, &x, &y);
  status.inner_position = physical_position(x, y, scale);
  status.inner_size =
      physical_size(gdk_window_get_width(surface), gdk_window_get_height(surface), scale);
  // The frame extents include the window manager's title bar and borders, so the outer values can
  // differ from the inner ones.
  GdkRectangle frame{};
  gdk_window_get_frame_extents(surface, &frame);
  status.outer_position = physical_position(frame.x, frame.y, scale);
  status.outer_size = physical_size(frame.width, frame.height, scale);
  int view_x = 0;
  int view_y = 0;
  // Translating the view's own corner (0, 0) gives its place inside the window. The web view
  // position is thus relative to the window, while the inner and outer positions are relative to
  // the screen.
  gtk_widget_translate_coordinates(GTK_WIDGET(parts.view), widget, 0, 0, &view_x, &view_y);
  status.webview_position = physical_position(view_x, view_y, scale);
  status.webview_size =
      physical_size(gtk_widget_get_allocated_width(GTK_WIDGET(parts.view)),
                    gtk_widget_get_allocated_height(GTK_WIDGET(parts.view)), scale);
}

void fill_state(GtkWindowParts& parts, WindowStatus& status) {
  auto* window = GTK_WINDOW(parts.window);
  GdkWindow* surface = gtk_widget_get_window(parts.window);
  // Without a GdkWindow the state has no bits set, so always_on_top, fullscreen and minimized read
  // as false. The remaining fields come from GTK itself and need no such fallback.
  const GdkWindowState state =
      surface != nullptr ? gdk_window_get_state(surface) : GdkWindowState{};
  status.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  status.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  status.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  status.maximized = gtk_window_is_maximized(window) != FALSE;
  status.closable = gtk_window_get_deletable(window) != FALSE;
  status.decorated = gtk_window_get_decorated(window) != FALSE;
  status.enabled = gtk_widget_get_sensitive(parts.window) != FALSE;
  status.focused = gtk_window_is_active(window) != FALSE;
  status.resizable = gtk_window_get_resizable(window) != FALSE;
  status.visible = gtk_widget_is_visible(parts.window) != FALSE;
}

}  // namespace

// An unknown label ends here with the backend's error. Otherwise the scale is read once and shared
// by every geometry field of the answer.
Result<WindowStatus> GtkWindowPlatform::window_status(std::string_view label) {
  auto parts = backend_.find(label);
  if (!parts)
    return std::unexpected(parts.error());
  WindowStatus status;
  const char* title = gtk_window_get_title(GTK_WINDOW((*parts)->window));
  // A window without a title yields null, which must not reach the std::string.
  status.title = title != nullptr ? title : "";
  const int scale = gtk_widget_get_scale_factor((*parts)->window);
  status.scale_factor = scale;
  fill_geometry(**parts, status, scale);
  fill_state(**parts, status);
  status.theme = settings_theme((*parts)->window);
  return status;
}

// Puts the primary monitor first and the others after it in display order. Without a display the
// list is empty.
std::vector<MonitorInfo> GtkWindowPlatform::monitors() {
  std::vector<MonitorInfo> found;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr)
    return found;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (primary != nullptr)
    found.push_back(monitor_info(primary));
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    // The primary monitor is already in the list, so skipping it here keeps it from appearing
    // twice.
    if (monitor != nullptr && monitor != primary)
      found.push_back(monitor_info(monitor));
  }
  return found;
}

std::optional<MonitorInfo> GtkWindowPlatform::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr)
    return std::nullopt;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // X servers without a primary output (Xvfb among them): the first monitor stands in.
  if (primary == nullptr && gdk_display_get_n_monitors(display) > 0)
    primary = gdk_display_get_monitor(display, 0);
  if (primary == nullptr)
    return std::nullopt;
  return monitor_info(primary);
}

// Returns an empty position when there is no display or no pointer device.
CursorPosition GtkWindowPlatform::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr)
    return {};
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (pointer == nullptr)
    return {};
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The pointer position is in logical pixels, so it takes the scale of the monitor beneath it:
  // (100, 50) on a monitor of scale 2 becomes (200, 100). Where no monitor is found, scale 1
  // leaves it unchanged.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return {static_cast<double>(x) * scale, static_cast<double>(y) * scale};
}

Result<void> GtkWindowPlatform::toggle_maximize(std::string_view label) {
  auto parts = backend_.find(label);
  if (!parts)
    return std::unexpected(parts.error());
  auto* window = GTK_WINDOW((*parts)->window);
  // A window of fixed size is left as it is, and the call still counts as a success.
  if (gtk_window_get_resizable(window) == FALSE)
    return {};
  if (gtk_window_is_maximized(window) != FALSE)
    gtk_window_unmaximize(window);
  else
    gtk_window_maximize(window);
  return {};
}

bool GtkWindowPlatform::devtools_available() const {
#ifdef SCRIVAN_FRAMEWORK_DEVTOOLS
  return true;
#else
  return false;
#endif
}

Result<void> GtkWindowPlatform::toggle_devtools(std::string_view label) {
  auto parts = backend_.find(label);
  if (!parts)
    return std::unexpected(parts.error());
  // This tests the window's own flag, whereas devtools_available answers from the build setting.
  if (!(*parts)->devtools)
    return std::unexpected(std::string("the web inspector is not enabled in this build"));
  WebKitWebInspector* inspector = webkit_web_view_get_inspector((*parts)->view);
  // The inspector has a web view of its own while it is open and null otherwise, so this serves as
  // the test for open or closed.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr)
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  return {};
}

}  // namespace scrivan::framework::gtk
