// The menu service's page commands: menus, submenus and entries as resources the page creates,
// fills and changes, shown as pop-ups, as the menu bar or in tray icons.
#include "app_core.hpp"
#include "facility_support.hpp"
#include "framework/command_table.hpp"
#include "framework/resources.hpp"
#include "page_images.hpp"
#include "page_menus.hpp"

namespace scrivan::framework::detail {
namespace {

constexpr auto at_once = CommandRuns::AtOnce;

PageMenuService& menus_of(const CommandCall& call) {
  return shared_state<PageMenuService>(call.application());
}

// Answers [rid, id, kind] for objects whose kind the page may not know, such as a child found in a
// menu. Each call registers the object under the page's lifetime and does not look for a rid
// handed out earlier.
Json triple(const CommandCall& call, const MenuObjectPtr& object) {
  const auto rid = add_resource(call, ResourceLife::Page, object);
  return Json::array({rid, object->id, menu_kind_name(object->kind)});
}

// Leaves the kind out: the page either sent it itself or called a command that always answers with
// a menu.
Json pair_answer(const CommandCall& call, const MenuObjectPtr& object) {
  const auto rid = add_resource(call, ResourceLife::Page, object);
  return Json::array({rid, object->id});
}

// The object named by `rid` and `kind`; a kind other than the object's makes the id invalid.
Result<MenuObjectPtr> named_object(const CommandCall& call) {
  auto rid = command_argument<std::uint32_t>(call, "rid");
  if (!rid)
    return std::unexpected(rid.error());
  auto kind_value = command_argument<Json>(call, "kind");
  if (!kind_value)
    return std::unexpected(kind_value.error());
  auto kind = menu_kind_argument(call, "kind", *kind_value);
  if (!kind)
    return std::unexpected(kind.error());
  return menu_object_of_kind(call, *rid, *kind);
}

// The kind is checked only when the lookup worked, so a lookup error passes through with its own
// text.
Result<MenuObjectPtr> named_container(const CommandCall& call) {
  auto object = named_object(call);
  if (object && (*object)->kind != MenuKind::Menu && (*object)->kind != MenuKind::Submenu)
    return std::unexpected(std::string("unexpected menu item kind"));
  return object;
}

// Last step of the commands that edit an object in place. The edit alone changes just the object
// tree, so a new editing command has to end with this call too. A failure here becomes the
// command's own error.
Result<void> refreshed(const CommandCall& call) {
  return menus_of(call).refresh(call.application());
}

// Reads the kind, handler, options and id before it makes the object. If filling the object then
// fails, no resource has been registered and the page gets no rid for it.
Result<Json> create(const CommandCall& call) {
  auto kind_value = command_argument<Json>(call, "kind");
  if (!kind_value)
    return std::unexpected(kind_value.error());
  auto kind = menu_kind_argument(call, "kind", *kind_value);
  if (!kind)
    return std::unexpected(kind.error());
  std::optional<Channel> handler;
  // An absent handler and an explicit null both mean no handler. The tests run in this order so
  // that the lookup happens only on an object that holds the key.
  if (const auto& arguments = call.arguments();
      arguments.is_object() && arguments.contains("handler") && !arguments["handler"].is_null()) {
    auto channel = command_channel(call, "handler");
    if (!channel)
      return std::unexpected(channel.error());
    handler = std::move(*channel);
  }
  auto options = optional_command_argument<JsonObject>(call, "options");
  if (!options)
    return std::unexpected(options.error());
  // Missing options become an empty object, so the filling step gets an object in either case.
  const Json option_values = options->has_value() ? Json(**options) : Json::object();
  auto id = optional_command_field<std::string>(call, "options", "id");
  if (!id)
    return std::unexpected(id.error());
  auto& menus = menus_of(call);
  auto object = menus.create(*kind, std::move(*id));
  if (auto filled = fill_menu_object(call, menus, *object, option_values, "options"); !filled)
    return std::unexpected(filled.error());
  // Attached once filling has succeeded, and before the page learns the rid.
  object->handler = std::move(handler);
  return pair_answer(call, object);
}

// Reads and checks the whole list before the caller touches the container. If the third of three
// items is refused, the first two are not placed either.
Result<std::vector<MenuObjectPtr>> read_items(const CommandCall& call,
                                              const PageMenuObject& container) {
  auto items = command_argument<JsonArray>(call, "items");
  if (!items)
    return std::unexpected(items.error());
  std::vector<MenuObjectPtr> read;
  for (const auto& entry : *items) {
    // An entry is turned into an object first, because whether the container may hold it is
    // decided on the object, not on the page's JSON.
    auto object = read_menu_entry(call, menus_of(call), entry);
    if (!object)
      return std::unexpected(object.error());
    if (auto allowed = check_can_contain(container, *object); !allowed)
      return std::unexpected(allowed.error());
    read.push_back(std::move(*object));
  }
  return read;
}

// Puts the items at `position` (clamped to the end), in order.
Result<void> place_items(const CommandCall& call, std::optional<std::size_t> position) {
  auto container = named_container(call);
  if (!container)
    return std::unexpected(container.error());
  auto items = read_items(call, **container);
  if (!items)
    return std::unexpected(items.error());
  auto& children = (*container)->children;
  // With three children, no position and position 10 both give 3, the end, while 0 gives the
  // front. Prepending a and b to a menu holding c therefore yields a, b, c.
  const auto at = std::min(position.value_or(children.size()), children.size());
  // The iterator is made from the clamped index, so it never passes the end. The items go in as
  // one range, which keeps their order even at the front, where single inserts would reverse it.
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), items->begin(), items->end());
  return refreshed(call);
}

