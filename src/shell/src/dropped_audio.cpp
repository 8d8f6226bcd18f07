/*
 * Copies audio files dropped on the application into a staging folder under its data folder, has
 * page access granted to each copy, and sends the page the list of staged paths. A file passes
 * through a type check, the copy and the grant in that order, and a failure leaves out that file
 * alone. A later removal request is honoured only for a path that resolves to an entry directly
 * inside the staging folder. A separate sweep deletes entries whose modification time is older
 * than a fixed age, and carries on past entries it cannot handle.
 */
#include "shell/dropped_audio.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "framework/facilities/file_access.hpp"
#include "url/utf8.hpp"

namespace scrivan::shell {

// Shared by all staging calls in the process, so two files staged at the same clock reading still
// get different names.
std::atomic<std::uint64_t> DROP_STAGING_SEQ{0};

namespace {

namespace fs = std::filesystem;

// Written without the dot and in lower case; the comparison ignores ASCII case, so "WAV" matches
// "wav".
constexpr std::array accepted_extensions{"webm", "wav", "ogg", "mp3", "mp4", "m4a"};
// 30 days of 86400 seconds. An entry of exactly this age is still kept.
constexpr auto stale_after = std::chrono::seconds(2592000);

// Joins the parts first so that the whole line goes out in a single fputs call.
void print_line(std::string_view prefix, std::string_view text) {
  const std::string line = std::string(prefix) + std::string(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

std::string os_error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Owns one file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Folds only A to Z and leaves other bytes alone, so the result does not depend on the locale.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// Takes digits from the low end and puts each in front: 120 grows as "0", "20", "120". The loop
// body runs before the test, so zero gives "0" and not an empty string.
std::string decimal(EpochNanoseconds value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// A clock set before the epoch yields 0, since the negative count must not be converted into a
// huge unsigned value.
EpochNanoseconds nanoseconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return count < 0 ? 0 : static_cast<EpochNanoseconds>(count);
}

// A copy-on-write clone where the file system can; otherwise the bytes.
bool copy_data(int from, int to) {
  // The clone fails across file systems or where it is unsupported. Nothing has been read or
  // written by then, so the loop below starts at the beginning of both files.
  if (::ioctl(to, FICLONE, from) == 0)
    return true;
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const auto got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    // Zero is the end of the file and means success; a negative result leaves errno for the caller
    // to report.
    if (got <= 0)
      return got == 0;
    // write() may take fewer bytes than offered. If 65536 were read and 40000 written, the next
    // call offers the remaining 25536 from offset 40000.
    for (ssize_t done = 0; done < got;) {
      const auto put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      if (put < 0)
        return false;
      done += put;
    }
  }
}

// Extended attributes the destination takes; ones it cannot hold are left behind.
void copy_extended_attributes(int from, int to) {
  // The first call only asks for the size. The list may change before the second: a shorter one is
  // trimmed by the resize, and a longer one makes the call fail, so no attributes are copied.
  const auto size = ::flistxattr(from, nullptr, 0);
  if (size <= 0)
    return;
  std::string names(static_cast<std::size_t>(size), '\0');
  const auto listed = ::flistxattr(from, names.data(), names.size());
  if (listed <= 0)
    return;
  names.resize(static_cast<std::size_t>(listed));
  // Names are stored back to back, each closed by a NUL. For "user.a" and "user.b" the offset goes
  // 0, 7, 14, and 14 is the size, which ends the loop. The last NUL must stay in the list, because
  // npos + 1 would wrap to 0 and start again.
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* name = names.c_str() + at;
    const auto value_size = ::fgetxattr(from, name, nullptr, 0);
    // An attribute that cannot be read is passed over; the others are still copied.
    if (value_size < 0)
      continue;
    std::string value(static_cast<std::size_t>(value_size), '\0');
    const auto read = ::fgetxattr(from, name, value.data(), value.size());
    if (read >= 0)
      ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0);
  }
}

// The file's data, permission bits, extended attributes and access and modification times.
framework::Result<void> copy_file_with_metadata(const fs::path& from, const fs::path& to) {
  // The type check was made earlier by path. O_NOFOLLOW makes the open fail if the last component
  // has become a symbolic link since.
  const Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat status {};
  if (!source.valid() || ::fstat(source.get(), &status) != 0)
    return std::unexpected(os_error_text(errno));
  // O_EXCL makes an existing file of that name an error, so a staged file is not overwritten.
  const Descriptor target(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777));
  if (!target.valid())
    return std::unexpected(os_error_text(errno));
  if (!copy_data(source.get(), target.get()))
    return std::unexpected(os_error_text(errno));
  copy_extended_attributes(source.get(), target.get());
  const std::array<timespec, 2> times{status.st_atim, status.st_mtim};
  // open() applied the umask to the mode, so the full permission bits are set here. The times come
  // after the data, because writing would move the modification time again.
  if (::fchmod(target.get(), status.st_mode & 07777) != 0 ||
      ::futimens(target.get(), times.data()) != 0)
    return std::unexpected(os_error_text(errno));
  return {};
}

