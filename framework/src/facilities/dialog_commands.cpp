// The dialog facility's page commands: message dialogs with their kinds and button sets, and
// open and save dialogs whose picks join the page's file scope for this run.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app_core.hpp"
#include "framework/command_table.hpp"
#include "framework/facilities/dialog.hpp"
#include "framework/scope_access.hpp"

namespace scrivan::framework {
namespace {

constexpr std::string_view default_product_name = "Scrivan";
// A picked folder makes this many of its files readable at most.
constexpr std::size_t most_files_of_a_folder = 10'000;

DialogPlatform& platform_of(const CommandCall& call) {
  return call.application().core().backend().dialog_platform();
}

std::string product_name(const CommandCall& call) {
  return call.application().core().context().configuration.display_name.value_or(
      std::string(default_product_name));
}

// A label shown as written: the toolkit would take "_" for a mnemonic mark.
std::string literal_label(std::string_view label) {
  // "save_as" becomes "save__as", which the toolkit shows with a single underscore.
  std::string shown;
  for (const char c : label) {
    shown += c;
    if (c == '_')
      shown += '_';
  }
  return shown;
}

// The button shows the escaped text but answers with the label as the page wrote it, so the page
// can compare the answer with its own string.
MessageButton custom(const std::string& label) {
  return {literal_label(label), label};
}

struct MessageArguments {
  MessageDialogSpec spec;
  bool answer_as_boolean = false;  // older pages: true when the first button was chosen
};

Result<std::vector<std::string>> custom_labels(const CommandCall& call, const Json& value,
                                               std::size_t count) {
  // A single label comes as a bare string, while two or three come as an array of exactly that
  // length.
  if (count == 1) {
    auto label = read_json_as<std::string>(value);
    if (!label)
      return std::unexpected(invalid_argument_text(call, "buttons", label.error()));
    return std::vector<std::string>{*label};
  }
  auto labels = read_json_as<std::vector<std::string>>(value);
  if (!labels || labels->size() != count)
    return std::unexpected(invalid_argument_text(
        call, "buttons", "expected " + std::to_string(count) + " button labels"));
  return labels;
}

Result<void> read_buttons(const CommandCall& call, const Json& buttons, MessageDialogSpec& spec) {
  // Answer for a dialog closed without a button. It stays "Cancel" for the named sets, even for Ok
  // and YesNo, which have no such button.
  spec.dismissed_answer = "Cancel";
  if (buttons.is_string()) {
    // In these fixed labels the underscore is a real mnemonic mark, so they do not go through
    // literal_label.
    const auto& name = buttons.get_ref<const std::string&>();
    if (name == "Ok")
      spec.buttons = {{"_OK", "Ok"}};
    else if (name == "OkCancel")
      spec.buttons = {{"_OK", "Ok"}, {"_Cancel", "Cancel"}};
    else if (name == "YesNo")
      spec.buttons = {{"_Yes", "Yes"}, {"_No", "No"}};
    else if (name == "YesNoCancel")
      spec.buttons = {{"_Yes", "Yes"}, {"_No", "No"}, {"_Cancel", "Cancel"}};
    else
      return std::unexpected(
          invalid_argument_text(call, "buttons", "unknown variant `" + name + "`"));
    return {};
  }
  // A custom set is an object with one member: {"OkCancelCustom": ["Keep", "Drop"]} gives count 2,
  // buttons "Keep" and "Drop", and "Drop" as the answer when the dialog is dismissed.
  if (buttons.is_object() && buttons.size() == 1) {
    const auto& [name, value] = *buttons.items().begin();
    const std::size_t count = name == "OkCustom"            ? 1
                              : name == "OkCancelCustom"    ? 2
                              : name == "YesNoCancelCustom" ? 3
                                                            : 0;
    if (count > 0) {
      auto labels = custom_labels(call, value, count);
      if (!labels)
        return std::unexpected(labels.error());
      for (const auto& label : *labels)
        spec.buttons.push_back(custom(label));
      // The last of several labels is the cancel choice, so dismissing the dialog answers the same
      // as pressing it. A lone OK label leaves "Cancel" in place.
      if (count > 1)
        spec.dismissed_answer = labels->back();
      return {};
    }
  }
  return std::unexpected(invalid_argument_text(
      call, "buttons", "expected Ok, OkCancel, YesNo, YesNoCancel or a custom button set"));
}

Result<MessageKind> read_kind(const CommandCall& call) {
  auto kind = optional_command_argument<std::string>(call, "kind");
  if (!kind)
    return std::unexpected(kind.error());
  std::string name = kind->value_or("info");
  // Case does not matter: "Warning" and "WARNING" both match. The lambda takes unsigned char
  // because std::tolower is undefined for negative char values.
  std::ranges::transform(name, name.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "info")
    return MessageKind::Info;
  if (name == "warning")
    return MessageKind::Warning;
  if (name == "error")
    return MessageKind::Error;
  // Only a kind the page sent can get here, since the default "info" has matched above, so the
  // inner optional holds a value.
  return std::unexpected(invalid_argument_text(call, "kind",
                                               "unknown variant `" + *kind.value() +
                                                   "`, expected info, warning or "
                                                   "error"));
}

Result<MessageArguments> read_message(const CommandCall& call) {
  auto message = command_argument<std::string>(call, "message");
  if (!message)
    return std::unexpected(message.error());
  auto title = optional_command_argument<std::string>(call, "title");
  if (!title)
    return std::unexpected(title.error());
  auto kind = read_kind(call);
  if (!kind)
    return std::unexpected(kind.error());
  MessageArguments read;
  read.spec.message = std::move(*message);
  read.spec.title = title->value_or(product_name(call));
  read.spec.kind = *kind;
  auto ok_label = optional_command_argument<std::string>(call, "okLabel");
  if (!ok_label)
    return std::unexpected(ok_label.error());
  auto cancel_label = optional_command_argument<std::string>(call, "cancelLabel");
  if (!cancel_label)
    return std::unexpected(cancel_label.error());
  auto buttons = optional_command_argument<Json>(call, "buttons");
  if (!buttons)
    return std::unexpected(buttons.error());
  // The older form applies only when `buttons` is absent and at least one label is given; with
  // `buttons` present both labels are ignored. okLabel "Delete" alone gives the buttons "Delete"
  // and "Cancel".
  if (!*buttons && (*ok_label || *cancel_label)) {
    // The older form: labels of its own, and a boolean answer.
    read.answer_as_boolean = true;
    read.spec.buttons = {custom(ok_label->value_or("OK")),
                         custom(cancel_label->value_or("Cancel"))};
    // Dismissing counts as the second button, so the boolean answer becomes false as long as the
    // two labels differ.
    read.spec.dismissed_answer = read.spec.buttons.back().answer;
    return read;
  }
  if (auto set = read_buttons(call, buttons->value_or(Json("Ok")), read.spec); !set)
    return std::unexpected(set.error());
  return read;
}

void message(CommandCall&& call, MessageArguments arguments) {
  auto& platform = platform_of(call);
  // front() needs at least one button; each successful path of read_message adds one. Copied
  // because the callback may run after `arguments` is gone.
  const std::string first = arguments.spec.buttons.front().answer;
  const bool as_boolean = arguments.answer_as_boolean;
  // The callback shares ownership of the call, so it can be answered after this function has
  // returned.
  auto pending = std::make_shared<CommandCall>(std::move(call));
  platform.show_message(arguments.spec, [pending, first, as_boolean](std::string answer) {
    if (as_boolean)
      answer_command(std::move(*pending), Json(answer == first));
    else
      answer_command(std::move(*pending), Json(std::move(answer)));
  });
}

// `recursive` stays outside the spec that goes to the platform: it decides only which files
// grant_picked opens to the page.
struct FileArguments {
  FileDialogSpec spec;
  bool recursive = false;
};

Result<std::vector<FileFilter>> read_filters(const CommandCall& call, const JsonObject& options) {
  std::vector<FileFilter> filters;
  const auto found = options.find("filters");
  // Absent and null both mean no filters; one malformed filter rejects the whole call.
  if (found == options.end() || found->second.is_null())
    return filters;
  if (!found->second.is_array())
    return std::unexpected(invalid_argument_text(call, "options", "filters: expected a sequence"));
  for (const auto& filter : found->second) {
    auto name = read_json_as<std::string>(filter.value("name", Json()));
    auto extensions = read_json_as<std::vector<std::string>>(filter.value("extensions", Json()));
    if (!name || !extensions)
      return std::unexpected(invalid_argument_text(
          call, "options", "filters: each filter needs a name and a list of extensions"));
    filters.push_back({std::move(*name), std::move(*extensions)});
  }
  return filters;
}

// Three outcomes: an error for a value of the wrong type, an empty optional for an absent or null
// option, or the value. The error text is led by the option's name, since the argument as a whole
// is "options".
template <class T>
Result<std::optional<T>> option(const CommandCall& call, const JsonObject& options,
                                const char* name) {
  const auto found = options.find(name);
  if (found == options.end() || found->second.is_null())
    return std::optional<T>();
  auto value = read_json_as<T>(found->second);
  if (!value)
    return std::unexpected(
        invalid_argument_text(call, "options", std::string(name) + ": " + value.error()));
  return std::optional<T>(std::move(*value));
}

// An existing folder is where the dialog starts; any other path names the folder (its parent)
// and the proposed file name (its last part).
void place(FileDialogSpec& spec, const std::filesystem::path& default_path) {
  std::error_code error;
  if (std::filesystem::is_directory(default_path, error)) {
    spec.folder = default_path;
    return;
  }
  // "/home/me/notes.txt" gives folder "/home/me" and name "notes.txt"; a bare "notes.txt" has no
  // parent, so the folder stays unset.
  if (default_path.has_parent_path())
    spec.folder = default_path.parent_path();
  if (default_path.has_filename())
    spec.file_name = default_path.filename().string();
}

Result<FileArguments> read_file_dialog(const CommandCall& call, FileDialogMode mode) {
  auto options = optional_command_argument<JsonObject>(call, "options");
  if (!options)
    return std::unexpected(options.error());
  const JsonObject given = options->value_or(JsonObject());
  FileArguments read;
  read.spec.mode = mode;
  // All options are decoded first; the two loops below then report the first failure, texts before
  // flags. Two loops are needed because the string and bool results differ in type.
  auto title = option<std::string>(call, given, "title");
  auto default_path = option<std::string>(call, given, "defaultPath");
  auto multiple = option<bool>(call, given, "multiple");
  auto directory = option<bool>(call, given, "directory");
  auto recursive = option<bool>(call, given, "recursive");
  auto create = option<bool>(call, given, "canCreateDirectories");
  for (const auto* text : {&title, &default_path}) {
    if (!*text)
      return std::unexpected(text->error());
  }
  for (const auto* flag : {&multiple, &directory, &recursive, &create}) {
    if (!*flag)
      return std::unexpected(flag->error());
  }
  auto filters = read_filters(call, given);
  if (!filters)
    return std::unexpected(filters.error());
  read.spec.title = title->value_or(std::string(mode == FileDialogMode::Save ? "Save" : "Open"));
  read.spec.filters = std::move(*filters);
  if (*default_path)
    place(read.spec, **default_path);
  // A save dialog ignores `multiple` and `directory` and keeps the mode it was given.
  if (mode != FileDialogMode::Save) {
    read.spec.multiple = multiple->value_or(false);
    if (directory->value_or(false))
      read.spec.mode = FileDialogMode::OpenFolders;
  }
  read.recursive = recursive->value_or(false);
  read.spec.can_create_directories = create->value_or(true);
  return read;
}

// The files a picked folder makes readable: those in it, or below it when recursive.
std::vector<std::filesystem::path> files_of(const std::filesystem::path& folder, bool recursive) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // `add` tells the walk whether to go on: it is false once 10,000 files are held. Folders and
  // other entries are passed over without counting.
  const auto add = [&](const std::filesystem::directory_entry& entry) {
    std::error_code ignored;
    if (entry.is_regular_file(ignored))
      files.push_back(std::filesystem::weakly_canonical(entry.path(), ignored));
    return files.size() < most_files_of_a_folder;
  };
  if (recursive) {
    // Incrementing with an error code ends the walk on a failure instead of throwing, and the
    // files found so far are kept.
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      if (!add(*it))
        break;
    }
  } else {
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      if (!add(*it))
        break;
    }
  }
  return files;
}