Result<void> append(const CommandCall& call) {
  return place_items(call, std::nullopt);
}

Result<void> prepend(const CommandCall& call) {
  return place_items(call, 0);
}

Result<void> insert(const CommandCall& call) {
  auto position = command_argument<std::uint32_t>(call, "position");
  if (!position)
    return std::unexpected(position.error());
  return place_items(call, *position);
}

// Takes out a direct child only; an item that sits deeper, inside a submenu, is reported as not
// being in this menu.
Result<void> remove(const CommandCall& call) {
  auto container = named_container(call);
  if (!container)
    return std::unexpected(container.error());
  auto item_pair = command_argument<Json>(call, "item");
  if (!item_pair)
    return std::unexpected(item_pair.error());
  auto item = menu_object_pair(call, *item_pair, "item");
  if (!item)
    return std::unexpected(item.error());
  auto& children = (*container)->children;
  // Compares the objects themselves, not their ids, so a different entry with the same id is not
  // removed by mistake. If the item was placed twice, only its first place is cleared.
  const auto found = std::find(children.begin(), children.end(), *item);
  if (found == children.end())
    return std::unexpected(std::string("the item is not in this menu"));
  children.erase(found);
  return refreshed(call);
}

// Unlike removal by item, a position outside the menu is no error: with two children, position 2
// answers null and changes nothing.
Result<Json> remove_at(const CommandCall& call) {
  auto container = named_container(call);
  if (!container)
    return std::unexpected(container.error());
  auto position = command_argument<std::uint32_t>(call, "position");
  if (!position)
    return std::unexpected(position.error());
  auto& children = (*container)->children;
  if (*position >= children.size())
    return Json(nullptr);
  // This copy of the handle has to be taken before the erase, since the slot in the vector is gone
  // afterwards and the answer still needs the object.
  auto removed = children[*position];
  children.erase(children.begin() + *position);
  if (auto shown = refreshed(call); !shown)
    return std::unexpected(shown.error());
  return triple(call, removed);
}

// Lists direct children only, in menu order. A submenu appears as one entry, and the page asks for
// its content with a further call. An empty container gives an empty array.
Result<Json> items(const CommandCall& call) {
  auto container = named_container(call);
  if (!container)
    return std::unexpected(container.error());
  Json list = Json::array();
  for (const auto& child : (*container)->children)
    list.push_back(triple(call, child));
  return list;
}

// Searches the direct children first and goes deeper only when none matches. If a submenu holding
// x comes before a sibling that is also x, the sibling is found. The container's own id is not
// compared, and of two matching siblings the earlier wins.
MenuObjectPtr find_by_id(const PageMenuObject& container, std::string_view id) {
  for (const auto& child : container.children) {
    if (child->id == id)
      return child;
  }
  for (const auto& child : container.children) {
    if (auto found = find_by_id(*child, id))
      return found;
  }
  return nullptr;
}

// An id that matches nothing answers null; errors are kept for bad arguments.
Result<Json> get(const CommandCall& call) {
  auto container = named_container(call);
  if (!container)
    return std::unexpected(container.error());
  auto id = command_argument<std::string>(call, "id");
  if (!id)
    return std::unexpected(id.error());
  auto found = find_by_id(**container, *id);
  return found ? triple(call, found) : Json(nullptr);
}