// Step 1 to 3 of staging one path: whether it is a regular audio file, and its extension.
std::optional<std::string> stageable_extension(const fs::path& dropped) {
  std::error_code error;
  // Looks at the entry itself and does not follow it, so a symbolic link to an audio file is
  // turned away, as folders and devices are.
  const auto status = fs::symlink_status(dropped, error);
  if (error || status.type() != fs::file_type::regular)
    return std::nullopt;
  auto extension = dropped_extension(dropped);
  if (!extension || !is_accepted_audio_extension(*extension))
    return std::nullopt;
  return extension;
}

// Returns the staged path, or nothing if the file is left out. A file of the wrong kind is skipped
// silently, while a failed copy or grant prints a line. The grant comes last, so it is asked for
// only once the copy is complete.
std::optional<fs::path> stage_one(const fs::path& dropped, const fs::path& staging_folder,
                                  const GrantPageFile& grant) {
  const auto extension = stageable_extension(dropped);
  if (!extension)
    return std::nullopt;
  const auto nanoseconds = nanoseconds_now();
  const auto sequence = DROP_STAGING_SEQ.fetch_add(1);
  const auto destination = staging_folder / staged_file_name(nanoseconds, sequence, *extension);
  if (auto copied = copy_file_with_metadata(dropped, destination); !copied) {
    ::unlink(destination.c_str());
    print_line("Dropped file could not be staged: ", copied.error());
    return std::nullopt;
  }
  if (auto granted = grant(destination); !granted) {
    print_line("Staged dropped file could not be made readable: ", granted.error());
    return std::nullopt;
  }
  return destination;
}

// Resolves links and ".." parts. The path must exist, so a file that is already gone yields
// nothing.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::error_code error;
  auto canonical = fs::canonical(path, error);
  if (error)
    return std::nullopt;
  return canonical;
}

// The canonical path when it names an entry directly inside the staging folder.
std::optional<fs::path> staged_entry(const fs::path& staging_folder, std::string_view path) {
  const auto folder = canonical_or_none(staging_folder);
  const auto file = path.empty() ? std::nullopt : canonical_or_none(fs::path(path));
  // With a staging folder /d/s, /d/s/a.wav passes, while /d/s/sub/a.wav has the parent /d/s/sub
  // and is refused. A link in the folder that points outside is judged by its target. The root
  // needs its own test because it is its own parent.
  if (!folder || !file || *file == file->root_path() || file->parent_path() != *folder)
    return std::nullopt;
  return file;
}

framework::Result<void> refuse_removal() {
  print_line("Staged-drop cleanup refused: ", refused_staged_path_text);
  return std::unexpected(std::string(refused_staged_path_text));
}

struct SweepCount {
  std::uint64_t errors = 0;
  std::uint64_t removed = 0;
};

