/*
 * Answers page commands that work on path texts: resolving, joining, normalizing and taking paths
 * apart. Each table entry pairs a reader, which turns the call's arguments into typed values, with
 * a function that makes the JSON answer or an error text from them. The work itself is done by the
 * text functions at the end, which never touch the file system, so symbolic links are not followed
 * and paths need not exist. Two views of a path are used: normalize_path_text resolves "..", while
 * components keeps it as a part.
 */
#include "path_commands.hpp"

#include <filesystem>

#include "framework/base_directory.hpp"
#include "framework/command_table.hpp"

namespace scrivan::framework::detail {
namespace {

// Drops empty parts, so "/a//b/" gives a and b; callers that care about a leading or trailing
// slash must test for it themselves. The parts are views into path and are valid only as long as
// its text is.
std::vector<std::string_view> split_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    // Without a slash the position is npos, and substr then takes the whole rest.
    const auto part = path.substr(0, slash);
    if (!part.empty())
      parts.push_back(part);
    // Must leave the loop here: npos + 1 wraps to 0, so remove_prefix would remove nothing and the
    // loop would not end.
    if (slash == std::string_view::npos)
      break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// The components as the path type counts them: "." only as the first part of a relative path.
struct Components {
  // The leading slash is recorded here and is not a part, so "/" is rooted with no parts.
  bool rooted = false;
  std::vector<std::string_view> parts;
};

// "./a/./b" gives ".", a and b, while "/./a" gives only a. ".." is kept as it stands, and the
// parts still point into the caller's text.
Components components(std::string_view path) {
  Components result;
  result.rooted = path.starts_with('/');
  const auto parts = split_parts(path);
  for (std::size_t at = 0; at < parts.size(); ++at) {
    if (parts[at] == "." && !(at == 0 && !result.rooted))
      continue;
    result.parts.push_back(parts[at]);
  }
  return result;
}

// --- the commands ---

struct DirectoryArgs {
  BaseDirectory directory;
  std::string path;
};

// The page names the directory by number; a number without a known directory is an error. A path
// that is left out counts as an empty one.
Result<DirectoryArgs> read_directory_args(const CommandCall& call) {
  auto number = command_argument<std::uint64_t>(call, "directory");
  if (!number)
    return std::unexpected(number.error());
  auto path = optional_command_argument<std::string>(call, "path");
  // Two layers are tested separately: the Result fails when the argument cannot be read, and the
  // optional inside it is empty when the page sent none.
  if (!path)
    return std::unexpected(path.error());
  const auto directory = base_directory_from_number(*number);
  if (!directory)
    return std::unexpected(std::string(unknown_path_text));
  return DirectoryArgs{*directory, path->value_or(std::string())};
}

Result<Json> resolve_directory(const CommandCall& call, DirectoryArgs arguments) {
  auto resolved =
      resolve_in_base_directory(call.application(), arguments.directory, arguments.path);
  if (!resolved)
    return std::unexpected(resolved.error());
  return Json(resolved->string());
}

Result<std::vector<std::string>> read_paths(const CommandCall& call) {
  return command_argument<std::vector<std::string>>(call, "paths");
}

Result<std::string> read_path(const CommandCall& call) {
  return command_argument<std::string>(call, "path");
}

Result<Json> resolve(const CommandCall&, std::vector<std::string> paths) {
  std::error_code error;
  // The overload with an error code reports a working folder that cannot be read, for example a
  // deleted one, as a value, so the page gets an error text and no exception is thrown.
  const auto working = std::filesystem::current_path(error);
  if (error)
    return std::unexpected("could not read the working folder: " + error.message());
  return Json(resolve_path_texts(working.string(), paths));
}

Result<Json> normalize(const CommandCall&, std::string path) {
  return Json(normalize_path_text(path));
}

Result<Json> join(const CommandCall&, std::vector<std::string> paths) {
  return Json(join_path_texts(paths));
}

// The parent of a single relative name is the empty text, which is a valid answer. Only paths
// without parts, such as "/" or "", are errors.
Result<Json> dirname(const CommandCall&, std::string path) {
  if (auto parent = path_parent(path))
    return Json(*parent);
  return std::unexpected(std::string("path does not have a parent"));
}

// A name that ends in a dot has an empty extension and is answered with it; the error is for names
// that have no extension at all.
Result<Json> extname(const CommandCall&, std::string path) {
  if (auto extension = path_extension(path))
    return Json(*extension);
  return std::unexpected(std::string("path does not have an extension"));
}

struct BasenameArgs {
  std::string path;
  std::optional<std::string> ext;
};

Result<BasenameArgs> read_basename_args(const CommandCall& call) {
  auto path = read_path(call);
  if (!path)
    return std::unexpected(path.error());
  auto ext = optional_command_argument<std::string>(call, "ext");
  if (!ext)
    return std::unexpected(ext.error());
  return BasenameArgs{std::move(*path), std::move(*ext)};
}

// The ending is removed literally, without adding a dot: for "a.txt" the ext ".txt" gives "a" but
// "txt" gives "a.". An ending equal to the whole name leaves an empty text.
Result<Json> basename(const CommandCall&, BasenameArgs arguments) {
  auto name = path_file_name(arguments.path);
  if (!name)
    return std::unexpected(std::string("path does not have a basename"));
  if (arguments.ext && !arguments.ext->empty() && name->ends_with(*arguments.ext))
    name->resize(name->size() - arguments.ext->size());
  return Json(*name);
}

Result<Json> is_absolute(const CommandCall&, std::string path) {
  return Json(path.starts_with('/'));
}

// What a reader returns must fit the second parameter of the function beside it. The table has
// static storage, so the span handed out below stays valid.
constexpr PageCommand path_commands[] = {
    command_entry<read_directory_args, resolve_directory>("resolve_directory", CommandRuns::AtOnce),
    command_entry<read_paths, resolve>("resolve", CommandRuns::AtOnce),
    command_entry<read_path, normalize>("normalize", CommandRuns::AtOnce),
    command_entry<read_paths, join>("join", CommandRuns::AtOnce),
    command_entry<read_path, dirname>("dirname", CommandRuns::AtOnce),
    command_entry<read_path, extname>("extname", CommandRuns::AtOnce),
    command_entry<read_basename_args, basename>("basename", CommandRuns::AtOnce),
    command_entry<read_path, is_absolute>("is_absolute", CommandRuns::AtOnce),
    // Older page builds send the camel-case name.
    command_entry<read_path, is_absolute>("isAbsolute", CommandRuns::AtOnce),
};

}  // namespace

std::span<const PageCommand> path_facility_commands() {
  return path_commands;
}

// For example, "/a/./b/../c/" keeps a and c and becomes "/a/c/". An empty path becomes ".", so the
// result is never empty.
std::string normalize_path_text(std::string_view path) {
  if (path.empty())
    return ".";
  const bool rooted = path.starts_with('/');
  // Noted before splitting, because split_parts drops the empty part behind the last slash.
  const bool trailing = path.ends_with('/');
  std::vector<std::string_view> kept;
  for (const auto part : split_parts(path)) {
    if (part == ".")
      continue;
    if (part == "..") {
      // ".." cancels only a real name before it. A relative path keeps the ones it cannot cancel,
      // so "a/../../b" becomes "../b"; a rooted path drops them, so "/../a" becomes "/a".
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!rooted)
        kept.push_back(part);
      continue;
    }
    kept.push_back(part);
  }
  std::string result;
  for (const auto part : kept) {
    if (!result.empty())
      result += '/';
    result += part;
  }
  // The test for an empty result keeps "/" and "//" from becoming a double slash.
  if (rooted)
    return "/" + result + (trailing && !result.empty() ? "/" : "");
  // Everything has cancelled out: "a/.." gives "." and "a/../" gives "./".
  if (result.empty())
    return trailing ? "./" : ".";
  return trailing ? result + "/" : result;
}

