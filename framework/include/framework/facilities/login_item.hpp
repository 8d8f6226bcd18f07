// Launch at login (page name "autostart").
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/application.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

// Registers the running program to start when the user logs in, through the per-user XDG
// autostart entry "$XDG_CONFIG_HOME/autostart/<identifier>.desktop" (default ~/.config). The
// entry starts the program by its absolute path, without arguments. Any thread.
class LoginItemManager {
 public:
  // entry: the autostart file; program: what it starts; name: the entry's Name.
  LoginItemManager(std::filesystem::path entry, std::filesystem::path program, std::string name);

  // Registered: the entry exists and is not marked Hidden=true.
  Result<bool> login_item_enabled() const;
  // Writes the entry atomically (a reader sees the old entry or the new one, never a part).
  Result<void> enable_login_item() const;
  // Removes the entry; an entry that is already gone is no error.
  Result<void> disable_login_item() const;

  const std::filesystem::path& entry_path() const { return entry_; }

 private:
  std::filesystem::path entry_;
  std::filesystem::path program_;
  std::string name_;
};

// The autostart file for an identifier: $XDG_CONFIG_HOME (when absolute) or $HOME/.config, then
// autostart/<identifier>.desktop.
Result<std::filesystem::path> autostart_entry_for(std::string_view identifier);

// The entry's content: a desktop entry of type Application that runs `program` with no
// arguments, quoted and escaped as desktop entries require.
std::string autostart_entry_text(const std::filesystem::path& program, std::string_view name);

class LoginItemFacility : public Facility {
 public:
  std::string_view page_name() const override { return "autostart"; }
  // Resolves the entry from the application identifier and the running program.
  void start(const ApplicationHandle& app) override;

  // The manager, or the reason it is not available (before start, or when neither the
  // configuration folder nor the program could be resolved).
  Result<const LoginItemManager*> manager() const;

 private:
  mutable std::mutex mutex_;  // guards the two members below
  std::optional<LoginItemManager> manager_;
  std::string unavailable_ = "launch at login is not available before the application runs";
};

}  // namespace scrivan::framework