// Removes one entry if it is old enough, and adds the outcome to the count. Errors are printed and
// counted, not returned, so the caller can go on with the next entry.
void sweep_entry(const fs::path& entry, std::chrono::system_clock::time_point now,
                 SweepCount& count) {
  struct stat status {};
  // lstat describes a link and not its target, matching unlink below, which removes the link
  // itself.
  if (::lstat(entry.c_str(), &status) != 0) {
    print_line("Dropped-audio sweep could not stat an entry: ", os_error_text(errno));
    ++count.errors;
    return;
  }
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(status.st_mtim.tv_sec) +
          std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
  // A modification time in the future is kept, as is an age up to and including the limit.
  if (modified > now || now - modified <= stale_after)
    return;
  if (::unlink(entry.c_str()) != 0) {
    print_line("Dropped-audio sweep could not remove a stale entry: ", os_error_text(errno));
    ++count.errors;
    return;
  }
  ++count.removed;
}

void print_summary(const SweepCount& count) {
  // A sweep without errors prints nothing, even if it removed files.
  if (count.errors > 0) {
    print_line("Dropped-audio sweep finished with ", std::to_string(count.errors) + " error(s), " +
                                                         std::to_string(count.removed) +
                                                         " file(s) removed");
  }
}

// The entries of one folder, "." and ".." left out. A listing error is handed out as one
// step, and the listing goes on after it; an error repeated at once, with no entry between,
// means the folder cannot be read further and ends the listing.
class FolderReader {
 public:
  static framework::Result<FolderReader> open(const fs::path& folder) {
    DIR* stream = ::opendir(folder.c_str());
    if (stream == nullptr)
      return std::unexpected(os_error_text(errno));
    return FolderReader(folder, stream);
  }

  std::optional<ListedEntry> next() {
    while (true) {
      // readdir returns null both at the end and on an error, and only errno tells them apart, so
      // it has to be cleared before each call.
      errno = 0;
      const dirent* entry = ::readdir(stream_.get());
      if (entry == nullptr) {
        // For the results error, entry, error the listing goes on each time, because the entry
        // resets the flag; error, error ends it at the second one.
        if (errno == 0 || last_was_error_)
          return std::nullopt;
        last_was_error_ = true;
        return std::unexpected(os_error_text(errno));
      }
      last_was_error_ = false;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..")
        return folder_ / name;
    }
  }

 private:
  struct Closer {
    void operator()(DIR* stream) const { ::closedir(stream); }
  };
  FolderReader(fs::path folder, DIR* stream) : folder_(std::move(folder)), stream_(stream) {}

  fs::path folder_;
  // Closes the stream once, also when the reader is moved out of open() inside the result.
  std::unique_ptr<DIR, Closer> stream_;
  bool last_was_error_ = false;
};

}  // namespace

// Takes what follows the last dot: "talk.part.MP3" gives "MP3". A name whose only dot comes first,
// such as ".wav", has no extension. "talk." gives an empty one, which is then not accepted.
std::optional<std::string> dropped_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return std::nullopt;
  return name.substr(dot + 1);
}

bool is_accepted_audio_extension(std::string_view extension) {
  return std::ranges::any_of(accepted_extensions, [&](std::string_view accepted) {
    return ascii_equal_ignoring_case(extension, accepted);
  });
}

// For 1700000000000000000, 3 and "wav" the name is "drop-1700000000000000000-3.wav". The extension
// keeps the case it was dropped with.
std::string staged_file_name(EpochNanoseconds nanoseconds_since_epoch, std::uint64_t sequence,
                             std::string_view extension) {
  return "drop-" + decimal(nanoseconds_since_epoch) + "-" + std::to_string(sequence) + "." +
         std::string(extension);
}

// Keeps the order of the dropped files and leaves out those that failed, so the result can be
// shorter than the input. Paths are made valid UTF-8 because they are sent to the page as JSON.
std::vector<std::string> stage_and_collect_grantable(const std::vector<fs::path>& dropped,
                                                     const fs::path& staging_folder,
                                                     const GrantPageFile& grant) {
  std::vector<std::string> staged;
  for (const auto& path : dropped) {
    if (auto destination = stage_one(path, staging_folder, grant))
      staged.push_back(url::to_valid_utf8(destination->string()));
  }
  return staged;
}