// A later path with a leading slash does not start over here, unlike in resolve_path_texts: "a"
// and "/b" give "a//b", which normalizing turns into "a/b".
std::string join_path_texts(std::span<const std::string> paths) {
  std::string joined;
  for (const auto& path : paths) {
    if (path.empty())
      continue;
    if (!joined.empty())
      joined += '/';
    joined += path;
  }
  return joined.empty() ? "." : normalize_path_text(joined);
}

// Works from left to right, and an absolute path discards all before it: from /w the paths "a",
// "/b" and "c" give "/b/c". Empty paths are skipped, and with none left the result is the working
// folder itself.
std::string resolve_path_texts(std::string_view working_folder,
                               std::span<const std::string> paths) {
  std::string combined(working_folder);
  for (const auto& path : paths) {
    if (path.empty())
      continue;
    if (path.starts_with('/'))
      combined = path;
    else
      combined += "/" + path;
  }
  auto result = normalize_path_text(combined);
  // Normalizing keeps a trailing slash, which a resolved path should not have; the size test
  // spares the root "/".
  if (result.size() > 1 && result.ends_with('/'))
    result.pop_back();
  return result;
}

// Trailing slashes and a closing "." are already gone, so "a/b/" and "a/b/." both give b. A path
// that ends in ".." or is just "." has no name.
std::optional<std::string> path_file_name(std::string_view path) {
  const auto parts = components(path).parts;
  if (parts.empty() || parts.back() == "." || parts.back() == "..")
    return std::nullopt;
  return std::string(parts.back());
}

// Removes the last part whatever it is, without resolving it, so the parent of "a/.." is "a". The
// parent of "/a" is "/".
std::optional<std::string> path_parent(std::string_view path) {
  const auto [rooted, parts] = components(path);
  if (parts.empty())
    return std::nullopt;
  std::string parent = rooted ? "/" : "";
  for (std::size_t at = 0; at + 1 < parts.size(); ++at) {
    // No separator before the first part, because a rooted parent already starts with "/" and a
    // relative one must not get one.
    if (at > 0)
      parent += '/';
    parent += parts[at];
  }
  return parent;
}

std::optional<std::string> path_extension(std::string_view path) {
  const auto name = path_file_name(path);
  if (!name)
    return std::nullopt;
  const auto dot = name->rfind('.');
  // A dot in first place marks a hidden file and not an extension, so ".profile" has none. The
  // last dot counts: "a.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0)
    return std::nullopt;
  return name->substr(dot + 1);
}

}  // namespace scrivan::framework::detail
