/*
 * Turns the JSON that pages send into a tree of shared menu objects, and turns that tree into the
 * platform's menus. Reading is recursive: read_menu_entry makes an object, fill_menu_object reads
 * the options its kind allows, and fill_items reads nested entries through read_menu_entry again.
 * Each object gets a number, its token, which render writes into the platform's item ids and
 * activated uses to find the object again. Rendering copies the model, so a later change shows
 * only after refresh has rendered and applied it anew.
 */
#include "page_menus.hpp"

#include <array>

#include "app_core.hpp"
#include "framework/resources.hpp"
#include "page_images.hpp"

namespace scrivan::framework::detail {
namespace {

// Marks the platform ids that belong to page menus; the object's token follows in decimal, so
// token 12 gives "page-menu:12".
constexpr std::string_view token_prefix = "page-menu:";

// Read in both directions, by menu_kind_name and menu_kind_argument. The array size is fixed, so a
// new row needs a larger count.
constexpr std::array<std::pair<std::string_view, MenuKind>, 6> kind_names{{
    {"Menu", MenuKind::Menu},
    {"MenuItem", MenuKind::MenuItem},
    {"Predefined", MenuKind::Predefined},
    {"Submenu", MenuKind::Submenu},
    {"Check", MenuKind::Check},
    {"Icon", MenuKind::Icon},
}};

// The spelling must match the page's string exactly, including case. About has no row because it
// arrives as an object, which predefined_kind handles first.
constexpr std::array<std::pair<std::string_view, StandardItemKind>, 17> predefined_names{{
    {"Separator", StandardItemKind::Separator},
    {"Copy", StandardItemKind::Copy},
    {"Cut", StandardItemKind::Cut},
    {"Paste", StandardItemKind::Paste},
    {"SelectAll", StandardItemKind::SelectAll},
    {"Undo", StandardItemKind::Undo},
    {"Redo", StandardItemKind::Redo},
    {"Minimize", StandardItemKind::Minimize},
    {"Maximize", StandardItemKind::Maximize},
    {"Fullscreen", StandardItemKind::Fullscreen},
    {"Hide", StandardItemKind::Hide},
    {"HideOthers", StandardItemKind::HideOthers},
    {"ShowAll", StandardItemKind::ShowAll},
    {"CloseWindow", StandardItemKind::CloseWindow},
    {"Quit", StandardItemKind::Quit},
    {"Services", StandardItemKind::Services},
    {"BringAllToFront", StandardItemKind::BringAllToFront},
}};

bool is_container(MenuKind kind) {
  return kind == MenuKind::Menu || kind == MenuKind::Submenu;
}

// Treats a missing name, a null value and a non-object alike as absent, which is why null options
// give the defaults.
const Json* field(const Json& object, std::string_view name) {
  if (!object.is_object())
    return nullptr;
  const auto found = object.find(name);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

// The two layers tell three cases apart: an error for a value of the wrong type, an empty optional
// for an absent or null one, and otherwise the value. An error's reason starts with the field's
// name, as in "text: ...", since `key` names only the whole argument.
template <class T>
Result<std::optional<T>> optional_field(const CommandCall& call, const Json& object,
                                        std::string_view key, std::string_view name) {
  const Json* value = field(object, name);
  if (value == nullptr)
    return std::optional<T>();
  auto read = read_json_as<T>(*value);
  if (!read)
    return std::unexpected(
        invalid_argument_text(call, key, std::string(name) + ": " + read.error()));
  return std::optional<T>(std::move(*read));
}

Result<StandardItemKind> predefined_kind(const CommandCall& call, const Json& item,
                                         std::string_view key) {
  // {About: metadata or null}: the about entry (the metadata's fields are the platform's own).
  if (item.is_object() && item.size() == 1 && item.contains("About"))
    return StandardItemKind::About;
  if (item.is_string()) {
    for (const auto& [name, kind] : predefined_names) {
      if (name == item.get_ref<const std::string&>())
        return kind;
    }
  }
  return std::unexpected(
      invalid_argument_text(call, key, "item: unknown predefined menu item " + item.dump()));
}

// Appends entries in the order given and stops at the first bad one; children added before it stay
// in the object.
Result<void> fill_items(const CommandCall& call, PageMenuService& menus, PageMenuObject& object,
                        const Json& options, std::string_view key) {
  const Json* items = field(options, "items");
  if (items == nullptr)
    return {};
  if (!items->is_array())
    return std::unexpected(invalid_argument_text(call, key, "items: expected a sequence"));
  for (const auto& entry : *items) {
    auto child = read_menu_entry(call, menus, entry);
    if (!child)
      return std::unexpected(child.error());
    // Checked before the push, because reaches and render_entry recurse through children without a
    // guard and would not end on a cycle.
    if (auto allowed = check_can_contain(object, *child); !allowed)
      return allowed;
    object.children.push_back(std::move(*child));
  }
  return {};
}

// An absent or null icon leaves the object's current icon as it is.
Result<void> fill_icon(const CommandCall& call, PageMenuObject& object, const Json& options,
                       std::string_view key) {
  const Json* icon = field(options, "icon");
  if (icon == nullptr)
    return {};
  auto image = image_argument(call, key, *icon);
  if (!image)
    return std::unexpected(image.error());
  object.icon = std::move(*image);
  return {};
}

Result<void> fill_accelerator(const CommandCall& call, PageMenuObject& object, const Json& options,
                              std::string_view key) {
  auto accelerator = optional_field<std::string>(call, options, key, "accelerator");
  if (!accelerator)
    return std::unexpected(accelerator.error());
  if (*accelerator) {
    // Parsed only to reject bad text while the page's call can still report it; the object keeps
    // the text, not the parsed form.
    if (auto parsed = parse_accelerator(**accelerator); !parsed)
      return std::unexpected(parsed.error());
  }
  object.accelerator = std::move(*accelerator);
  return {};
}

// Reads both fields before storing either, so a bad `enabled` does not leave a new text behind.
// Absent fields become empty text and enabled.
Result<void> fill_common(const CommandCall& call, PageMenuObject& object, const Json& options,
                         std::string_view key) {
  auto text = optional_field<std::string>(call, options, key, "text");
  if (!text)
    return std::unexpected(text.error());
  auto enabled = optional_field<bool>(call, options, key, "enabled");
  if (!enabled)
    return std::unexpected(enabled.error());
  object.text = text->value_or(std::string());
  object.enabled = enabled->value_or(true);
  return {};
}

// An inline entry's kind, chosen by its keys in this order.
MenuKind inline_kind(const Json& entry) {
  // A key counts even when its value is null. So {"item": null} is Predefined here, and
  // fill_menu_object then rejects it because field reads null as absent, while {"checked": null}
  // becomes an unchecked Check.
  if (entry.contains("item"))
    return MenuKind::Predefined;
  if (entry.contains("checked"))
    return MenuKind::Check;
  if (entry.contains("icon"))
    return MenuKind::Icon;
  if (entry.contains("items"))
    return MenuKind::Submenu;
  return MenuKind::MenuItem;
}

// Stores a weak pointer, so the registry does not keep an object alive once menus and resources
// have let it go.
void collect_tokens(const MenuObjectPtr& object,
                    std::map<std::uint64_t, std::weak_ptr<PageMenuObject>>& registry) {
  registry.try_emplace(object->token, object);
}

// Declared ahead because render_children and render_entry call each other.
MenuEntry render_entry(const PageMenuObject& object, std::size_t depth);

std::vector<MenuEntry> render_children(const PageMenuObject& object, std::size_t depth) {
  std::vector<MenuEntry> entries;
  for (const auto& child : object.children)
    entries.push_back(render_entry(*child, depth + 1));
  return entries;
}

// Copies the object's present state into a platform entry. An object that sits in two menus is
// rendered twice with the same token, so choosing either entry leads back to the same object.
MenuEntry render_entry(const PageMenuObject& object, std::size_t depth) {
  switch (object.kind) {
    case MenuKind::Predefined: {
      std::optional<std::string> text;
      // Empty text is passed on as no text at all, so a separator or an entry without a label of
      // its own does not carry an empty one.
      if (!object.text.empty())
        text = object.text;
      return MenuEntry{StandardMenuItem{object.predefined, std::move(text)}};
    }
    case MenuKind::Menu:
    case MenuKind::Submenu:
      return MenuEntry{
          Submenu{object.text, object.enabled, render_children(object, depth), object.icon}};
    case MenuKind::Check:
    case MenuKind::Icon:
    case MenuKind::MenuItem:
      break;
  }
  // The two empty optionals are the checked state and the icon. They are set below only for Check
  // and Icon, so a plain item carries neither.
  MenuItem item{std::string(token_prefix) + std::to_string(object.token),
                object.text,
                object.enabled,
                object.accelerator,
                std::nullopt,
                std::nullopt};
  if (object.kind == MenuKind::Check)
    item.checked = object.checked;
  if (object.kind == MenuKind::Icon)
    item.icon = object.icon;
  return MenuEntry{std::move(item)};
}

// Searches depth first and compares addresses, not ids, since a page may give two objects the same
// id. An object reaches itself.
bool reaches(const PageMenuObject& from, const PageMenuObject& target) {
  if (&from == &target)
    return true;
  for (const auto& child : from.children) {
    if (reaches(*child, target))
      return true;
  }
  return false;
}

}  // namespace

// The enum's six kinds all have a row, so the last return serves only a value added without one.
std::string_view menu_kind_name(MenuKind kind) {
  for (const auto& [name, value] : kind_names) {
    if (value == kind)
      return name;
  }
  return "MenuItem";
}

Result<MenuKind> menu_kind_argument(const CommandCall& call, std::string_view key,
                                    const Json& value) {
  auto name = read_json_as<std::string>(value);
  if (!name)
    return std::unexpected(invalid_argument_text(call, key, name.error()));
  for (const auto& [candidate, kind] : kind_names) {
    if (candidate == *name)
      return kind;
  }
  // The names in this text are written out by hand and must be kept in step with kind_names.
  return std::unexpected(invalid_argument_text(
      call, key,
      "unknown variant `" + *name +
          "`, expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`"));
}

// Tokens and generated ids count separately. In a new service, creating "open" and then an object
// without an id gives tokens 1 and 2 but ids "open" and "1". The page sees the id; the token alone
// finds the object.
MenuObjectPtr PageMenuService::create(MenuKind kind, std::optional<std::string> id) {
  // Drops entries whose objects are gone, so the registry does not grow with every menu a page
  // builds and discards.
  std::erase_if(by_token_, [](const auto& entry) { return entry.second.expired(); });
  auto object = std::make_shared<PageMenuObject>();
  object->kind = kind;
  object->token = next_token_++;
  object->id = id ? std::move(*id) : std::to_string(next_id_++);
  collect_tokens(object, by_token_);
  return object;
}

// True means the id has the form of a page entry, not that a handler ran. "page-menu:12" looks up
// token 12, "page-menu:x" returns false, and "page-menu:" gives token 0, which is never handed out
// because counting starts at 1.
bool PageMenuService::activated(std::string_view platform_id) {
  if (!platform_id.starts_with(token_prefix))
    return false;
  const auto digits = platform_id.substr(token_prefix.size());
  std::uint64_t token = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9')
      return false;
    token = token * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const auto found = by_token_.find(token);
  // The platform may still show an entry whose object has been dropped. The choice is consumed
  // here without effect.
  if (found == by_token_.end())
    return true;
  const auto object = found->second.lock();
  if (!object)
    return true;
  // Keeps the model in step with the screen; otherwise the next refresh would put the old check
  // mark back.
  if (object->kind == MenuKind::Check)
    object->checked = !object->checked;  // the platform's entry has flipped itself
  if (object->handler)
    (void)object->handler->send(Json(object->id));
  return true;
}

// Renders the children only, so the root's own text and icon do not appear.
AppMenu PageMenuService::render(const PageMenuObject& menu) const {
  return platform_menu(AppMenu{render_children(menu, 0)});
}

// Rebuilds whole menus rather than single entries, since one object may sit in several of them.
// The first failure ends the work, so trays later in id order keep the menu they had.
Result<void> PageMenuService::refresh(const ApplicationHandle& app) {
  if (app_menu) {
    if (auto installed = set_application_menu(app, render(*app_menu)); !installed)
      return installed;
  }
  for (auto& [id, tray] : trays) {
    if (!tray.menu)
      continue;
    tray.state.menu = render(*tray.menu);
    if (auto applied = app.core().backend().menu_platform().apply_tray(tray.state); !applied)
      return applied;
  }
  return {};
}

// Reads a pair such as [7, "Check"]: resource id 7, which must hold a Check.
Result<MenuObjectPtr> menu_object_pair(const CommandCall& call, const Json& pair,
                                       std::string_view key) {
  if (!pair.is_array() || pair.size() != 2)
    return std::unexpected(invalid_argument_text(call, key, "expected [rid, kind]"));
  auto rid = read_json_as<std::uint32_t>(pair[0]);
  if (!rid)
    return std::unexpected(invalid_argument_text(call, key, rid.error()));
  auto kind = menu_kind_argument(call, key, pair[1]);
  if (!kind)
    return std::unexpected(kind.error());
  return menu_object_of_kind(call, *rid, *kind);
}

Result<MenuObjectPtr> menu_object_of_kind(const CommandCall& call, ResourceId rid, MenuKind kind) {
  auto object = find_resource<PageMenuObject>(call, rid);
  // A wrong kind gets the same error as an unknown id. Callers can therefore rely on the kind they
  // asked for.
  if (!object || (*object)->kind != kind)
    return std::unexpected(invalid_resource_text(rid));
  return *object;
}

// A pair yields the existing object itself, so a later change to it affects each menu that holds
// it. An inline entry yields a new object.
Result<MenuObjectPtr> read_menu_entry(const CommandCall& call, PageMenuService& menus,
                                      const Json& entry) {
  if (entry.is_array())
    return menu_object_pair(call, entry, "items");
  if (!entry.is_object())
    return std::unexpected(
        invalid_argument_text(call, "items", "expected [rid, kind] or an item object"));
  auto id = optional_field<std::string>(call, entry, "items", "id");
  if (!id)
    return std::unexpected(id.error());
  // The object is registered before it is filled. If filling fails, its last pointer goes away
  // here and a later create sweeps the expired token.
  auto object = menus.create(inline_kind(entry), std::move(*id));
  if (auto filled = fill_menu_object(call, menus, *object, entry, "items"); !filled)
    return std::unexpected(filled.error());
  if (const Json* handler = field(entry, "handler")) {
    const auto callback = handler->is_string()
                              ? parse_channel_text(handler->get_ref<const std::string&>())
                              : std::nullopt;
    if (!callback)
      return std::unexpected(invalid_argument_text(call, "items", "handler: expected a channel"));
    // Binds the channel to the calling window, so the chosen id goes to the page that sent the
    // entry.
    object->handler = Channel(call.application(), call.window_label(), *callback);
  }
  return object;
}

// The kind must already be set, as it decides which options are read; others are ignored. Check,
// Icon and MenuItem break out of the switch to share the text, enabled and accelerator steps at
// the end.
Result<void> fill_menu_object(const CommandCall& call, PageMenuService& menus,
                              PageMenuObject& object, const Json& options, std::string_view key) {
  switch (object.kind) {
    case MenuKind::Menu:
      return fill_items(call, menus, object, options, key);
    case MenuKind::Submenu: {
      if (auto common = fill_common(call, object, options, key); !common)
        return common;
      if (auto icon = fill_icon(call, object, options, key); !icon)
        return icon;
      return fill_items(call, menus, object, options, key);
    }
    // Returns without reaching the shared steps, so `enabled` and `accelerator` are not read for a
    // predefined item.
    case MenuKind::Predefined: {
      const Json* item = field(options, "item");
      if (item == nullptr)
        return std::unexpected(invalid_argument_text(call, key, "a predefined item needs `item`"));
      auto kind = predefined_kind(call, *item, key);
      if (!kind)
        return std::unexpected(kind.error());
      object.predefined = *kind;
      auto text = optional_field<std::string>(call, options, key, "text");
      if (!text)
        return std::unexpected(text.error());
      object.text = text->value_or(std::string());
      return {};
    }
    case MenuKind::Check: {
      auto checked = optional_field<bool>(call, options, key, "checked");
      if (!checked)
        return std::unexpected(checked.error());
      object.checked = checked->value_or(false);
      break;
    }
    case MenuKind::Icon:
      if (auto icon = fill_icon(call, object, options, key); !icon)
        return icon;
      break;
    case MenuKind::MenuItem:
      break;
  }
  if (auto common = fill_common(call, object, options, key); !common)
    return common;
  return fill_accelerator(call, object, options, key);
}

// Call this before adding a child. If submenu B already holds A, putting B into A is refused
// because reaches(B, A) finds A among B's children.
Result<void> check_can_contain(const PageMenuObject& container, const MenuObjectPtr& child) {
  if (!is_container(container.kind) || child->kind == MenuKind::Menu)
    return std::unexpected(std::string("unexpected menu item kind"));
  if (reaches(*child, container))
    return std::unexpected(std::string("a menu cannot contain itself"));
  return {};
}

}  // namespace scrivan::framework::detail
