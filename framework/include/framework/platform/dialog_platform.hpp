// Message dialogs and file choosers, shown without waiting: each answer arrives once, on the UI
// thread. UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace scrivan::framework {

enum class MessageKind { Info, Warning, Error };

struct MessageButton {
  std::string label;   // as shown; "_" before a letter marks its mnemonic
  std::string answer;  // what choosing it answers
};

struct MessageDialogSpec {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  // In the order shown; the first is the default (Return).
  std::vector<MessageButton> buttons;
  // What closing the dialog any other way answers.
  std::string dismissed_answer;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

enum class FileDialogMode { OpenFiles, OpenFolders, Save };

struct FileDialogSpec {
  FileDialogMode mode = FileDialogMode::OpenFiles;
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> folder;  // where it starts
  std::optional<std::string> file_name;         // proposed name (save) or preselected file
  bool multiple = false;
  bool can_create_directories = true;
};

class DialogPlatform {
 public:
  virtual ~DialogPlatform() = default;
  // `answer` receives the chosen button's answer, or dismissed_answer.
  virtual void show_message(const MessageDialogSpec& spec,
                            std::function<void(std::string)> answer) = 0;
  // `answer` receives the chosen paths, or nothing when the dialog was cancelled.
  virtual void show_file_dialog(
      const FileDialogSpec& spec,
      std::function<void(std::optional<std::vector<std::filesystem::path>>)> answer) = 0;
};

}  // namespace scrivan::framework
