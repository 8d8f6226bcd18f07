// The file-access facility's page commands ("plugin:fs|...").
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include "framework/base_directory.hpp"
#include "framework/command_table.hpp"
#include "framework/facilities/file_access.hpp"
#include "framework/resources.hpp"
#include "framework/scope_access.hpp"
#include "replace_file.hpp"
#include "text_fill.hpp"
#include "url/parsed_url.hpp"
#include "url/utf8.hpp"

namespace scrivan::framework {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view traversal_text =
    "cannot traverse directory, rewrite the path without the use of `../`";
constexpr std::size_t read_chunk = 1 << 16;

// Error number 2 reads "No such file or directory (os error 2)".
std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

std::string failed(std::string_view verb, const fs::path& path, int error) {
  return detail::fill("failed to {} at path: {} with error: {}",
                      {verb, path.string(), os_error_text(error)});
}

// Owns one file descriptor and closes it when destroyed; -1 means none. Moving leaves the source
// at -1, so a descriptor is closed once.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // other.fd_ is cleared before reset runs, so moving an object onto itself keeps its descriptor
    // open.
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// An open file the page holds by resource id.
struct OpenFile {
  UniqueFd fd;
  fs::path path;
  std::mutex mutex;  // one write at a time
};

// Reads a file line by line for read_text_file_lines_next.
class LineReader {
 public:
  enum class Outcome { Line, End, Failed };