// The window a menu command names with `window`: null or absent is the calling window.
Result<std::string> menu_window(const CommandCall& call) {
  auto window = optional_command_argument<std::string>(call, "window");
  if (!window)
    return std::unexpected(window.error());
  const std::string label = window->value_or(call.window_label());
  // Checked for the calling window's own label as well as for a named one, so callers can rely on
  // the window existing at this moment.
  if (!call.application().core().has_window(label))
    return std::unexpected(std::string("window not found"));
  return label;
}

// An absent position is passed on as no value, leaving the place to the menu platform. The window
// is needed only to turn logical coordinates into physical ones.
Result<std::optional<PhysicalPosition>> popup_position(const CommandCall& call,
                                                       std::string_view window) {
  auto at = optional_command_argument<JsonObject>(call, "at");
  if (!at)
    return std::unexpected(at.error());
  if (!*at)
    return std::optional<PhysicalPosition>();
  // If the page sends both forms, the logical one is used.
  const bool logical = (*at)->contains("Logical");
  const auto point = logical ? (*at)->find("Logical") : (*at)->find("Physical");
  if (point == (*at)->end() || !point->second.is_object())
    return std::unexpected(invalid_argument_text(call, "at",
                                                 "expected {Physical: {x, y}} or "
                                                 "{Logical: {x, y}}"));
  // A missing coordinate is looked up as null, so it ends in the argument error below like any
  // other value that is not a number.
  auto x = read_json_as<double>(point->second.value("x", Json()));
  auto y = read_json_as<double>(point->second.value("y", Json()));
  if (!x || !y)
    return std::unexpected(invalid_argument_text(call, "at", "x and y must be numbers"));
  // Physical coordinates keep the factor 1, and so do logical ones when the window's status cannot
  // be read. At a factor of 1.5, logical (100, 50) becomes (150, 75); the casts below then drop
  // any fraction, so 10.9 becomes 10.
  double scale = 1.0;
  if (logical) {
    auto status = call.application().core().backend().window_platform().window_status(window);
    if (status)
      scale = status->scale_factor;
  }
  return std::optional<PhysicalPosition>(PhysicalPosition{static_cast<std::int32_t>(*x * scale),
                                                          static_cast<std::int32_t>(*y * scale)});
}

// Accepts a submenu as well as a menu. The window is settled before the position, because the
// position may need that window's scale factor. The container is rendered at the call, so the
// pop-up shows its content as it stands now.
Result<void> popup(const CommandCall& call) {
  auto container = named_container(call);
  if (!container)
    return std::unexpected(container.error());
  auto window = menu_window(call);
  if (!window)
    return std::unexpected(window.error());
  auto at = popup_position(call, *window);
  if (!at)
    return std::unexpected(at.error());
  return call.application().core().backend().menu_platform().popup_menu(
      *window, menus_of(call).render(**container), *at);
}

// The entry carries only its standard kind here; no text is set and no id is asked for.
MenuObjectPtr predefined(PageMenuService& menus, StandardItemKind kind) {
  auto item = menus.create(MenuKind::Predefined, std::nullopt);
  item->predefined = kind;
  return item;
}

// Creates a separate object for each listed kind, in the given order, so a separator named twice
// becomes two entries.
MenuObjectPtr submenu(PageMenuService& menus, std::string text,
                      std::initializer_list<StandardItemKind> kinds) {
  auto object = menus.create(MenuKind::Submenu, std::nullopt);
  object->text = std::move(text);
  for (const auto kind : kinds)
    object->children.push_back(predefined(menus, kind));
  return object;
}

// The standard menu of an application on this platform.
Result<Json> create_default(const CommandCall& call) {
  using enum StandardItemKind;
  // Each call builds a new tree, so changing one default menu leaves another untouched. Only the
  // top menu is registered as a resource; the page reaches the submenus through the commands that
  // list or find children. Nothing is installed until the page sets the menu.
  auto& menus = menus_of(call);
  auto menu = menus.create(MenuKind::Menu, std::nullopt);
  menu->children = {
      submenu(menus, "File", {CloseWindow, Quit}),
      submenu(menus, "Edit", {Undo, Redo, Separator, Cut, Copy, Paste, Separator, SelectAll}),
      submenu(menus, "View", {Fullscreen}),
      submenu(menus, "Window", {Minimize, Maximize, Separator, CloseWindow}),
  };
  return pair_answer(call, menu);
}

