// File access for the page, within a scope of readable files (page name "fs").
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "framework/application.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

// The files the page may read through the file-access facility, each named by its canonical
// path. Entries are only ever added. Any thread.
class PageFileScope {
 public:
  // Keeps the whole scope somewhere after each addition; its error undoes the addition.
  using Saver = std::function<Result<void>(const std::vector<std::filesystem::path>&)>;

  // Adds exactly this one file (not a folder, nothing below it). The file must exist.
  Result<void> allow_file(const std::filesystem::path& file);
  // Whether the file, once resolved to its canonical path, is in the scope.
  bool allows(const std::filesystem::path& file) const;
  // Whether this already resolved path (symbolic links and ".." resolved) is in the scope.
  bool contains_resolved(const std::filesystem::path& resolved) const;
  std::vector<std::filesystem::path> files() const;

  // Adds entries kept from an earlier run, without saving them again.
  void restore(const std::vector<std::filesystem::path>& files);
  void set_saver(Saver saver);

 private:
  mutable std::mutex mutex_;  // guards the members below; held while saving
  std::set<std::filesystem::path> files_;
  Saver saver_;
};

// The page's file commands. Every path is resolved (file URL, base folder, symbolic links) and
// must then be in the page's file scope, else the call is refused with "forbidden path: {p}" and
// nothing is touched; the "fs" global scope grants nothing more. A whole-file write goes through
// a temporary file and a rename.
class FileAccessFacility : public Facility {
 public:
  std::string_view page_name() const override { return "fs"; }
  std::span<const PageCommand> page_commands() const override;

  PageFileScope& scope() { return scope_; }
  // Makes one file readable to the page; fails when the file cannot be resolved or the scope
  // cannot be kept.
  Result<void> allow_page_file(const std::filesystem::path& file) {
    return scope_.allow_file(file);
  }

 private:
  PageFileScope scope_;
};

}  // namespace scrivan::framework
