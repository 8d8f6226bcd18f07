/*
 * Builds menu entries, checks their shortcut texts and installs a menu bar through the
 * application's backend. make_menu_item runs a shortcut through parse_accelerator, so a bad one is
 * refused when the item is made and not when the bar is shown. set_application_menu first passes
 * the menu through platform_menu, which drops standard items the platform lacks and tidies the
 * separators around them; the backend receives that reduced copy.
 */
#include "framework/menu.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "app_core.hpp"
#include "text_fill.hpp"

namespace scrivan::framework {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// Sets the flag for one modifier name in any case and returns false for an unknown one. The Cmd
// and Ctrl names share one flag, so "Cmd+K" and "Ctrl+K" mean the same, and repeating a modifier
// changes nothing.
bool set_modifier(Accelerator& accelerator, std::string_view token) {
  const auto name = lower(token);
  if (name == "cmdorctrl" || name == "commandorcontrol" || name == "cmd" || name == "command" ||
      name == "ctrl" || name == "control") {
    accelerator.control = true;
  } else if (name == "shift") {
    accelerator.shift = true;
  } else if (name == "alt" || name == "option") {
    accelerator.alt = true;
  } else if (name == "super" || name == "meta") {
    accelerator.super = true;
  } else {
    return false;
  }
  return true;
}

// Letters, digits, F1..F24 and a few named keys.
std::optional<std::string> key_name(std::string_view token) {
  // Single letters are stored in upper case, so "a" and "A" give the same key. A lone "f" is the
  // letter F and does not reach the function key test.
  if (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0])))
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(token[0]))));
  const auto name = lower(token);
  if (name.size() >= 2 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(c); })) {
    const int number = std::stoi(name.substr(1));
    // The name is rebuilt from the number, so "f05" becomes "F5", while F0 and F25 are refused.
    if (number >= 1 && number <= 24)
      return "F" + std::to_string(number);
    return std::nullopt;
  }
  static constexpr std::array<std::string_view, 14> named{
      "Plus",   "Minus",  "Space", "Tab", "Enter",  "Escape",   "Backspace",
      "Delete", "Insert", "Home",  "End", "PageUp", "PageDown", "Comma"};
  for (const auto candidate : named) {
    // Returns the spelling of the table and not that of the caller: "pageup" becomes "PageUp".
    if (lower(candidate) == name)
      return std::string(candidate);
  }
  return std::nullopt;
}

bool is_separator(const MenuEntry& entry) {
  const auto* standard = std::get_if<StandardMenuItem>(&entry.value);
  return standard != nullptr && standard->kind == StandardItemKind::Separator;
}

// Tells whether an entry can be shown on this platform. Ordinary items and submenus pass, as does
// each standard kind not listed in the switch.
bool has_platform_counterpart(const MenuEntry& entry) {
  const auto* standard = std::get_if<StandardMenuItem>(&entry.value);
  if (standard == nullptr)
    return true;
  switch (standard->kind) {
    case StandardItemKind::Services:
    case StandardItemKind::Hide:
    case StandardItemKind::HideOthers:
    case StandardItemKind::ShowAll:
    case StandardItemKind::BringAllToFront:
      return false;
    default:
      return true;
  }
}

// Copies the entries that can be shown, going down into submenus. A submenu left empty by this is
// still kept.
std::vector<MenuEntry> platform_entries(const std::vector<MenuEntry>& entries) {
  std::vector<MenuEntry> kept;
  for (const auto& entry : entries) {
    if (!has_platform_counterpart(entry))
      continue;
    // Dropping items can leave separators at the start or side by side. From item, separator,
    // Hide, separator, the second separator finds the first at the back and is skipped; the first
    // is then removed as trailing, which leaves just the item.
    if (is_separator(entry) && (kept.empty() || is_separator(kept.back())))
      continue;
    MenuEntry copy = entry;
    if (auto* submenu = std::get_if<Submenu>(&copy.value))
      submenu->entries = platform_entries(submenu->entries);
    kept.push_back(std::move(copy));
  }
  // One removal is enough, since the loop lets no two separators stand together.
  if (!kept.empty() && is_separator(kept.back()))
    kept.pop_back();
  return kept;
}

}  // namespace

// Splits at each plus sign: the last part is the key and those before it must be modifiers.
// "Ctrl+Shift+a" gives control, shift and key "A"; "A+Ctrl" fails. An empty text or a trailing
// plus leaves an empty key and fails too, so the plus key is written "Plus".
Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  std::vector<std::string_view> tokens;
  for (std::size_t start = 0;;) {
    const auto plus = text.find('+', start);
    tokens.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos)
      break;
    start = plus + 1;
  }
  const auto invalid = [&] {
    return std::unexpected(detail::fill("invalid accelerator `{}`", {text}));
  };
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!set_modifier(accelerator, tokens[i]))
      return invalid();
  }
  auto key = key_name(tokens.back());
  if (!key)
    return invalid();
  accelerator.key = std::move(*key);
  return accelerator;
}

Result<MenuEntry> make_menu_item(std::string id, std::string text, bool enabled,
                                 std::optional<std::string> accelerator) {
  // The parsed form is used just for this check; the item stores the text as given.
  if (accelerator) {
    if (auto parsed = parse_accelerator(*accelerator); !parsed)
      return std::unexpected(parsed.error());
  }
  return MenuEntry{
      MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator), {}, {}}};
}

MenuEntry standard_menu_item(StandardItemKind kind, std::optional<std::string> text) {
  return MenuEntry{StandardMenuItem{kind, std::move(text)}};
}

Result<MenuEntry> make_submenu(std::string title, bool enabled, std::vector<MenuEntry> entries) {
  return MenuEntry{Submenu{std::move(title), enabled, std::move(entries), {}}};
}

Result<AppMenu> make_menu(std::vector<MenuEntry> entries) {
  return AppMenu{std::move(entries)};
}

AppMenu platform_menu(const AppMenu& menu) {
  return AppMenu{platform_entries(menu.entries)};
}

Result<void> set_application_menu(const ApplicationHandle& app, AppMenu menu) {
  auto& core = app.core();
  // The check comes before the backend is touched, so a call from another thread returns an error
  // and leaves the menu bar as it was.
  if (!core.on_ui_thread())
    return std::unexpected(std::string("the menu bar can only be set on the UI thread"));
  return core.backend().set_menu_bar(platform_menu(menu));
}

}  // namespace scrivan::framework
