/*
 * Installs an update package as a new version folder beside the running one and makes the
 * "current" link point to it. running_program and find_install_layout work out where the program
 * sits, and install_package does the rest. The package is unpacked into a hidden folder, checked
 * and flushed to disk, then renamed to its version name, and the link is switched last. Until that
 * switch "current" still names the former version, so a failure before it removes the new files
 * and changes nothing for the user. Old versions are cleared before and after, sparing the running
 * one.
 */
#include "update_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "facilities/file_descriptor.hpp"

namespace scrivan::framework::detail {
namespace {

namespace fs = std::filesystem;

// Read by current_folder, required by find_install_layout and replaced by switch_current.
constexpr std::string_view kCurrentLink = "current";
// remove_stale_entries deletes whatever starts with this prefix or the next, so neither may match
// a name that has to stay. The leading dot keeps ".current-" apart from "current".
constexpr std::string_view kIncomingPrefix = ".incoming-";
constexpr std::string_view kLinkPrefix = ".current-";
constexpr std::string_view kProgram = "bin/scrivan";

struct ReadArchiveFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriteArchiveFree {
  void operator()(archive* writer) const { archive_write_free(writer); }
};
using ReadArchive = std::unique_ptr<archive, ReadArchiveFree>;
using WriteArchive = std::unique_ptr<archive, WriteArchiveFree>;

std::string system_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Cuts off the suffix that free_version_name may add, so "1.4.0" and "1.4.0_2" both count. Folders
// with other names are left alone by the cleanup.
bool is_version_folder_name(const std::string& name) {
  const auto base = name.substr(0, name.find('_'));
  return config::parse_semantic_version(base).has_value();
}

// Compares what the paths lead to, not their spelling. A path that is empty or does not exist
// gives an error and so counts as different.
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// What interrupted installs left: hidden unpack folders and links, and version folders that
// are neither current nor running.
void remove_stale_entries(const InstallLayout& layout, const fs::path& keep) {
  const auto current = current_folder(layout);
  std::error_code error;
  // With the error code form, a folder that cannot be read yields no entries instead of throwing.
  // Failed removals are passed over as well and get another try at the next install.
  for (const auto& entry : fs::directory_iterator(layout.versions_folder, error)) {
    const auto name = entry.path().filename().string();
    const bool leftover = name.starts_with(kIncomingPrefix) || name.starts_with(kLinkPrefix);
    // Links are ruled out first, because is_directory follows them and "current" itself leads to a
    // folder.
    const bool old_version =
        !entry.is_symlink(error) && entry.is_directory(error) && is_version_folder_name(name) &&
        !same_folder(entry.path(), layout.running_folder) && !same_folder(entry.path(), current) &&
        !(!keep.empty() && same_folder(entry.path(), keep));
    if (leftover || old_version)
      fs::remove_all(entry.path(), error);
  }
}

Result<void> check_writable(const InstallLayout& layout) {
  if (::access(layout.versions_folder.c_str(), W_OK) == 0)
    return {};
  // Kept at once, since building the message may change errno.
  const int error = errno;
  if (error == EACCES || error == EPERM || error == EROFS)
    return std::unexpected("Scrivan is installed for all users in " +
                           layout.versions_folder.string() +
                           ", which this user cannot change; update it through the system's "
                           "package manager");
  return std::unexpected("cannot install the update into " + layout.versions_folder.string() +
                         ": " + system_text(error));
}

// A name inside the package: relative, without "." or ".." steps out of it.
bool is_inner_path(const fs::path& path) {
  // Expects a normalized path: "a/../b" has become "b" and passes, while "a/../../b" has become
  // "../b" and is refused.
  if (path.empty() || path.is_absolute())
    return false;
  for (const auto& part : path)
    if (part == "..")
      return false;
  return true;
}

// A link target that stays inside the unpacked folder.
bool is_inner_link(const fs::path& entry, const fs::path& target) {
  if (target.empty() || target.is_absolute())
    return false;
  // A link target counts from the folder of the link. For "lib/x", the target "../bin/y" gives
  // "bin/y" and passes; "../../y" gives "../y" and is refused.
  const auto resolved = (entry.parent_path() / target).lexically_normal();
  return is_inner_path(resolved) && *resolved.begin() != "..";
}

std::string archive_text(archive* handle, std::string_view what) {
  const char* text = archive_error_string(handle);
  return "the update package could not be unpacked: " + std::string(what) +
         (text != nullptr ? std::string(": ") + text : std::string());
}

Result<void> copy_entry_data(archive* reader, archive* writer) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    // The block belongs to the reader and is good until its next call. Any status but OK or EOF
    // ends the copy, so warnings count as failures too.
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF)
      return {};
    if (status != ARCHIVE_OK)
      return std::unexpected(archive_text(reader, "reading"));
    // The offset is passed on because a sparse file's blocks need not follow each other without
    // gaps.
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
      return std::unexpected(archive_text(writer, "writing"));
  }
}

