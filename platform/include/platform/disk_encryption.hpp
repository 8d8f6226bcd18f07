// Whether the machine's disks are encrypted: here, whether the file systems that hold the root
// folder and the home folder sit on dm-crypt (LUKS) mappings, read from the kernel's mount table
// and block-device tree. Nothing is run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivan::platform {

// Where the kernel's views are read; tests point these into a fixture tree.
struct BlockDeviceSources {
  std::filesystem::path mountinfo = "/proc/self/mountinfo";
  std::filesystem::path sys_dev_block = "/sys/dev/block";      // "<major>:<minor>" entries
  std::filesystem::path sys_class_block = "/sys/class/block";  // entries by device name
  std::filesystem::path dev = "/dev";                          // what mount sources name
};

// One line of the mount table, with the octal escapes of its texts undone.
struct MountEntry {
  std::string device_number;  // "<major>:<minor>"
  std::filesystem::path mount_point;
  std::string source;
};

std::vector<MountEntry> parse_mountinfo(std::string_view text);

// True when every folder's file system sits on dm-crypt, false when one sits on a device that
// does not, nothing when that cannot be told (a virtual file system, an unreadable tree).
std::optional<bool> folders_on_encrypted_devices(const std::vector<std::filesystem::path>& folders,
                                                 const BlockDeviceSources& sources);

// The root folder and, when HOME names an absolute folder, the home folder, on this machine.
std::optional<bool> full_disk_encryption_enabled();

}  // namespace scrivan::platform