// For commands that fix the kind themselves: the page sends only a rid, and no kind argument is
// read.
Result<MenuObjectPtr> menu_of_kind(const CommandCall& call, MenuKind kind) {
  auto rid = command_argument<std::uint32_t>(call, "rid");
  if (!rid)
    return std::unexpected(rid.error());
  return menu_object_of_kind(call, *rid, kind);
}

// This platform has one menu bar form: the menu goes into every window.
Result<Json> install_menu(const CommandCall& call) {
  auto menu = menu_of_kind(call, MenuKind::Menu);
  if (!menu)
    return std::unexpected(menu.error());
  auto& menus = menus_of(call);
  // The new menu must be in place before the refresh, which gets no menu as an argument. The old
  // one is kept so that it can be put back if the refresh fails.
  auto previous = std::exchange(menus.app_menu, *menu);
  if (auto shown = menus.refresh(call.application()); !shown) {
    menus.app_menu = previous;
    return std::unexpected(shown.error());
  }
  // Hands the replaced menu back to the page under a rid, or null when no menu was installed
  // before.
  return previous ? pair_answer(call, previous) : Json(nullptr);
}

// The window is checked for existence and then plays no further part: a menu set for one window
// becomes the application's menu, just as with the application-wide command.
Result<Json> set_as_window_menu(const CommandCall& call) {
  if (auto window = menu_window(call); !window)
    return std::unexpected(window.error());
  return install_menu(call);
}

// Roles of another platform's application menu: accepted for a submenu, nothing to do here.
Result<void> platform_role(const CommandCall& call) {
  auto menu = menu_of_kind(call, MenuKind::Submenu);
  if (!menu)
    return std::unexpected(menu.error());
  return {};
}

Result<Json> text(const CommandCall& call) {
  auto object = named_object(call);
  if (!object)
    return std::unexpected(object.error());
  // A top-level menu has no text of its own; submenus and the other entries do.
  if ((*object)->kind == MenuKind::Menu)
    return std::unexpected(std::string("unexpected menu item kind"));
  return (*object)->text;
}

Result<void> set_text(const CommandCall& call) {
  auto object = named_object(call);
  if (!object)
    return std::unexpected(object.error());
  auto text = command_argument<std::string>(call, "text");
  if (!text)
    return std::unexpected(text.error());
  // Checked before the assignment, so a refused object keeps its text.
  if ((*object)->kind == MenuKind::Menu)
    return std::unexpected(std::string("unexpected menu item kind"));
  (*object)->text = std::move(*text);
  return refreshed(call);
}

// Menus and predefined entries have no enabled state the page may read or change; a submenu does.
// Both the query and the setter go through this check, so they accept the same kinds.
Result<MenuObjectPtr> enableable(const CommandCall& call) {
  auto object = named_object(call);
  if (object && ((*object)->kind == MenuKind::Menu || (*object)->kind == MenuKind::Predefined))
    return std::unexpected(std::string("unexpected menu item kind"));
  return object;
}

Result<Json> is_enabled(const CommandCall& call) {
  auto object = enableable(call);
  if (!object)
    return std::unexpected(object.error());
  return (*object)->enabled;
}

// Gives the check-entry lookup the signature that the flag setter below expects for its Find
// parameter.
Result<MenuObjectPtr> check_entry(const CommandCall& call) {
  return menu_of_kind(call, MenuKind::Check);
}

// Sets one of the object's flags from the boolean argument `Key`.
template <Result<MenuObjectPtr> (*Find)(const CommandCall&), bool PageMenuObject::*Flag,
          const char* Key>
Result<void> set_flag(const CommandCall& call) {
  // Find decides which kinds are accepted, so each use of the template must pair a flag with a
  // lookup that refuses objects for which the flag has no meaning.
  auto object = Find(call);
  if (!object)
    return std::unexpected(object.error());
  auto value = command_argument<bool>(call, Key);
  if (!value)
    return std::unexpected(value.error());
  (**object).*Flag = *value;
  return refreshed(call);
}

// Named arrays, because a string literal cannot be a template argument while the address of a
// static array can.
constexpr char enabled_key[] = "enabled";
constexpr char checked_key[] = "checked";

