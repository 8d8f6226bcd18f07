// Confirmation dialogs as GTK message dialogs, shown without a nested loop.
#include <memory>
#include <utility>

#include "framework/facilities/dialog.hpp"
#include "gtk_backend.hpp"

namespace scrivan::framework::gtk {
namespace {

// Lives as long as the dialog widget; a dialog destroyed without a response answers false.
struct PendingAnswer {
  std::function<void(bool)> answer;

  void give(bool choice) {
    if (auto callback = std::exchange(answer, nullptr))
      callback(choice);
  }
};

void release_pending(gpointer data) {
  std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
  pending->give(false);
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<PendingAnswer*>(data)->give(response == GTK_RESPONSE_ACCEPT);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void GtkBackend::show_confirmation(const ConfirmationDialog& dialog,
                                   std::function<void(bool)> answer) {
  auto pending = std::make_unique<PendingAnswer>(PendingAnswer{std::move(answer)});
  GtkWidget* widget = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", dialog.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s",
                                           dialog.message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
  gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);
  gtk_dialog_add_button(GTK_DIALOG(widget), dialog.other_button.c_str(), GTK_RESPONSE_CANCEL);
  GtkWidget* affirmative = gtk_dialog_add_button(
      GTK_DIALOG(widget), dialog.affirmative_button.c_str(), GTK_RESPONSE_ACCEPT);
  // Return chooses the affirmative button and Escape the other, as alerts do elsewhere.
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
  PendingAnswer* raw = pending.release();
  g_object_set_data_full(G_OBJECT(widget), "scrivan-answer", raw, release_pending);
  g_signal_connect(widget, "response", G_CALLBACK(on_response), raw);
  gtk_widget_show_all(widget);
  gtk_widget_grab_focus(affirmative);
}

}  // namespace scrivan::framework::gtk
