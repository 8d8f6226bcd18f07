// Message and file dialogs (page name "dialog").
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/application.hpp"

namespace scrivan::framework {

// A question with two buttons; everything else (icon, placement) is the platform's default.
struct ConfirmationDialog {
  std::string title;
  std::string message;
  std::string affirmative_button;
  std::string other_button;
};

// The page's message dialogs and open and save dialogs. What the user picks in a file dialog
// becomes readable to the page for this run (its file scope). The page's confirm() stays refused
// by the command check.
class DialogFacility : public Facility {
 public:
  std::string_view page_name() const override { return "dialog"; }
  void start(const ApplicationHandle& app) override { app_ = app; }
  std::span<const PageCommand> page_commands() const override;

  // Any thread; does not wait for the user. `answer` is called exactly once, on the UI thread
  // when the dialog was shown: true for the affirmative button, false otherwise, also when the
  // dialog cannot be shown (the application is not running, or its event loop has ended).
  void show_confirmation(ConfirmationDialog dialog, std::function<void(bool)> answer) const;

 private:
  std::optional<ApplicationHandle> app_;
};

}  // namespace scrivan::framework