// Only entries that can be activated with a key take an accelerator: plain, check and icon
// entries. Submenus and predefined entries are refused.
Result<void> set_accelerator(const CommandCall& call) {
  auto object = named_object(call);
  if (!object)
    return std::unexpected(object.error());
  const auto kind = (*object)->kind;
  if (kind != MenuKind::MenuItem && kind != MenuKind::Check && kind != MenuKind::Icon)
    return std::unexpected(std::string("unexpected menu item kind"));
  auto accelerator = optional_command_argument<std::string>(call, "accelerator");
  if (!accelerator)
    return std::unexpected(accelerator.error());
  // Parsing serves as a check only; the text is stored as the page sent it. A text that does not
  // parse leaves the old accelerator in place, and an absent one clears it.
  if (*accelerator) {
    if (auto parsed = parse_accelerator(**accelerator); !parsed)
      return std::unexpected(parsed.error());
  }
  (*object)->accelerator = std::move(*accelerator);
  return refreshed(call);
}

Result<Json> is_checked(const CommandCall& call) {
  auto object = check_entry(call);
  if (!object)
    return std::unexpected(object.error());
  return (*object)->checked;
}

// Older pages send no kind: the object is then an icon entry.
Result<void> set_icon(const CommandCall& call) {
  auto kind_value = optional_command_argument<Json>(call, "kind");
  if (!kind_value)
    return std::unexpected(kind_value.error());
  MenuKind kind = MenuKind::Icon;
  if (*kind_value) {
    auto named = menu_kind_argument(call, "kind", **kind_value);
    if (!named)
      return std::unexpected(named.error());
    kind = *named;
  }
  // Tested before the lookup, so a kind that takes no icon gets this message whatever the rid
  // names.
  if (kind != MenuKind::Icon && kind != MenuKind::Submenu)
    return std::unexpected(std::string("unexpected menu item kind"));
  auto object = menu_of_kind(call, kind);
  if (!object)
    return std::unexpected(object.error());
  auto icon = command_argument<Json>(call, "icon");
  if (!icon)
    return std::unexpected(icon.error());
  // A text that is no absolute path names one of another platform's built-in icons.
  const bool native_name =
      icon->is_string() && !icon->get_ref<const std::string&>().starts_with('/');
  // Null and a built-in name both clear the icon: "Folder" removes it, while "/usr/share/a.png" is
  // loaded as an image. Values that are not strings also go to the image reader, which must
  // succeed before the old icon is replaced.
  if (icon->is_null() || native_name) {
    (*object)->icon.reset();
  } else {
    auto image = image_argument(call, "icon", *icon);
    if (!image)
      return std::unexpected(image.error());
    (*object)->icon = std::move(*image);
  }
  return refreshed(call);
}

// Ties the names the page calls to the functions above. Some differ, such as set_as_app_menu,
// which runs install_menu, and two names share platform_role. A new command cannot be called from
// the page until it has a row here.
constexpr PageCommand menu_commands[] = {
    command_entry<create>("new", at_once),
    command_entry<append>("append", at_once),
    command_entry<prepend>("prepend", at_once),
    command_entry<insert>("insert", at_once),
    command_entry<remove>("remove", at_once),
    command_entry<remove_at>("remove_at", at_once),
    command_entry<items>("items", at_once),
    command_entry<get>("get", at_once),
    command_entry<popup>("popup", at_once),
    command_entry<create_default>("create_default", at_once),
    command_entry<install_menu>("set_as_app_menu", at_once),
    command_entry<set_as_window_menu>("set_as_window_menu", at_once),
    command_entry<platform_role>("set_as_help_menu_for_nsapp", at_once),
    command_entry<platform_role>("set_as_windows_menu_for_nsapp", at_once),
    command_entry<text>("text", at_once),
    command_entry<set_text>("set_text", at_once),
    command_entry<is_enabled>("is_enabled", at_once),
    command_entry<set_flag<enableable, &PageMenuObject::enabled, enabled_key>>("set_enabled",
                                                                               at_once),
    command_entry<set_accelerator>("set_accelerator", at_once),
    command_entry<is_checked>("is_checked", at_once),
    command_entry<set_flag<check_entry, &PageMenuObject::checked, checked_key>>("set_checked",
                                                                                at_once),
    command_entry<set_icon>("set_icon", at_once),
};

}  // namespace

void MenuFacility::start(const ApplicationHandle& app) {
  // The handler holds its own copy of menus_ and does not capture this facility, so it does not
  // depend on the facility object still being there. Only the id of the activated entry is passed
  // on.
  set_menu_handler(app, [menus = menus_](const ApplicationHandle&, std::string_view id) {
    menus->activated(id);
  });
}

// The span refers to the static table, so it stays valid after the call and independently of this
// object.
std::span<const PageCommand> MenuFacility::page_commands() const {
  return menu_commands;
}

}  // namespace scrivan::framework::detail
