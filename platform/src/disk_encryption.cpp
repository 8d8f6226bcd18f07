#include "platform/disk_encryption.hpp"

#include <cstdlib>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/files.hpp"

namespace scrivan::platform {
namespace {

// Stacked mappings are a few levels deep; a longer chain means a tree we do not understand.
constexpr int deepest_stack = 16;

bool is_octal(char c) {
  return c >= '0' && c <= '7';
}

// The kernel writes space, tab, newline and backslash in mount texts as \ooo.
std::string unescaped(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && is_octal(text[i + 1]) && is_octal(text[i + 2]) &&
        is_octal(text[i + 3])) {
      plain += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                 (text[i + 3] - '0'));
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> fields;
  for (std::string field; stream >> field;)
    fields.push_back(field);
  return fields;
}

// Whether `folder` lies at or below `mount_point`, component by component.
bool lies_under(const std::filesystem::path& folder, const std::filesystem::path& mount_point) {
  auto at = folder.begin();
  for (const auto& part : mount_point) {
    if (part.empty())
      continue;  // a trailing separator
    if (at == folder.end() || *at != part)
      return false;
    ++at;
  }
  return true;
}

std::size_t depth_of(const std::filesystem::path& path) {
  return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

// The entry that holds the folder: the deepest mount point above it, the later of equals
// (a later mount hides an earlier one at the same place).
const MountEntry* mount_holding(const std::vector<MountEntry>& mounts,
                                const std::filesystem::path& folder) {
  const MountEntry* holder = nullptr;
  for (const auto& mount : mounts) {
    if (lies_under(folder, mount.mount_point) &&
        (holder == nullptr || depth_of(mount.mount_point) >= depth_of(holder->mount_point)))
      holder = &mount;
  }
  return holder;
}

// The device's folder in the block-device tree: by number, or else by the node the source
// names (file systems such as btrfs report a device number of their own).
std::optional<std::filesystem::path> device_folder(const MountEntry& mount,
                                                   const BlockDeviceSources& sources) {
  std::error_code error;
  const auto by_number = sources.sys_dev_block / mount.device_number;
  if (std::filesystem::is_directory(by_number, error))
    return by_number;
  constexpr std::string_view dev_prefix = "/dev/";
  if (!mount.source.starts_with(dev_prefix))
    return std::nullopt;
  const auto node = std::filesystem::canonical(
      sources.dev / std::string_view(mount.source).substr(dev_prefix.size()), error);
  if (error)
    return std::nullopt;
  const auto by_name = sources.sys_class_block / node.filename();
  if (!std::filesystem::is_directory(by_name, error))
    return std::nullopt;
  return by_name;
}

std::optional<std::vector<std::string>> slave_names(const std::filesystem::path& device) {
  std::error_code error;
  const auto slaves = device / "slaves";
  if (!std::filesystem::exists(slaves, error))
    return std::vector<std::string>{};  // partitions have no such folder
  std::vector<std::string> names;
  // Stepped with an error code: a failing step must not throw.
  std::filesystem::directory_iterator entries(slaves, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error))
    names.push_back(entries->path().filename().string());
  if (error)
    return std::nullopt;
  return names;
}

// A dm-crypt mapping, or a device built only from such mappings (LVM or RAID on LUKS).
std::optional<bool> device_encrypted(const std::filesystem::path& device,
                                     const BlockDeviceSources& sources, int depth) {
  if (depth > deepest_stack)
    return std::nullopt;
  if (const auto uuid = read_whole_file(device / "dm" / "uuid");
      uuid && uuid->starts_with("CRYPT-"))
    return true;
  const auto slaves = slave_names(device);
  if (!slaves)
    return std::nullopt;
  if (slaves->empty())
    return false;
  std::optional<bool> all = true;
  for (const auto& name : *slaves) {
    const auto below = device_encrypted(sources.sys_class_block / name, sources, depth + 1);
    if (below == false)
      return false;
    if (!below)
      all = std::nullopt;
  }
  return all;
}

std::optional<bool> folder_encrypted(const std::vector<MountEntry>& mounts,
                                     const std::filesystem::path& folder,
                                     const BlockDeviceSources& sources) {
  const auto* mount = mount_holding(mounts, folder);
  if (mount == nullptr)
    return std::nullopt;
  const auto device = device_folder(*mount, sources);
  if (!device)
    return std::nullopt;
  return device_encrypted(*device, sources, 0);
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source
    const auto fields = fields_of(line);
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
      ++separator;
    if (fields.size() < 6 || separator + 2 >= fields.size())
      continue;
    mounts.push_back({fields[2], unescaped(fields[4]), unescaped(fields[separator + 2])});
  }
  return mounts;
}

std::optional<bool> folders_on_encrypted_devices(const std::vector<std::filesystem::path>& folders,
                                                 const BlockDeviceSources& sources) {
  const auto table = read_whole_file(sources.mountinfo);
  if (!table || folders.empty())
    return std::nullopt;
  const auto mounts = parse_mountinfo(*table);
  std::optional<bool> all = true;
  for (const auto& folder : folders) {
    const auto encrypted = folder_encrypted(mounts, folder, sources);
    if (encrypted == false)
      return false;
    if (!encrypted)
      all = std::nullopt;
  }
  return all;
}

std::optional<bool> full_disk_encryption_enabled() {
  std::vector<std::filesystem::path> folders{"/"};
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    // The mount table names real folders, so links on the way (/home -> /var/home) are resolved.
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(home, error);
    folders.push_back(error ? std::filesystem::path(home).lexically_normal() : resolved);
  }
  return folders_on_encrypted_devices(folders, BlockDeviceSources{});
}

}  // namespace scrivan::platform