void stage_dropped_audio(const framework::ApplicationHandle& app,
                         const std::vector<fs::path>& dropped) {
  auto& file_access = framework::shared_state<framework::FileAccessFacility>(app);
  std::vector<std::string> staged;
  if (auto data_folder = framework::app_data_folder(app); !data_folder) {
    print_line("Could not resolve app data dir for dropped file staging: ", data_folder.error());
  } else {
    const auto staging_folder = *data_folder / staging_folder_name;
    std::error_code error;
    // A folder that already exists is not an error here.
    fs::create_directories(staging_folder, error);
    if (error) {
      print_line("Could not create dropped-audio staging dir: ", error.message());
    } else {
      staged = stage_and_collect_grantable(dropped, staging_folder, [&](const fs::path& file) {
        return file_access.allow_page_file(file);
      });
    }
  }
  // Sent even when the list is empty or the folder could not be prepared, so the page hears of a
  // drop that brought nothing.
  auto sent = framework::emit_page_event(app, files_dropped_event, framework::Json(staged));
  if (!sent)
    print_line("Could not notify web layer of dropped files: ", sent.error());
}

framework::Result<void> remove_staged_drop_from(const fs::path& staging_folder,
                                                std::string_view path) {
  const auto file = staged_entry(staging_folder, path);
  if (!file)
    return refuse_removal();
  // Removed by name inside the folder, so a link swapped in meanwhile cannot lead elsewhere.
  const Descriptor folder(::open(file->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid() || ::unlinkat(folder.get(), file->filename().c_str(), 0) != 0) {
    // Turned into text before printing, because the output call may change errno.
    const auto text = os_error_text(errno);
    print_line("Staged-drop cleanup failed: ", text);
    return std::unexpected(text);
  }
  return {};
}

framework::Result<void> remove_staged_drop(const framework::ApplicationHandle& app,
                                           std::string_view path) {
  auto data_folder = framework::app_data_folder(app);
  if (!data_folder)
    return std::unexpected(data_folder.error());
  return remove_staged_drop_from(*data_folder / staging_folder_name, path);
}

// An empty optional from next_entry ends the sweep, while an error inside a filled one is counted
// and passed over. One value of now serves the whole sweep, so the entries are measured against
// the same moment.
void sweep_listing(const FolderListing& next_entry, std::chrono::system_clock::time_point now) {
  SweepCount count;
  while (auto listed = next_entry()) {
    if (!*listed) {
      print_line("Dropped-audio sweep skipped an unreadable entry: ", listed->error());
      ++count.errors;
      continue;
    }
    sweep_entry(**listed, now, count);
  }
  print_summary(count);
}

void sweep_staging_folder(const fs::path& staging_folder,
                          std::chrono::system_clock::time_point now) {
  std::error_code error;
  (void)fs::status(staging_folder, error);
  // A staging folder that does not exist yet leaves nothing to sweep, so this returns without a
  // message.
  if (error)
    return;
  auto listing = FolderReader::open(staging_folder);
  if (!listing) {
    print_line("Dropped-audio sweep could not read the staging dir: ", listing.error());
    // A folder that cannot be opened counts as one error, giving a summary of 1 error and 0 files
    // removed.
    print_summary(SweepCount{.errors = 1});
    return;
  }
  sweep_listing([&] { return listing->next(); }, now);
}

// Fails only when the data folder cannot be resolved; trouble during the sweep itself is printed
// and still ends in success.
framework::Result<void> sweep_stale_dropped_audio(const framework::ApplicationHandle& app) {
  auto data_folder = framework::app_data_folder(app);
  if (!data_folder)
    return std::unexpected(data_folder.error());
  sweep_staging_folder(*data_folder / staging_folder_name, std::chrono::system_clock::now());
  return {};
}

}  // namespace scrivan::shell
