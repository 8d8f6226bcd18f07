// Menus in GTK: the menu bar above each window's web view and the menus of tray icons. Standard
// entries map to their GTK or WebKit counterparts.
#include <string>

#include "gtk_backend.hpp"

namespace scrivan::framework::gtk {
namespace {

// One per entry, owned by the signal connection. The id is a copy, so the entry keeps working
// after the menu description it was built from is gone.
struct OwnItemData {
  GtkBackend* backend;
  std::string id;
};

struct StandardItemData {
  GtkBackend* backend;
  StandardItemKind kind;
  // Null for a menu that belongs to no window; kinds that act on a window then do nothing.
  GtkWindowParts* owner;
};

// Passed to g_signal_connect_data as the closure's destroy notification, so the data is freed when
// the handler goes away, at the latest with its menu item.
template <class T>
void delete_data(gpointer data, GClosure*) {
  std::unique_ptr<T> owned(static_cast<T*>(data));
}

// Reports the id alone; the new state of a checkable entry is not passed along.
void on_own_item(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<OwnItemData*>(data);
  item->backend->events().menu_selected(item->id);
}

void on_standard_item(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<StandardItemData*>(data);
  item->backend->run_standard_item(item->kind, item->owner);
}

// A text given in the menu wins, even an empty one. Only without it does the kind supply the
// label, so an About entry for an application named Demo reads "About Demo".
std::string standard_text(const StandardMenuItem& item, const BackendAppInfo& info) {
  if (item.text)
    return *item.text;
  switch (item.kind) {
    case StandardItemKind::About:
      return "About " + info.display_name;
    case StandardItemKind::Quit:
      return "Quit " + info.display_name;
    case StandardItemKind::CloseWindow:
      return "Close Window";
    case StandardItemKind::Undo:
      return "Undo";
    case StandardItemKind::Redo:
      return "Redo";
    case StandardItemKind::Cut:
      return "Cut";
    case StandardItemKind::Copy:
      return "Copy";
    case StandardItemKind::Paste:
      return "Paste";
    case StandardItemKind::SelectAll:
      return "Select All";
    case StandardItemKind::Fullscreen:
      return "Toggle Full Screen";
    case StandardItemKind::Minimize:
      return "Minimize";
    case StandardItemKind::Maximize:
      return "Maximize";
    default:
      return "";
  }
}

guint key_value(const std::string& key) {
  // Letters are lowered because Shift is carried separately as a modifier: "S" and "s" both name
  // the same key.
  if (key.size() == 1)
    return gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(key[0])));
  static const std::map<std::string, std::string, std::less<>> names{{"Plus", "plus"},
                                                                     {"Minus", "minus"},
                                                                     {"Space", "space"},
                                                                     {"Tab", "Tab"},
                                                                     {"Enter", "Return"},
                                                                     {"Escape", "Escape"},
                                                                     {"Backspace", "BackSpace"},
                                                                     {"Delete", "Delete"},
                                                                     {"Insert", "Insert"},
                                                                     {"Home", "Home"},
                                                                     {"End", "End"},
                                                                     {"PageUp", "Page_Up"},
                                                                     {"PageDown", "Page_Down"},
                                                                     {"Comma", "comma"}};
  // The table holds names whose GDK spelling may differ, such as "PageUp" for "Page_Up". Others,
  // "F5" for example, are passed to GDK unchanged.
  const auto found = names.find(key);
  return gdk_keyval_from_name(found != names.end() ? found->second.c_str() : key.c_str());
}

