// A private temporary folder and environment variables set for one test.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace scrivan::shell::testing {

class ScopedFolder {
 public:
  ScopedFolder() {
    // `mkdtemp` writes the final name over the six X characters, so it needs a writable string
    // rather than a constant.
    std::string pattern = (std::filesystem::temp_directory_path() / "shell-test-XXXXXX").string();
    path_ = std::filesystem::path(::mkdtemp(pattern.data()));
  }
  ~ScopedFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) the variable and restores it afterwards.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)) {
    // Copied before the change, because `setenv` and `unsetenv` may invalidate the pointer that
    // `getenv` returned.
    if (const char* old = std::getenv(name_.c_str()))
      old_ = old;
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ~ScopedVariable() {
    // Unset is not the same as empty, so a variable that was absent before is removed again.
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  // A copy would restore the variable twice, the second time perhaps over a newer value.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace scrivan::shell::testing
