// Confirmation and message dialogs and file choosers as GTK dialogs, shown without a nested
// loop.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/facilities/dialog.hpp"
#include "gtk_backend.hpp"

namespace scrivan::framework::gtk {
namespace {

// Lives as long as the dialog widget; a dialog destroyed without a response answers false.
struct PendingAnswer {
  // Empty once the answer has been given.
  std::function<void(bool)> answer;

  // Empties the member before calling, so the callback runs at most once. After a click on the
  // affirmative button, on_response gives true and destroys the dialog; release_pending then calls
  // give(false), finds nothing left to call and only frees the object.
  void give(bool choice) {
    if (auto callback = std::exchange(answer, nullptr))
      callback(choice);
  }
};

// Destroy notification for the data attached to the widget. It takes ownership back, so this is
// the one place a PendingAnswer is freed.
void release_pending(gpointer data) {
  std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
  pending->give(false);
}

// Any response other than accept, such as the other button, Escape or closing the window, counts
// as false. The answer must come before the destroy call, which can release the pending object and
// would answer false first.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<PendingAnswer*>(data)->give(response == GTK_RESPONSE_ACCEPT);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

// Returns as soon as the dialog is on screen; the answer arrives later from the main loop.
void GtkBackend::show_confirmation(const ConfirmationDialog& dialog,
                                   std::function<void(bool)> answer) {
  auto pending = std::make_unique<PendingAnswer>(PendingAnswer{std::move(answer)});
  // The texts go in through "%s" so that a percent sign in a title or message is shown as it is
  // and not read as a format directive.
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
  // From here on the widget owns the object through its attached data. The response handler only
  // borrows the same pointer and has no destroy notification of its own, so the object is freed
  // once.
  PendingAnswer* raw = pending.release();
  g_object_set_data_full(G_OBJECT(widget), "scrivan-answer", raw, release_pending);
  g_signal_connect(widget, "response", G_CALLBACK(on_response), raw);
  gtk_widget_show_all(widget);
  // A focused button takes Return itself, so the focus has to agree with the default response.
  gtk_widget_grab_focus(affirmative);
}

}  // namespace scrivan::framework::gtk

namespace scrivan::framework::gtk {
namespace {

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// What a message dialog answers; a dialog destroyed without a choice answers the dismissal.
struct PendingMessage {
  std::vector<std::string> answers;  // by response id
  // Handed over for any response that is not an index into answers.
  std::string dismissed;
  std::function<void(std::string)> answer;