// The shortcut is optional: with no text, no accelerator group or a text that does not parse, the
// entry is left without one and stays usable from the menu.
void add_accelerator(GtkWidget* item, const std::optional<std::string>& text,
                     GtkAccelGroup* accelerators) {
  if (!text || accelerators == nullptr)
    return;
  auto parsed = parse_accelerator(*text);
  if (!parsed)
    return;
  int modifiers = 0;
  if (parsed->control)
    modifiers |= GDK_CONTROL_MASK;
  if (parsed->shift)
    modifiers |= GDK_SHIFT_MASK;
  // GDK reports the Alt key as MOD1.
  if (parsed->alt)
    modifiers |= GDK_MOD1_MASK;
  if (parsed->super)
    modifiers |= GDK_SUPER_MASK;
  // The shortcut emits the same "activate" signal as a click, so both end in the same handler.
  gtk_widget_add_accelerator(item, "activate", accelerators, key_value(parsed->key),
                             static_cast<GdkModifierType>(modifiers), GTK_ACCEL_VISIBLE);
}

// Image entries are what the tray's menu exporter recognises an icon by, deprecated or not.
GtkWidget* item_with_icon(const std::string& text, const RgbaImage& icon) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* widget = gtk_image_menu_item_new_with_label(text.c_str());
  // If no pixbuf can be made from the icon, the entry keeps its text and goes without a picture.
  if (auto pixbuf = pixbuf_from(icon)) {
    gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(widget),
                                  gtk_image_new_from_pixbuf(pixbuf.get()));
    // Without this, the desktop's setting for menu images could hide the icon.
    gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(widget), TRUE);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return widget;
}

// The presence of checked makes the entry checkable and its value sets the initial mark, so a
// present false gives an unmarked check entry. Checked is tested first, which means a checkable
// entry shows no icon.
GtkWidget* item_widget(const MenuItem& item) {
  if (item.checked) {
    GtkWidget* widget = gtk_check_menu_item_new_with_label(item.text.c_str());
    // Before the handler is connected: setting the state activates the entry.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked ? TRUE : FALSE);
    return widget;
  }
  if (item.icon)
    return item_with_icon(item.text, *item.icon);
  return gtk_menu_item_new_with_label(item.text.c_str());
}

GtkWidget* own_item(GtkBackend& backend, const MenuItem& item, GtkAccelGroup* accelerators) {
  GtkWidget* widget = item_widget(item);
  gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
  // Ownership of the data passes to the connection at release, with delete_data as its
  // counterpart.
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_own_item),
                        std::make_unique<OwnItemData>(OwnItemData{&backend, item.id}).release(),
                        delete_data<OwnItemData>, GConnectFlags{});
  add_accelerator(widget, item.accelerator, accelerators);
  return widget;
}

GtkWidget* standard_item(GtkBackend& backend, const StandardMenuItem& item, GtkWindowParts* owner) {
  // Returns early because a separator has no label and nothing to activate, so it gets no handler.
  if (item.kind == StandardItemKind::Separator)
    return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(standard_text(item, backend.info()).c_str());
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_standard_item),
      std::make_unique<StandardItemData>(StandardItemData{&backend, item.kind, owner}).release(),
      delete_data<StandardItemData>, GConnectFlags{});
  return widget;
}

// Calls build_menu_shell for its entries, which calls back here for each nested submenu, so the
// recursion is as deep as the menu description. Owner and accelerator group are passed down
// unchanged, so nested entries act on the same window.
GtkWidget* submenu_item(GtkBackend& backend, const Submenu& submenu, GtkWindowParts* owner,
                        GtkAccelGroup* accelerators) {
  GtkWidget* widget = submenu.icon ? item_with_icon(submenu.title, *submenu.icon)
                                   : gtk_menu_item_new_with_label(submenu.title.c_str());
  gtk_widget_set_sensitive(widget, submenu.enabled ? TRUE : FALSE);
  GtkWidget* menu = gtk_menu_new();
  if (accelerators != nullptr)
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
  build_menu_shell(backend, menu, submenu.entries, owner, accelerators);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
  return widget;
}

void toggle_fullscreen(GtkWindow* window) {
  // Null until the window is realized, which counts as not full screen. The state is read from GDK
  // each time, not remembered, so changes made by the window manager are taken into account.
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  const bool fullscreen =
      surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (fullscreen)
    gtk_window_unfullscreen(window);
  else
    gtk_window_fullscreen(window);
}

void toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window))
    gtk_window_unmaximize(window);
  else
    gtk_window_maximize(window);
}

// Null means that the kind is not an editing command, which run_standard_item uses to move on to
// the window actions.
const char* editing_command(StandardItemKind kind) {
  switch (kind) {
    case StandardItemKind::Undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case StandardItemKind::Redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case StandardItemKind::Cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case StandardItemKind::Copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case StandardItemKind::Paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case StandardItemKind::SelectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
      return nullptr;
  }
}

}  // namespace

// Fills a menu bar or a popup menu alike, appending in the order of entries. It returns the shell
// it was given, so a newly created one can be passed straight in.
GtkWidget* build_menu_shell(GtkBackend& backend, GtkWidget* shell,
                            const std::vector<MenuEntry>& entries, GtkWindowParts* owner,
                            GtkAccelGroup* accelerators) {
  for (const auto& entry : entries) {
    GtkWidget* widget = nullptr;
    if (const auto* item = std::get_if<MenuItem>(&entry.value))
      widget = own_item(backend, *item, accelerators);
    else if (const auto* standard = std::get_if<StandardMenuItem>(&entry.value))
      widget = standard_item(backend, *standard, owner);
    else
      widget = submenu_item(backend, std::get<Submenu>(entry.value), owner, accelerators);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
  }
  return shell;
}

// Needs menu_bar_ to be set, since it is dereferenced here. The handlers keep the address of parts
// as their owner, so parts must neither move nor be destroyed while the bar can still be
// activated.
void GtkBackend::install_menu_bar(GtkWindowParts& parts) {
  // A window holds one bar at a time; the old one is destroyed before its pointer is overwritten.
  if (parts.menu_bar != nullptr)
    gtk_widget_destroy(parts.menu_bar);
  parts.menu_bar =
      build_menu_shell(*this, gtk_menu_bar_new(), menu_bar_->entries, &parts, parts.accelerators);
  gtk_box_pack_start(GTK_BOX(parts.box), parts.menu_bar, FALSE, FALSE, 0);
  gtk_widget_show_all(parts.menu_bar);
}

Result<void> GtkBackend::set_menu_bar(const AppMenu& menu) {
  // Stored before the loop because install_menu_bar builds from the member, not from the argument.
  menu_bar_ = menu;
  for (auto& [label, parts] : windows_)
    install_menu_bar(*parts);
  return {};
}

// Quit and About are handled first because they work without a window. Then comes the owner check,
// then editing commands, which go to the web view, and finally the actions on the window itself.
void GtkBackend::run_standard_item(StandardItemKind kind, GtkWindowParts* owner) {
  if (kind == StandardItemKind::Quit) {
    events_->quit_requested();
    return;
  }
  if (kind == StandardItemKind::About) {
    gtk_show_about_dialog(owner != nullptr ? GTK_WINDOW(owner->window) : nullptr, "program-name",
                          info_.display_name.c_str(), "version", info_.version.c_str(), nullptr);
    return;
  }
  if (owner == nullptr)
    return;
  auto* window = GTK_WINDOW(owner->window);
  if (const char* command = editing_command(kind)) {
    webkit_web_view_execute_editing_command(owner->view, command);
    return;
  }
  switch (kind) {
    case StandardItemKind::CloseWindow:
      // A close request: the window's event handlers decide whether it closes.
      gtk_window_close(window);
      break;
    case StandardItemKind::Fullscreen:
      toggle_fullscreen(window);
      break;
    case StandardItemKind::Minimize:
      gtk_window_iconify(window);
      break;
    case StandardItemKind::Maximize:
      toggle_maximize(window);
      break;
    // Kinds with no action here are ignored.
    default:
      break;
  }
}

}  // namespace scrivan::framework::gtk
