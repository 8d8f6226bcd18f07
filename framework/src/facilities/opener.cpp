/*
 * Opens links outside the application, either through the backend's URL opener or with a program
 * picked from a fixed list. A page's "open" command is read into a path and an optional program
 * name, the path must match the allowed link forms, and only then is the backend asked to act. A
 * named program is turned into an argument list with the link last.
 */
#include "framework/facilities/opener.hpp"

#include <array>
#include <cctype>

#include "app_core.hpp"
#include "framework/command_table.hpp"

namespace scrivan::framework {
namespace {

// The cast matters: isalnum is undefined for most negative values, which a plain char can hold for
// non-ASCII bytes.
bool is_word(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

struct OpenArguments {
  std::string path;
  std::optional<std::string> with;
};

Result<OpenArguments> read_open(const CommandCall& call) {
  auto path = command_argument<std::string>(call, "path");
  if (!path)
    return std::unexpected(path.error());
  auto with = optional_command_argument<std::string>(call, "with");
  if (!with)
    return std::unexpected(with.error());
  return OpenArguments{std::move(*path), std::move(*with)};
}

Result<void> open(const CommandCall& call, OpenArguments arguments) {
  if (!OpenerFacility::link_allowed(arguments.path))
    return std::unexpected(
        "Scoped command argument at position 0 was found, but failed regex validation " +
        std::string(OpenerFacility::link_pattern));
  auto& backend = call.application().core().backend();
  // Only an absent name takes this way; an empty one goes to the lookup below and fails as
  // unknown.
  if (!arguments.with)
    return backend.open_url_detached(arguments.path);
  auto command = OpenerFacility::open_with_command(*arguments.with, arguments.path);
  if (!command)
    return std::unexpected(command.error());
  return backend.start_program_detached(*command);
}

constexpr PageCommand shell_commands[] = {
    command_entry<read_open, open>("open", CommandRuns::AtOnce),
};

}  // namespace

Result<void> OpenerFacility::open_url_detached(std::string_view url) const {
  if (!app_)
    return std::unexpected(std::string("the opener is not running"));
  return app_->core().backend().open_url_detached(url);
}

std::span<const PageCommand> OpenerFacility::page_commands() const {
  return shell_commands;
}

// After the scheme, one word character and then any character but a line feed: what the
// pattern's "\w+" followed by ".+" needs at least, and all that it needs.
bool OpenerFacility::link_allowed(std::string_view link) {
  static constexpr std::array<std::string_view, 4> schemes{"mailto:", "tel:", "http://",
                                                           "https://"};
  for (const auto scheme : schemes) {
    if (!link.starts_with(scheme))
      continue;
    const auto rest = link.substr(scheme.size());
    if (rest.size() >= 2 && is_word(rest[0]) && rest[1] != '\n')
      return true;
  }
  return false;
}

Result<std::vector<std::string>> OpenerFacility::open_with_command(std::string_view program,
                                                                   std::string_view link) {
  struct Known {
    std::string_view name;
    std::vector<std::string> command;
  };
  const std::array<Known, 12> known{{
      {"firefox", {"firefox"}},
      {"chrome", {"google-chrome"}},
      {"google chrome", {"google-chrome"}},
      {"chromium", {"chromium"}},
      {"safari", {"safari"}},
      {"open", {"open"}},
      {"start", {"start"}},
      {"xdg-open", {"xdg-open"}},
      {"gio", {"gio", "open"}},
      {"gnome-open", {"gnome-open"}},
      {"kde-open", {"kde-open"}},
      {"wslview", {"wslview"}},
  }};
  // Names match exactly, case included. The link becomes the last element, so "gio" with "tel:55"
  // gives gio, open, tel:55. A name outside the table is refused, so a page cannot pick an
  // arbitrary program to run.
  for (const auto& entry : known) {
    if (entry.name == program) {
      auto command = entry.command;
      command.emplace_back(link);
      return command;
    }
  }
  return std::unexpected("unknown program " + std::string(program));
}

}  // namespace scrivan::framework
