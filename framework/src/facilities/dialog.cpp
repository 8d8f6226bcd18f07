#include "framework/facilities/dialog.hpp"

#include <memory>

#include "app_core.hpp"

namespace scrivan::framework {
namespace {

// Calls the answer once: with the user's choice, or with false when it was never given (the
// task was dropped because the loop ended).
class OneAnswer {
 public:
  explicit OneAnswer(std::function<void(bool)> answer) : answer_(std::move(answer)) {}
  OneAnswer(const OneAnswer&) = delete;
  OneAnswer& operator=(const OneAnswer&) = delete;
  ~OneAnswer() { give(false); }

  void give(bool choice) {
    if (auto answer = std::exchange(answer_, nullptr))
      answer(choice);
  }

 private:
  std::function<void(bool)> answer_;
};

}  // namespace

void DialogFacility::show_confirmation(ConfirmationDialog dialog,
                                       std::function<void(bool)> answer) const {
  auto once = std::make_shared<OneAnswer>(std::move(answer));
  if (!app_)
    return;  // `once` answers false
  auto& core = app_->core();
  auto show = [&core, dialog = std::move(dialog), once] {
    core.backend().show_confirmation(dialog, [once](bool choice) { once->give(choice); });
  };
  if (core.on_ui_thread()) {
    show();
  } else {
    (void)core.ui_queue().post(std::move(show));  // a failed post drops `once`: false
  }
}

}  // namespace scrivan::framework
