// The tray service's page commands: tray icons the page creates, with an icon, a menu, a
// tooltip and a title, found again by their ids.
#include "app_core.hpp"
#include "framework/command_table.hpp"
#include "framework/resources.hpp"
#include "page_images.hpp"
#include "page_menus.hpp"

namespace scrivan::framework::detail {
namespace {

constexpr auto at_once = CommandRuns::AtOnce;

// What a page's id names: the tray with that id.
struct PageTrayHandle {
  // The id is kept rather than a pointer, so every use looks the tray up again and a handle to a
  // removed tray gets an error. Dropping a handle does not touch the tray.
  std::string id;
};

PageMenuService& menus_of(const CommandCall& call) {
  return shared_state<PageMenuService>(call.application());
}

MenuPlatform& platform_of(const CommandCall& call) {
  return call.application().core().backend().menu_platform();
}

// Adds a new resource at each call, so several handles may name the same tray.
Json tray_rid(const CommandCall& call, const std::string& id) {
  return add_resource(call, ResourceLife::Page,
                      std::make_shared<PageTrayHandle>(PageTrayHandle{id}));
}

// The pointer leads into the shared map and is good only until that entry is erased, so use it
// within the call and do not keep it.
Result<PageTray*> named_tray(const CommandCall& call) {
  auto handle = resource_argument<PageTrayHandle>(call);
  if (!handle)
    return std::unexpected(handle.error());
  auto& trays = menus_of(call).trays;
  const auto found = trays.find((*handle)->id);
  if (found == trays.end())
    return std::unexpected("Can't find a tray associated with this id: " + (*handle)->id);
  return &found->second;
}

// The platform sees just tray.state, so the page's menu is rendered into it first. This happens on
// every change, even one of the tooltip, and the whole state is handed over each time. Nothing is
// stored here; that is left to create and change_tray.
Result<void> apply(const CommandCall& call, PageTray& tray) {
  if (tray.menu)
    tray.state.menu = menus_of(call).render(*tray.menu);
  return platform_of(call).apply_tray(tray.state);
}

// `key` is the argument that errors should name: "options" when a tray is created, "menu" when its
// menu is changed.
Result<void> set_menu_from(const CommandCall& call, PageTray& tray, const Json& value,
                           std::string_view key) {
  // Indicators cannot drop a menu once they have one: null leaves it.
  if (value.is_null())
    return {};
  auto menu = menu_object_pair(call, value, key);
  if (!menu)
    return std::unexpected(menu.error());
  // Only a kind that can hold entries may hang on a tray; a single item is refused before the tray
  // is touched.
  if ((*menu)->kind != MenuKind::Menu && (*menu)->kind != MenuKind::Submenu)
    return std::unexpected(std::string("unexpected menu item kind"));
  tray.menu = *menu;
  return {};
}

Result<void> set_icon_from(const CommandCall& call, PageTray& tray, const Json& value,
                           std::string_view key) {
  // Unlike a menu, an icon can be taken away again: null clears it.
  if (value.is_null()) {
    tray.state.icon.reset();
    return {};
  }
  auto image = image_argument(call, key, value);
  if (!image)
    return std::unexpected(image.error());
  tray.state.icon = std::move(*image);
  return {};
}

// Has three outcomes: an error for a value that is not text, an empty optional for a missing or
// null option, and otherwise the text. Callers therefore test the result first and the optional
// second.
Result<std::optional<std::string>> text_option(const CommandCall& call, const JsonObject& options,
                                               const char* name) {
  const auto found = options.find(name);
  if (found == options.end() || found->second.is_null())
    return std::optional<std::string>();
  auto text = read_json_as<std::string>(found->second);
  // The page passed one "options" argument, so the error names that and puts the option's own name
  // in front of the text, as in "tooltip: ...".
  if (!text)
    return std::unexpected(
        invalid_argument_text(call, "options", std::string(name) + ": " + text.error()));
  return std::optional<std::string>(std::move(*text));
}

// May stop halfway with some fields already set. That does no harm in create, whose tray is still
// a local that is thrown away on an error.
Result<void> fill_from_options(const CommandCall& call, PageTray& tray, const JsonObject& options) {
  for (auto [name, target] :
       {std::pair{"tooltip", &tray.state.tooltip}, std::pair{"title", &tray.state.title}}) {
    auto text = text_option(call, options, name);
    if (!text)
      return std::unexpected(text.error());
    *target = std::move(*text);
  }
  auto folder = text_option(call, options, "tempDirPath");
  if (!folder)
    return std::unexpected(folder.error());
  // A missing folder leaves the state's own default in place.
  if (*folder)
    tray.state.icon_folder = std::filesystem::path(**folder);
  if (const auto icon = options.find("icon"); icon != options.end()) {
    if (auto set = set_icon_from(call, tray, icon->second, "options"); !set)
      return set;
  }
  if (const auto menu = options.find("menu"); menu != options.end()) {
    if (auto set = set_menu_from(call, tray, menu->second, "options"); !set)
      return set;
  }
  return {};
}

// Goes up for every generated id and is never set back, so the id of a removed tray is not handed
// out again: after "tray-1" comes "tray-2". It is a plain number without a lock, so create must
// not run on two threads at once.
std::uint64_t next_generated_id = 1;

// Settles the id, fills a local tray, shows it and only then stores it, so an error on the way
// leaves no entry in the map. The answer is a pair: the handle's resource id and the tray's id.
Result<Json> create(const CommandCall& call) {
  auto options = optional_command_argument<JsonObject>(call, "options");
  if (!options)
    return std::unexpected(options.error());
  // Missing options become an empty object, so the lookups below need no case of their own.
  const JsonObject given = options->value_or(JsonObject());
  // Tray events are not reported on this platform; the handler is checked and kept silent.
  if (const auto& arguments = call.arguments();
      arguments.is_object() && arguments.contains("handler") && !arguments["handler"].is_null()) {
    if (auto handler = command_channel(call, "handler"); !handler)
      return std::unexpected(handler.error());
  }
  auto id = text_option(call, given, "id");
  if (!id)
    return std::unexpected(id.error());
  auto& menus = menus_of(call);
  std::string tray_id = id->value_or(std::string());
  // An empty id counts as none given. The loop skips ids taken by page trays or known to the core,
  // so if "tray-1" is in use the page gets "tray-2".
  if (tray_id.empty()) {
    do {
      tray_id = "tray-" + std::to_string(next_generated_id++);
    } while (menus.trays.contains(tray_id) || call.application().core().has_tray_icon(tray_id));
  }
  // Matters for an id chosen by the page, as a generated one has just passed the same test.
  // Without it, emplace would keep the old entry while the platform had been given the new state.
  if (menus.trays.contains(tray_id) || call.application().core().has_tray_icon(tray_id))
    return std::unexpected("a tray icon with the id " + tray_id + " exists already");
  PageTray tray;
  tray.state.id = tray_id;
  if (auto filled = fill_from_options(call, tray, given); !filled)
    return std::unexpected(filled.error());
  if (auto applied = apply(call, tray); !applied)
    return std::unexpected(applied.error());
  menus.trays.emplace(tray_id, std::move(tray));
  return Json::array({tray_rid(call, tray_id), tray_id});
}

Result<Json> get_by_id(const CommandCall& call) {
  auto id = command_argument<std::string>(call, "id");
  if (!id)
    return std::unexpected(id.error());
  // An unknown id is an ordinary answer here, null, whereas commands working through a handle
  // treat it as an error.
  if (!menus_of(call).trays.contains(*id))
    return Json(nullptr);
  return tray_rid(call, *id);
}

Result<void> remove_by_id(const CommandCall& call) {
  auto id = command_argument<std::string>(call, "id");
  if (!id)
    return std::unexpected(id.error());
  auto& trays = menus_of(call).trays;
  const auto found = trays.find(*id);
  if (found == trays.end())
    return std::unexpected("Can't find a tray associated with this id: " + *id);
  // The entry goes before the platform is asked, so the id is forgotten even if that call fails.
  // `found` is dead from here on, hence the use of *id below.
  trays.erase(found);
  return platform_of(call).remove_tray(*id);
}

// A change of one tray: `change` edits it from the call, then the platform shows it.
template <Result<void> (*Change)(const CommandCall&, PageTray&)>
Result<void> change_tray(const CommandCall& call) {
  auto tray = named_tray(call);
  if (!tray)
    return std::unexpected(tray.error());
  // Edits a copy, so if the change or the platform fails the stored tray keeps its former values.
  // The copy replaces it only after apply has succeeded.
  PageTray changed = **tray;
  if (auto edited = Change(call, changed); !edited)
    return edited;
  if (auto applied = apply(call, changed); !applied)
    return applied;
  **tray = std::move(changed);
  return {};
}

Result<void> icon_change(const CommandCall& call, PageTray& tray) {
  auto icon = command_argument<Json>(call, "icon");
  if (!icon)
    return std::unexpected(icon.error());
  return set_icon_from(call, tray, *icon, "icon");
}

// A null menu passes as success without a change, as set_menu_from decides; the tray is still
// applied again.
Result<void> menu_change(const CommandCall& call, PageTray& tray) {
  auto menu = command_argument<Json>(call, "menu");
  if (!menu)
    return std::unexpected(menu.error());
  return set_menu_from(call, tray, *menu, "menu");
}

template <const char* Key, std::optional<std::string> TrayState::*Field>
Result<void> text_change(const CommandCall& call, PageTray& tray) {
  // The required read is made for its error alone; the optional read below supplies the value, and
  // an empty one clears the field.
  if (auto present = command_argument<Json>(call, Key); !present)
    return std::unexpected(present.error());
  auto text = optional_command_argument<std::string>(call, Key);
  if (!text)
    return std::unexpected(text.error());
  tray.state.*Field = std::move(*text);
  return {};
}

Result<void> visible_change(const CommandCall& call, PageTray& tray) {
  auto visible = command_argument<bool>(call, "visible");
  if (!visible)
    return std::unexpected(visible.error());
  tray.state.visible = *visible;
  return {};
}

Result<void> folder_change(const CommandCall& call, PageTray& tray) {
  if (auto present = command_argument<Json>(call, "path"); !present)
    return std::unexpected(present.error());
  auto path = optional_command_argument<std::string>(call, "path");
  if (!path)
    return std::unexpected(path.error());
  // An empty path drops the folder set earlier, while a missing "tempDirPath" at creation changes
  // nothing.
  if (*path)
    tray.state.icon_folder = std::filesystem::path(**path);
  else
    tray.state.icon_folder.reset();
  return {};
}

// Settings of other platforms: checked, and nothing changes here.
template <const char* Key>
Result<void> other_platform_flag(const CommandCall& call) {
  // The tray is looked up although nothing is done with it, so a stale handle fails here just as
  // in the other commands.
  if (auto tray = named_tray(call); !tray)
    return std::unexpected(tray.error());
  if (auto flag = command_argument<bool>(call, Key); !flag)
    return std::unexpected(flag.error());
  return {};
}

// These are named arrays because a string literal cannot be a template argument; the templates
// above take their address as Key.
constexpr char tooltip_key[] = "tooltip";
constexpr char title_key[] = "title";
constexpr char template_key[] = "asTemplate";
constexpr char left_click_key[] = "onLeft";

// Editing commands are wrapped in change_tray, which adds the lookup, the copy and the apply. A
// new one needs just a function that edits a PageTray, while create and the lookups by id stand on
// their own.
constexpr PageCommand tray_commands[] = {
    command_entry<create>("new", at_once),
    command_entry<get_by_id>("get_by_id", at_once),
    command_entry<remove_by_id>("remove_by_id", at_once),
    command_entry<change_tray<icon_change>>("set_icon", at_once),
    command_entry<change_tray<menu_change>>("set_menu", at_once),
    command_entry<change_tray<text_change<tooltip_key, &TrayState::tooltip>>>("set_tooltip",
                                                                              at_once),
    command_entry<change_tray<text_change<title_key, &TrayState::title>>>("set_title", at_once),
    command_entry<change_tray<visible_change>>("set_visible", at_once),
    command_entry<change_tray<folder_change>>("set_temp_dir_path", at_once),
    command_entry<other_platform_flag<template_key>>("set_icon_as_template", at_once),
    command_entry<other_platform_flag<left_click_key>>("set_show_menu_on_left_click", at_once),
};

}  // namespace

// The span points at a constant that lives as long as the program, so callers may keep it.
std::span<const PageCommand> TrayFacility::page_commands() const {
  return tray_commands;
}

// The pages' tray icons end with the application.
void TrayFacility::stop(const ApplicationHandle& app) {
  // Errors are dropped so that one tray that cannot be removed does not keep the others on screen.
  // The map is cleared after the loop because `id` refers into it.
  for (const auto& [id, tray] : menus_->trays)
    (void)app.core().backend().menu_platform().remove_tray(id);
  menus_->trays.clear();
}

}  // namespace scrivan::framework::detail