Result<void> unpack_entry(archive* reader, archive* writer, archive_entry* entry,
                          const fs::path& folder) {
  const char* raw_name = archive_entry_pathname(entry);
  const fs::path name = fs::path(raw_name != nullptr ? raw_name : "").lexically_normal();
  // The package's entry for its own top folder; make_incoming_folder has already created that.
  if (name == "." || name == "./")
    return {};
  if (!is_inner_path(name))
    return std::unexpected("the update package holds a path outside its folder: " +
                           std::string(raw_name != nullptr ? raw_name : ""));
  const auto type = archive_entry_filetype(entry);
  // Hard links are tested separately because they name another entry as their source, which the
  // symbolic link check below would not look at.
  if (archive_entry_hardlink(entry) != nullptr ||
      (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
    return std::unexpected(
        "the update package holds an entry that is not a file, folder or "
        "link: " +
        name.string());
  if (type == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    if (target == nullptr || !is_inner_link(name, target))
      return std::unexpected("the update package holds a link out of its folder: " + name.string());
  }
  // Turns the inner name into the full place on disk, so it must come after the checks, which work
  // on relative names.
  archive_entry_set_pathname(entry, (folder / name).c_str());
  if (archive_write_header(writer, entry) != ARCHIVE_OK)
    return std::unexpected(archive_text(writer, name.string()));
  if (type == AE_IFREG && archive_entry_size(entry) > 0)
    if (auto copied = copy_entry_data(reader, writer); !copied)
      return copied;
  if (archive_write_finish_entry(writer) != ARCHIVE_OK)
    return std::unexpected(archive_text(writer, name.string()));
  return {};
}

Result<void> unpack(const fs::path& package, const fs::path& folder) {
  ReadArchive reader(archive_read_new());
  WriteArchive writer(archive_write_disk_new());
  if (!reader || !writer)
    return std::unexpected(std::string("the update package could not be unpacked: out of memory"));
  // Only tar is enabled, with gzip as the one compression; a package of another kind ends in an
  // error below.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // Owners and special permission bits are not taken from the package; no entry may be
  // written through a link.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(reader.get(), package.c_str(), 1 << 16) != ARCHIVE_OK)
    return std::unexpected(archive_text(reader.get(), "opening"));
  archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF)
      break;
    if (status != ARCHIVE_OK)
      return std::unexpected(archive_text(reader.get(), "reading"));
    if (auto written = unpack_entry(reader.get(), writer.get(), entry, folder); !written)
      return written;
  }
  // libarchive puts off some work on folders, such as their times, until the close, so an error
  // can still turn up here.
  if (archive_write_close(writer.get()) != ARCHIVE_OK)
    return std::unexpected(archive_text(writer.get(), "finishing"));
  return {};
}

Result<void> check_application_folder(const fs::path& folder) {
  const auto program = folder / kProgram;
  std::error_code error;
  // symlink_status does not follow links, so the program has to be a real file in the package and
  // not a link to one.
  if (!fs::is_regular_file(fs::symlink_status(program, error)) ||
      ::access(program.c_str(), X_OK) != 0)
    return std::unexpected(std::string("the update package holds no program (bin/scrivan)"));
  return {};
}

// Everything unpacked reaches the disk before the switch, so a power cut cannot leave a
// current version with missing contents.
Result<void> sync_folder(const fs::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // syncfs writes out the whole file system holding the folder, contents of files included; fsync
  // adds the folder itself. The tests stop at the first failure, so errno tells of that one.
  if (fd.get() < 0 || ::syncfs(fd.get()) != 0 || ::fsync(fd.get()) != 0)
    return std::unexpected("cannot write the update to disk: " + system_text(errno));
  return {};
}