// For this run only: the scope keeps what it restores without saving it for the next one.
void grant_picked(const ApplicationHandle& app, const std::vector<std::filesystem::path>& paths,
                  FileDialogMode mode, bool recursive) {
  auto* scope = page_file_scope(app);
  if (scope == nullptr)
    return;
  std::vector<std::filesystem::path> granted;
  for (const auto& path : paths) {
    std::error_code error;
    if (mode == FileDialogMode::OpenFolders) {
      // A picked folder is turned into the files it holds now; the folder itself is not added, so
      // a file created there later is not covered.
      auto below = files_of(path, recursive);
      granted.insert(granted.end(), below.begin(), below.end());
    } else {
      // weakly_canonical accepts a save target that does not exist yet, and gives the same form as
      // the scope check compares.
      granted.push_back(std::filesystem::weakly_canonical(path, error));
    }
  }
  scope->restore(granted);
}

void file_dialog(CommandCall&& call, FileArguments arguments) {
  auto& platform = platform_of(call);
  auto pending = std::make_shared<CommandCall>(std::move(call));
  const auto mode = arguments.spec.mode;
  const bool multiple = arguments.spec.multiple;
  const bool recursive = arguments.recursive;
  platform.show_file_dialog(arguments.spec, [pending, mode, multiple, recursive](auto picked) {
    // A closed dialog and an empty pick both answer null.
    if (!picked || picked->empty()) {
      answer_command(std::move(*pending), Json(nullptr));
      return;
    }
    // Granted before the answer goes out, so the page can use the path as soon as it hears of it.
    grant_picked(pending->application(), *picked, mode, recursive);
    // The form of the answer follows the `multiple` option, not the number of picks: one pick with
    // `multiple` on is still an array.
    if (!multiple) {
      answer_command(std::move(*pending), Json(picked->front().string()));
      return;
    }
    Json list = Json::array();
    for (const auto& path : *picked)
      list.push_back(path.string());
    answer_command(std::move(*pending), std::move(list));
  });
}

Result<FileArguments> read_open(const CommandCall& call) {
  return read_file_dialog(call, FileDialogMode::OpenFiles);
}

Result<FileArguments> read_save(const CommandCall& call) {
  return read_file_dialog(call, FileDialogMode::Save);
}

// Each entry names the function that reads the arguments, then the one that shows the dialog and
// answers later; "open" and "save" differ only in the mode their reader passes.
constexpr PageCommand dialog_commands[] = {
    command_entry<read_message, message>("message", CommandRuns::AtOnce),
    command_entry<read_open, file_dialog>("open", CommandRuns::AtOnce),
    command_entry<read_save, file_dialog>("save", CommandRuns::AtOnce),
};

}  // namespace

std::span<const PageCommand> DialogFacility::page_commands() const {
  return dialog_commands;
}

}  // namespace scrivan::framework