  // Buttons use their index as response id, and GTK's predefined responses are negative, so the
  // two cannot be confused. With two answers, response 1 gives answers[1], while
  // GTK_RESPONSE_DELETE_EVENT (-4) gives the dismissal.
  void give(gint response) {
    auto callback = std::exchange(answer, nullptr);
    if (!callback)
      return;
    if (response >= 0 && static_cast<std::size_t>(response) < answers.size())
      callback(answers[static_cast<std::size_t>(response)]);
    else
      callback(dismissed);
  }
};

// Frees the object with the widget. GTK_RESPONSE_NONE is negative, so a message that is still
// unanswered gets the dismissal.
void release_message(gpointer data) {
  std::unique_ptr<PendingMessage> pending(static_cast<PendingMessage*>(data));
  pending->give(GTK_RESPONSE_NONE);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<PendingMessage*>(data)->give(response);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

using PathsAnswer = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;

// An absent value tells the receiver that the user cancelled, as opposed to a list of paths.
struct PendingFiles {
  PathsAnswer answer;

  void give(std::optional<std::vector<std::filesystem::path>> paths) {
    if (auto callback = std::exchange(answer, nullptr))
      callback(std::move(paths));
  }
};

void release_files(gpointer data) {
  std::unique_ptr<PendingFiles> pending(static_cast<PendingFiles*>(data));
  pending->give(std::nullopt);
}

// GTK hands over both the list and its strings, so each name is copied into a path before it is
// freed, and the list nodes go last. A null list gives an empty vector.
std::vector<std::filesystem::path> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::filesystem::path> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* name = names; name != nullptr; name = name->next) {
    paths.emplace_back(static_cast<const char*>(name->data));
    g_free(name->data);
  }
  g_slist_free(names);
  return paths;
}

// The paths are read while the chooser still exists; once it is destroyed there is no selection to
// ask for.
void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingFiles*>(data);
  if (response == GTK_RESPONSE_ACCEPT)
    pending->give(chosen_files(GTK_FILE_CHOOSER(dialog)));
  else
    pending->give(std::nullopt);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// "*.png" that also matches "*.PNG" and any other mix of case.
std::string any_case_pattern(const std::string& extension) {
  // A lone star stands for any file, with or without an extension. Without this case it would be
  // escaped below to "*.[*]", which matches only names ending in a literal star.
  if (extension == "*")
    return "*";
  std::string pattern = "*.";
  // Letters become a two-character set and the rest stays as it is, so "mp3" turns into
  // "*.[mM][pP]3". Characters that are special in a glob are put in brackets to match literally.
  for (const char c : extension) {
    const char lower = g_ascii_tolower(c);
    const char upper = g_ascii_toupper(c);
    if (lower == upper)
      pattern += (c == '[' || c == ']' || c == '*' || c == '?') ? std::string("[") + c + "]"
                                                                : std::string(1, c);
    else
      pattern += std::string("[") + lower + upper + "]";
  }
  return pattern;
}

// Each entry becomes one selectable filter that accepts a file matching any of its patterns. An
// empty list adds none and leaves the chooser unfiltered.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

GtkFileChooserAction chooser_action(FileDialogMode mode) {
  switch (mode) {
    case FileDialogMode::OpenFolders:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case FileDialogMode::Save:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case FileDialogMode::OpenFiles:
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// When saving, the file name is a suggestion typed into the name field, so it needs neither a
// folder nor an existing file. When opening, an entry is selected by its full path, so a name
// without a folder is ignored.
void place_chooser(GtkFileChooser* chooser, const FileDialogSpec& spec) {
  if (spec.folder)
    gtk_file_chooser_set_current_folder(chooser, spec.folder->c_str());
  if (!spec.file_name)
    return;
  if (spec.mode == FileDialogMode::Save) {
    gtk_file_chooser_set_current_name(chooser, spec.file_name->c_str());
  } else if (spec.folder) {
    const auto file = *spec.folder / *spec.file_name;
    gtk_file_chooser_select_filename(chooser, file.c_str());
  }
}

}  // namespace

void GtkDialogPlatform::show_message(const MessageDialogSpec& spec,
                                     std::function<void(std::string)> answer) {
  auto pending = std::make_unique<PendingMessage>();
  pending->dismissed = spec.dismissed_answer;
  pending->answer = std::move(answer);
  GtkWidget* widget = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, message_type(spec.kind),
                                             GTK_BUTTONS_NONE, "%s", spec.message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), spec.title.c_str());
  gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);
  // The default (first) button goes last, where dialogs here put the affirmative one.
  GtkWidget* default_button = nullptr;
  // Counts down to 0 without the unsigned index wrapping, and does nothing for an empty list. For
  // buttons Yes and No, No is added first with id 1, then Yes with id 0; inserting at the front
  // leaves answers as Yes, No, so each id still indexes its own answer.
  for (std::size_t i = spec.buttons.size(); i-- > 0;) {
    pending->answers.insert(pending->answers.begin(), spec.buttons[i].answer);
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(widget), spec.buttons[i].label.c_str(),
                                              static_cast<gint>(i));
    if (i == 0)
      default_button = button;
  }
  gtk_dialog_set_default_response(GTK_DIALOG(widget), 0);
  PendingMessage* raw = pending.release();
  g_object_set_data_full(G_OBJECT(widget), "scrivan-answer", raw, release_message);
  g_signal_connect(widget, "response", G_CALLBACK(on_message_response), raw);
  gtk_widget_show_all(widget);
  // Null when the spec lists no buttons; such a dialog can only be dismissed.
  if (default_button != nullptr)
    gtk_widget_grab_focus(default_button);
}

void GtkDialogPlatform::show_file_dialog(const FileDialogSpec& spec, PathsAnswer answer) {
  const auto action = chooser_action(spec.mode);
  const char* accept = spec.mode == FileDialogMode::Save ? "_Save" : "_Open";
  GtkWidget* widget =
      gtk_file_chooser_dialog_new(spec.title.c_str(), nullptr, action, "_Cancel",
                                  GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(widget);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
  // A save dialog names a single file, and GTK does not allow multiple selection in that mode, so
  // the flag is dropped there.
  gtk_file_chooser_set_select_multiple(chooser, spec.multiple && spec.mode != FileDialogMode::Save);
  gtk_file_chooser_set_create_folders(chooser, spec.can_create_directories ? TRUE : FALSE);
  // Takes effect in save mode only, where GTK asks before an existing file is accepted.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // Keeps the choice to files that have a local path, which is all that chosen_files can return.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, spec.filters);
  place_chooser(chooser, spec);
  auto* pending = std::make_unique<PendingFiles>(PendingFiles{std::move(answer)}).release();
  g_object_set_data_full(G_OBJECT(widget), "scrivan-answer", pending, release_files);
  g_signal_connect(widget, "response", G_CALLBACK(on_file_response), pending);
  gtk_widget_show_all(widget);
}

}  // namespace scrivan::framework::gtk