Result<fs::path> make_incoming_folder(const InstallLayout& layout) {
  // Made inside the versions folder, so the later rename stays on one file system and takes a
  // single step. mkdtemp writes the chosen letters over the X's in place.
  std::string pattern =
      (layout.versions_folder / (std::string(kIncomingPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return std::unexpected("cannot install the update into " + layout.versions_folder.string() +
                           ": " + system_text(errno));
  std::error_code error;
  // mkdtemp gives access to the owner alone; other users must be able to read and enter the folder
  // to start the program.
  fs::permissions(pattern,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  error);
  return fs::path(pattern);
}

fs::path free_version_name(const InstallLayout& layout, const config::SemanticVersion& version) {
  const auto base = config::format_semantic_version(version);
  std::error_code error;
  fs::path name = base;
  // Takes the first free name: with "1.4.0" and "1.4.0_2" present it gives "1.4.0_3".
  // symlink_status makes a dangling link count as taken too.
  for (int suffix = 2; fs::exists(fs::symlink_status(layout.versions_folder / name, error));
       ++suffix)
    name = base + "_" + std::to_string(suffix);
  return name;
}

// symlink() cannot replace an existing link, so a new one is made under a temporary name and
// renamed over "current". Anyone opening "current" finds the old version or the new one, never a
// gap. The target is the bare folder name, relative to the versions folder.
Result<void> switch_current(const InstallLayout& layout, const fs::path& version_name) {
  const auto link =
      layout.versions_folder / (std::string(kLinkPrefix) + std::to_string(::getpid()));
  std::error_code error;
  // A link left by an earlier process with the same number would make symlink() fail.
  fs::remove(link, error);
  if (::symlink(version_name.c_str(), link.c_str()) != 0)
    return std::unexpected("cannot switch to the update: " + system_text(errno));
  if (::rename(link.c_str(), (layout.versions_folder / kCurrentLink).c_str()) != 0) {
    // Saved because the removal below may change errno.
    const int rename_error = errno;
    fs::remove(link, error);
    return std::unexpected("cannot switch to the update: " + system_text(rename_error));
  }
  // The switch is made and visible; a failure to flush the folder cannot undo it.
  [[maybe_unused]] auto synced = sync_folder(layout.versions_folder);
  return {};
}

}  // namespace

Result<fs::path> running_program() {
  std::error_code error;
  // The kernel's link gives the program's real path, inside its version folder, even when it was
  // started through "current".
  auto program = fs::read_symlink("/proc/self/exe", error);
  if (error)
    return std::unexpected("could not locate the program: " + error.message());
  return program;
}

Result<InstallLayout> find_install_layout(const fs::path& program) {
  const auto bin = program.parent_path();
  // For "/apps/1.4.0/bin/scrivan" the versions folder is "/apps" and the running folder
  // "/apps/1.4.0".
  InstallLayout layout{bin.parent_path().parent_path(), bin.parent_path()};
  std::error_code error;
  if (program.filename() != "scrivan" || bin.filename() != "bin" ||
      !fs::is_symlink(layout.versions_folder / kCurrentLink, error))
    return std::unexpected("this copy of Scrivan cannot update itself: " + program.string() +
                           " was not installed in a versions folder with a current link");
  return layout;
}

// Answers an empty path when the link cannot be read. A relative target, as switch_current writes
// it, is completed with the versions folder.
fs::path current_folder(const InstallLayout& layout) {
  std::error_code error;
  const auto target = fs::read_symlink(layout.versions_folder / kCurrentLink, error);
  if (error)
    return {};
  return target.is_absolute() ? target : layout.versions_folder / target;
}

Result<fs::path> install_package(const InstallLayout& layout, const fs::path& package,
                                 const config::SemanticVersion& version) {
  if (auto writable = check_writable(layout); !writable)
    return std::unexpected(writable.error());
  // Clears leftovers before unpacking, which also frees their space; there is no new folder to
  // spare yet.
  remove_stale_entries(layout, {});
  auto incoming = make_incoming_folder(layout);
  if (!incoming)
    return std::unexpected(incoming.error());
  std::error_code error;
  // Serves the steps up to the rename, while the files still have their hidden name. After it that
  // path is gone, so a failed switch removes the version folder instead.
  auto fail = [&](std::string text) -> Result<fs::path> {
    fs::remove_all(*incoming, error);
    return std::unexpected(std::move(text));
  };
  if (auto unpacked = unpack(package, *incoming); !unpacked)
    return fail(unpacked.error());
  if (auto checked = check_application_folder(*incoming); !checked)
    return fail(checked.error());
  // Has to come before the rename and the switch, or the link could reach the disk ahead of the
  // files it leads to.
  if (auto synced = sync_folder(*incoming); !synced)
    return fail(synced.error());
  const auto name = free_version_name(layout, version);
  const auto folder = layout.versions_folder / name;
  if (::rename(incoming->c_str(), folder.c_str()) != 0)
    return fail("cannot install the update into " + folder.string() + ": " + system_text(errno));
  if (auto switched = switch_current(layout, name); !switched) {
    fs::remove_all(folder, error);
    return std::unexpected(switched.error());
  }
  // The former version goes now unless it is the one running: updating from a running 1.4.0 to
  // 1.5.0 keeps 1.4.0 until an install made from a later version.
  remove_stale_entries(layout, folder);
  return folder;
}

}  // namespace scrivan::framework::detail