  LineReader(UniqueFd fd, fs::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  // The next line without its "\n" or "\r\n".
  Outcome next(std::string& line) {
    // Guards the buffer and its position, so two calls for the same reader cannot split a line
    // between them.
    std::lock_guard lock(mutex_);
    while (true) {
      // start_ marks the first unread character. With "ab\r\ncd" buffered, the "\n" is at 3: the
      // line is taken as "ab\r", cut to "ab", and start_ moves to 4.
      if (const auto end = buffer_.find('\n', start_); end != std::string::npos) {
        line.assign(buffer_, start_, end - start_);
        start_ = end + 1;
        if (line.ends_with('\r'))
          line.pop_back();
        return Outcome::Line;
      }
      // Only at the end of the file is text without a "\n" given out, as the last line; before
      // that it may be half a line and more is read.
      if (at_end_) {
        if (start_ >= buffer_.size())
          return Outcome::End;
        line.assign(buffer_, start_);
        start_ = buffer_.size();
        return Outcome::Line;
      }
      if (!fill())
        return Outcome::Failed;
    }
  }

 private:
  bool fill() {
    // Text already given out is dropped first, so the buffer holds just the unfinished line plus
    // the new chunk.
    buffer_.erase(0, start_);
    start_ = 0;
    const auto old_size = buffer_.size();
    buffer_.resize(old_size + read_chunk);
    ssize_t got = 0;
    do {
      got = ::read(fd_.get(), buffer_.data() + old_size, read_chunk);
    } while (got < 0 && errno == EINTR);
    // Shrinks to what was really read; after a failed read the old text is left as it was.
    buffer_.resize(old_size + static_cast<std::size_t>(got < 0 ? 0 : got));
    if (got == 0)
      at_end_ = true;
    return got >= 0;
  }

  UniqueFd fd_;
  fs::path path_;
  std::mutex mutex_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool at_end_ = false;
};

std::string percent_decoded(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // "%2F" becomes 2 * 16 + 15 = 47, which is "/". A "%" without two hex digits after it is
    // copied as it stands.
    if (text[at] == '%' && at + 2 < text.size() && hex(text[at + 1]) >= 0 &&
        hex(text[at + 2]) >= 0) {
      decoded += static_cast<char>(hex(text[at + 1]) * 16 + hex(text[at + 2]));
      at += 2;
    } else {
      decoded += text[at];
    }
  }
  return decoded;
}

Result<fs::path> path_from_text(std::string_view text) {
  if (!text.starts_with("file:"))
    return fs::path(text);
  auto parsed = url::parse_url(text);
  if (!parsed || parsed->scheme() != "file")
    return std::unexpected(detail::fill("invalid file URL: {}", {text}));
  return fs::path(percent_decoded(parsed->pathname()));
}

// A path as the page named it (made absolute) and as resolved for the scope check.
struct PagePath {
  // `given` is for messages, `resolved` for system calls.
  fs::path given;
  fs::path resolved;
};

Result<fs::path> absolute_path(const CommandCall& call, const fs::path& given,
                               std::optional<std::uint64_t> base_dir) {
  // Without a base directory, a relative path starts at the process's current directory.
  if (!base_dir)
    return given.is_absolute() ? given : fs::absolute(given);
  const auto directory = base_directory_from_number(*base_dir);
  if (!directory)
    return std::unexpected(std::string(unknown_path_text));
  return resolve_in_base_directory(call.application(), *directory, given.string());
}

// Resolves the page's path and checks it against the page's file scope before anything touches
// it. Symbolic links are resolved, so a link in the scope that points outside it is refused.
Result<PagePath> checked_path(const CommandCall& call, std::string_view text,
                              std::optional<std::uint64_t> base_dir) {
  auto given = path_from_text(text);
  if (!given)
    return std::unexpected(given.error());
  // Runs on the decoded path and compares whole parts, so "a..b" passes while "a/../b" is refused.
  for (const auto& part : *given) {
    if (part == "..")
      return std::unexpected(std::string(traversal_text));
  }
  auto absolute = absolute_path(call, *given, base_dir);
  if (!absolute)
    return std::unexpected(absolute.error());
  const auto forbidden = [&] { return std::unexpected("forbidden path: " + absolute->string()); };
  std::error_code error;
  // weakly_canonical resolves the part that exists and keeps the rest, so a file about to be
  // created can be checked too.
  auto resolved = fs::weakly_canonical(*absolute, error);
  // A missing scope, an unresolvable path and a path outside the scope get the same "forbidden
  // path" answer.
  const auto* scope = page_file_scope(call.application());
  if (error || scope == nullptr || !scope->contains_resolved(resolved))
    return forbidden();
  // Callers must act on `resolved`, since only that form was looked up in the scope.
  return PagePath{std::move(*absolute), std::move(resolved)};
}

// Reads the mask from /proc because umask(2) can only report it by changing it, which would affect
// other threads for a moment. The value is octal; 022 stands in when the line is missing.
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:"))
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// write(2) may take only part of the data: of 10 bytes it may take 6, and the loop goes on with
// the remaining 4. A result of zero is reported as EIO, as the loop would otherwise not advance.
bool write_all(int fd, const std::uint8_t* data, std::size_t size, int& error) {
  while (size > 0) {
    const auto written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      error = written < 0 ? errno : EIO;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

Result<Bytes> read_whole(const PagePath& path) {
  // O_NOFOLLOW makes the open fail if the last part of the resolved path is a link, so a link that
  // appeared after the scope check is not followed.
  UniqueFd fd(::open(path.resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd)
    return std::unexpected(failed("open file", path.given, errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0)
    return std::unexpected(failed("read file", path.given, errno));
  Bytes bytes;
  // The reported size is only a hint: reading goes on until read() returns zero, so a file that
  // grows or reports size 0 is still read to the end.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::size_t used = 0;
  while (true) {
    // With a capacity of 200,000 the first read asks for that much; the next round adds a
    // 65,536-byte chunk, in which read() finds the end. Small files start with one full chunk.
    bytes.resize(used + std::max<std::size_t>(read_chunk, bytes.capacity() - used));
    const auto got = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return std::unexpected(failed("read file", path.given, errno));
    if (got == 0)
      break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

// --- arguments ---

struct PathArgs {
  std::string path;
  std::optional<std::uint64_t> base_dir;
};

Result<PathArgs> read_path_args(const CommandCall& call) {
  auto path = command_argument<std::string>(call, "path");
  if (!path)
    return std::unexpected(path.error());
  auto base_dir = optional_command_field<std::uint64_t>(call, "options", "baseDir");
  if (!base_dir)
    return std::unexpected(base_dir.error());
  return PathArgs{std::move(*path), *base_dir};
}

Result<PagePath> checked(const CommandCall& call, const PathArgs& arguments) {
  return checked_path(call, arguments.path, arguments.base_dir);
}

Result<bool> option_flag(const CommandCall& call, std::string_view field, bool otherwise) {
  auto flag = optional_command_field<bool>(call, "options", field);
  if (!flag)
    return std::unexpected(flag.error());
  return flag->value_or(otherwise);
}

Result<mode_t> option_mode(const CommandCall& call, mode_t otherwise) {
  auto mode = optional_command_field<std::uint32_t>(call, "options", "mode");
  if (!mode)
    return std::unexpected(mode.error());
  // Keeps the permission, setuid, setgid and sticky bits and drops the rest: 0100644 becomes 0644.
  return static_cast<mode_t>(mode->value_or(otherwise) & 07777);
}

// --- the commands ---

Result<Json> exists(const CommandCall& call, PathArgs arguments) {
  auto path = checked(call, arguments);
  if (!path)
    return std::unexpected(path.error());
  struct stat info {};
  // lstat also counts a link that leads nowhere as existing. A path outside the scope is an error
  // rather than false.
  return Json(::lstat(path->resolved.c_str(), &info) == 0);
}

Result<void> make_folders(const fs::path& resolved, const fs::path& given, mode_t mode,
                          bool recursive) {
  if (!recursive) {
    // An existing folder is an error here; only the recursive form accepts it.
    if (::mkdir(resolved.c_str(), mode) != 0)
      return std::unexpected(failed("create directory", given, errno));
    return {};
  }
  fs::path partial;
  // Builds the path from the root: for "/a/b/c" it tries "/", "/a", "/a/b" and "/a/b/c", and
  // passes over those that exist.
  for (const auto& part : resolved) {
    partial /= part;
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
      return std::unexpected(failed("create directory", given, errno));
  }
  struct stat info {};
  // EEXIST is also given for a file of that name, so the end result is checked to be a folder.
  if (::stat(resolved.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::unexpected(failed("create directory", given, ENOTDIR));
  return {};
}

Result<void> mkdir(const CommandCall& call, PathArgs arguments) {
  auto recursive = option_flag(call, "recursive", false);
  auto mode = option_mode(call, 0777);
  if (!recursive || !mode)
    return std::unexpected(!recursive ? recursive.error() : mode.error());
  auto path = checked(call, arguments);
  if (!path)
    return std::unexpected(path.error());
  return make_folders(path->resolved, path->given, *mode, *recursive);
}

struct OpenFlags {
  bool read = true, write = false, append = false, truncate = false, create = false,
       create_new = false;
  mode_t mode = 0666;
};

Result<OpenFlags> read_open_flags(const CommandCall& call) {
  OpenFlags flags;
  auto options = optional_command_argument<JsonObject>(call, "options");
  if (!options)
    return std::unexpected(options.error());
  if (!*options)
    return flags;  // no options object: read only
  // Pairs each option name with the field it sets; the field's present value is the default for an
  // absent option, so {"write": true} still leaves read on.
  const std::pair<std::string_view, bool*> fields[] = {
      {"read", &flags.read},         {"write", &flags.write},   {"append", &flags.append},
      {"truncate", &flags.truncate}, {"create", &flags.create}, {"createNew", &flags.create_new},
  };
  for (const auto& [name, target] : fields) {
    auto flag = option_flag(call, name, *target);
    if (!flag)
      return std::unexpected(flag.error());
    *target = *flag;
  }
  auto mode = option_mode(call, flags.mode);
  if (!mode)
    return std::unexpected(mode.error());
  flags.mode = *mode;
  return flags;
}

// The open(2) flags for the options, or EINVAL for a combination that cannot be opened.
std::optional<int> system_open_flags(const OpenFlags& flags) {
  const bool writes = flags.write || flags.append;
  if (!flags.read && !writes)
    return std::nullopt;
  // Truncating and creating need write or append access.
  if ((flags.truncate || flags.create || flags.create_new) && !writes)
    return std::nullopt;
  // createNew makes this pair acceptable: the file starts empty, so there is nothing to truncate.
  if (flags.truncate && flags.append && !flags.create_new)
    return std::nullopt;
  int result = O_CLOEXEC | O_NOFOLLOW;
  result |= flags.read && writes ? O_RDWR : (writes ? O_WRONLY : O_RDONLY);
  if (flags.append)
    result |= O_APPEND;
  // createNew takes precedence over create and truncate; O_EXCL makes the open fail if the file
  // exists.
  if (flags.create_new)
    result |= O_CREAT | O_EXCL;
  else {
    if (flags.create)
      result |= O_CREAT;
    if (flags.truncate)
      result |= O_TRUNC;
  }
  return result;
}

Result<Json> open(const CommandCall& call, PathArgs arguments) {
  auto flags = read_open_flags(call);
  if (!flags)
    return std::unexpected(flags.error());
  auto path = checked(call, arguments);
  if (!path)
    return std::unexpected(path.error());
  const auto system_flags = system_open_flags(*flags);
  if (!system_flags)
    return std::unexpected(failed("open file", path->given, EINVAL));
  // The mode matters only when the open creates the file, and the kernel takes the umask off it.
  UniqueFd fd(::open(path->resolved.c_str(), *system_flags, flags->mode));
  if (!fd)
    return std::unexpected(failed("open file", path->given, errno));
  // The open file keeps the page's own path for later error messages; the page gets only the id.
  auto file = std::make_shared<OpenFile>(std::move(fd), path->given);
  return Json(add_resource(call, ResourceLife::Page, std::move(file)));
}

// Bytes sent as the call's binary body, or as a JSON number array (in place of the arguments or
// under `key`).
Result<Bytes> bytes_of(const CommandCall& call, std::string_view key) {
  if (call.body())
    return *call.body();
  if (call.arguments().is_array()) {
    auto bytes = read_json_as<Bytes>(call.arguments());
    if (!bytes)
      return std::unexpected(invalid_argument_text(call, "data", bytes.error()));
    return bytes;
  }
  // An empty key comes from write_file, whose arguments travel in headers: only a body or an array
  // is accepted there.
  if (key.empty())
    return std::unexpected(std::string("unexpected invoke body"));
  return command_argument<Bytes>(call, key);
}

Result<Json> write(const CommandCall& call) {
  auto file = resource_argument<OpenFile>(call);
  if (!file)
    return std::unexpected(file.error());
  auto data = bytes_of(call, "data");
  if (!data)
    return std::unexpected(data.error());
  // One write command may need several write(2) calls; the lock keeps them together when two
  // commands use the same file.
  std::lock_guard lock((*file)->mutex);
  int error = 0;
  if (!write_all((*file)->fd.get(), data->data(), data->size(), error))
    return std::unexpected(failed("write file", (*file)->path, error));
  return Json(data->size());
}

struct WriteOptions {
  std::optional<std::uint64_t> base_dir;
  bool append = false;
  bool create = true;
  bool create_new = false;
  std::optional<mode_t> mode;
};

// The `options` header: JSON text; missing or unparsable (the page sends "undefined") gives the
// defaults, as do fields of the wrong type.
WriteOptions write_options(const CommandCall& call) {
  WriteOptions options;
  const auto text = call.header("options");
  if (!text)
    return options;
  // Parsing without exceptions gives a discarded value for bad text, which is not an object.
  const auto parsed = Json::parse(percent_decoded(*text), nullptr, false);
  if (!parsed.is_object())
    return options;
  const auto flag = [&](std::string_view name, bool& target) {
    if (const auto found = parsed.find(name); found != parsed.end() && found->is_boolean())
      target = found->get<bool>();
  };
  flag("append", options.append);
  flag("create", options.create);
  flag("createNew", options.create_new);
  // Only non-negative integers count: a negative, fractional or quoted number is treated as
  // absent.
  if (const auto found = parsed.find("baseDir");
      found != parsed.end() && found->is_number_unsigned())
    options.base_dir = found->get<std::uint64_t>();
  if (const auto found = parsed.find("mode"); found != parsed.end() && found->is_number_unsigned())
    options.mode = static_cast<mode_t>(found->get<std::uint64_t>() & 07777);
  return options;
}

// Works on the file itself, unlike replace, so a write that fails midway leaves the bytes already
// added.
Result<void> append_to(const PagePath& path, const WriteOptions& options, const Bytes& bytes) {
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
  // O_EXCL has a defined meaning only with O_CREAT, so createNew turns both on even when `create`
  // is false.
  if (options.create || options.create_new)
    flags |= O_CREAT;
  if (options.create_new)
    flags |= O_EXCL;
  UniqueFd fd(::open(path.resolved.c_str(), flags, options.mode.value_or(0666)));
  if (!fd)
    return std::unexpected(failed("open file", path.given, errno));
  int error = 0;
  if (!write_all(fd.get(), bytes.data(), bytes.size(), error))
    return std::unexpected(failed("write file", path.given, error));
  return {};
}

// The whole new content goes to a temporary file that replaces the old one, so a failed write
// leaves the file as it was.
Result<void> replace(const PagePath& path, const WriteOptions& options, const Bytes& bytes) {
  struct stat info {};
  const bool exists = ::lstat(path.resolved.c_str(), &info) == 0;
  // No new content is written before these tests pass. Their order decides which error is given: a
  // folder answers EISDIR even with createNew.
  int refusal = 0;
  if (exists && S_ISLNK(info.st_mode))
    refusal = ELOOP;  // a link left unresolved points nowhere: never write through it
  else if (exists && S_ISDIR(info.st_mode))
    refusal = EISDIR;
  else if (exists && options.create_new)
    refusal = EEXIST;
  else if (!exists && !options.create && !options.create_new)
    refusal = ENOENT;
  if (refusal != 0)
    return std::unexpected(failed("open file", path.given, refusal));
  // An existing file keeps its own mode and the `mode` option is ignored. A new one gets the
  // requested mode less the umask: 0666 with umask 022 gives 0644.
  const mode_t mode =
      exists ? (info.st_mode & 07777) : (options.mode.value_or(0666) & ~process_umask());
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto replaced = detail::replace_file_contents(path.resolved, content,
                                                detail::Replacement{mode, options.create_new});
  if (!replaced)
    return std::unexpected(failed("write file", path.given, replaced.error().os_error));
  return {};
}

// Path and options come percent-encoded in headers because the body carries the bytes. The scope
// check needs baseDir, so the options are read before it.
Result<void> write_file(const CommandCall& call) {
  const auto path_header = call.header("path");
  if (!path_header)
    return std::unexpected(std::string("missing file path"));
  auto bytes = bytes_of(call, {});
  if (!bytes)
    return std::unexpected(bytes.error());
  const auto options = write_options(call);
  auto path = checked_path(call, percent_decoded(*path_header), options.base_dir);
  if (!path)
    return std::unexpected(path.error());
  return options.append ? append_to(*path, options, *bytes) : replace(*path, options, *bytes);
}

Result<Bytes> read_file(const CommandCall& call, PathArgs arguments) {
  // Also serves "read_text_file", so the bytes go back as stored, with no check of their encoding.
  auto path = checked(call, arguments);
  if (!path)
    return std::unexpected(path.error());
  return read_whole(*path);
}

Result<Json> read_text_file_lines(const CommandCall& call, PathArgs arguments) {
  auto path = checked(call, arguments);
  if (!path)
    return std::unexpected(path.error());
  UniqueFd fd(::open(path->resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd)
    return std::unexpected(failed("open file", path->given, errno));
  // The reader takes over the descriptor, which stays open between calls until the resource is
  // released.
  auto reader = std::make_shared<LineReader>(std::move(fd), path->given);
  return Json(add_resource(call, ResourceLife::Page, std::move(reader)));
}

Result<Bytes> read_text_file_lines_next(const CommandCall& call, ResourceId rid) {
  auto reader = find_resource<LineReader>(call, rid);
  if (!reader)
    return std::unexpected(reader.error());
  std::string line;
  switch ((*reader)->next(line)) {
    case LineReader::Outcome::Line: {
      // Each line is followed by a 0 byte: "hi" is sent as 'h', 'i', 0, and an empty line as 0
      // alone. The end of the file is a single 1.
      Bytes bytes(line.begin(), line.end());
      bytes.push_back(0);
      return bytes;
    }
    // The reader is closed here, so the id is no longer valid after the end has been reported.
    case LineReader::Outcome::End:
      (void)close_resource(call, rid);
      return Bytes{1};
    case LineReader::Outcome::Failed:
      break;
  }
  return Bytes{0};
}

Result<ResourceId> read_rid(const CommandCall& call) {
  return command_argument<std::uint32_t>(call, "rid");
}

Result<Json> read_dir(const CommandCall& call, PathArgs arguments) {
  auto path = checked(call, arguments);
  if (!path)
    return std::unexpected(path.error());
  // The folder is closed on every return below.
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path->resolved.c_str()), &::closedir);
  if (!folder)
    return std::unexpected(failed("read directory", path->given, errno));
  Json entries = Json::array();
  while (const auto* entry = ::readdir(folder.get())) {
    // Names that are not valid UTF-8 are left out, as JSON text cannot hold them.
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || url::to_valid_utf8(name) != name)
      continue;
    struct stat info {};
    // Describes the entry itself, so a link to a file has isSymlink true and isFile false. An
    // entry removed since readdir listed it is skipped.
    if (::fstatat(::dirfd(folder.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    entries.push_back({{"name", name},
                       {"isDirectory", S_ISDIR(info.st_mode)},
                       {"isFile", S_ISREG(info.st_mode)},
                       {"isSymlink", S_ISLNK(info.st_mode)}});
  }
  return entries;
}

Result<void> remove(const CommandCall& call, PathArgs arguments) {
  auto recursive = option_flag(call, "recursive", false);
  if (!recursive)
    return std::unexpected(recursive.error());
  auto path = checked(call, arguments);
  if (!path)
    return std::unexpected(path.error());
  struct stat info {};
  if (::lstat(path->resolved.c_str(), &info) != 0)
    return std::unexpected(failed("remove file", path->given, errno));
  // Anything but a folder is unlinked, whatever `recursive` says.
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(path->resolved.c_str()) != 0)
      return std::unexpected(failed("remove file", path->given, errno));
    return {};
  }
  if (!*recursive) {
    // rmdir takes only an empty folder, so without `recursive` a folder with contents gives an
    // error.
    if (::rmdir(path->resolved.c_str()) != 0)
      return std::unexpected(failed("remove directory", path->given, errno));
    return {};
  }
  std::error_code error;
  // remove_all deletes links inside the folder, not what they point to.
  fs::remove_all(path->resolved, error);
  if (error)
    return std::unexpected(failed("remove directory", path->given, error.value()));
  return {};
}

struct RenameArgs {
  std::string old_path;
  std::string new_path;
  std::optional<std::uint64_t> old_base;
  std::optional<std::uint64_t> new_base;
};

Result<RenameArgs> read_rename_args(const CommandCall& call) {
  auto old_path = command_argument<std::string>(call, "oldPath");
  auto new_path = command_argument<std::string>(call, "newPath");
  auto old_base = optional_command_field<std::uint64_t>(call, "options", "oldPathBaseDir");
  auto new_base = optional_command_field<std::uint64_t>(call, "options", "newPathBaseDir");
  // All four are read first; the array holds a pointer to each error or null, and the first one in
  // order is reported.
  for (const auto* error :
       {old_path ? nullptr : &old_path.error(), new_path ? nullptr : &new_path.error(),
        old_base ? nullptr : &old_base.error(), new_base ? nullptr : &new_base.error()}) {
    if (error != nullptr)
      return std::unexpected(*error);
  }
  return RenameArgs{std::move(*old_path), std::move(*new_path), *old_base, *new_base};
}

Result<void> rename(const CommandCall& call, RenameArgs arguments) {
  auto from = checked_path(call, arguments.old_path, arguments.old_base);
  if (!from)
    return std::unexpected(from.error());
  // Both paths are checked before the rename, each against its own base directory.
  auto to = checked_path(call, arguments.new_path, arguments.new_base);
  if (!to)
    return std::unexpected(to.error());
  // An existing file at the new path is replaced; a failure names only the old path.
  if (::rename(from->resolved.c_str(), to->resolved.c_str()) != 0)
    return std::unexpected(failed("rename file", from->given, errno));
  return {};
}

// The handlers wait on the disk, so every entry below runs on a worker.
constexpr auto on_worker = CommandRuns::OnRuntimeWorker;

// "scope-app-index" and "scope-app-recursive" are permission sets, not commands: they stay out of
// the table and are answered "Command {} not found".
constexpr PageCommand file_commands[] = {
    command_entry<read_path_args, exists>("exists", on_worker),
    command_entry<read_path_args, mkdir>("mkdir", on_worker),
    command_entry<read_path_args, open>("open", on_worker),
    command_entry<write>("write", on_worker),
    command_entry<write_file>("write_file", on_worker),
    command_entry<read_path_args, read_file>("read_file", on_worker),
    command_entry<read_path_args, read_file>("read_text_file", on_worker),
    command_entry<read_path_args, read_text_file_lines>("read_text_file_lines", on_worker),
    command_entry<read_rid, read_text_file_lines_next>("read_text_file_lines_next", on_worker),
    command_entry<read_path_args, read_dir>("read_dir", on_worker),
    command_entry<read_path_args, remove>("remove", on_worker),
    command_entry<read_rename_args, rename>("rename", on_worker),
};

}  // namespace

std::span<const PageCommand> FileAccessFacility::page_commands() const {
  return file_commands;
}

}  // namespace scrivan::framework
