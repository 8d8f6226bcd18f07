// Message and file dialogs (page name "dialog").
#pragma once

#include <functional>
#include <optional>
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

// The dialog facility's page commands arrive with the features that use them; until then a page
// call to it is answered "Command {} not found".
class DialogFacility : public Facility {
 public:
  std::string_view page_name() const override { return "dialog"; }
  void start(const ApplicationHandle& app) override { app_ = app; }

  // Any thread; does not wait for the user. `answer` is called exactly once, on the UI thread
  // when the dialog was shown: true for the affirmative button, false otherwise, also when the
  // dialog cannot be shown (the application is not running, or its event loop has ended).
  void show_confirmation(ConfirmationDialog dialog, std::function<void(bool)> answer) const;

 private:
  std::optional<ApplicationHandle> app_;
};

}  // namespace scrivan::framework
