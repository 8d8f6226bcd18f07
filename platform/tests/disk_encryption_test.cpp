/*
 * Checks how the disk encryption code judges whether folders lie on encrypted devices, against a
 * throwaway directory tree instead of the real kernel files. Each decision test fills a
 * FixtureTree with devices, mostly writes a mount table, and passes the tree's paths to
 * folders_on_encrypted_devices. A mount line leads by device number to a device folder, and from
 * there by slave names down to the lowest devices. Answers are true, false or nothing for unknown.
 * The last test feeds text straight to parse_mountinfo and needs no tree.
 */
#include "platform/disk_encryption.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace scrivan::platform {
namespace {

namespace fs = std::filesystem;

// A private copy of the kernel's views, built per test.
class FixtureTree {
 public:
  FixtureTree() {
    // The process id keeps test processes running side by side apart, and the counter keeps trees
    // within one process apart.
    root_ = fs::temp_directory_path() /
            ("disk-encryption-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    // A tree left behind by an earlier process with the same id would make the symlink calls below
    // fail, because their names would already exist.
    fs::remove_all(root_);
    fs::create_directories(sources().sys_dev_block);
    fs::create_directories(sources().sys_class_block);
    fs::create_directories(sources().dev);
  }
  ~FixtureTree() { fs::remove_all(root_); }
  // A copy would share root_, and the first destructor to run would delete the tree under the
  // other object.
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  BlockDeviceSources sources() const {
    // Only the three directories are created by the constructor; the mountinfo file does not exist
    // until mount_table writes it.
    return {root_ / "proc/self/mountinfo", root_ / "sys/dev/block", root_ / "sys/class/block",
            root_ / "dev"};
  }
  void write(const fs::path& file, const std::string& text) const {
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the tested code opens it.
    std::ofstream(file) << text;
  }
  void mount_table(const std::string& text) const { write(sources().mountinfo, text); }
  // A device with its number; a dm uuid when given; slaves by name.
  void device(const std::string& name, const std::string& number, const std::string& dm_uuid = {},
              const std::vector<std::string>& slaves = {}) const {
    const auto folder = sources().sys_class_block / name;
    fs::create_directories(folder);
    // Without a uuid there is no dm folder at all, which is how a partition or a RAID differs here
    // from a device mapper device.
    if (!dm_uuid.empty())
      write(folder / "dm/uuid", dm_uuid + "\n");
    if (!slaves.empty())
      fs::create_directories(folder / "slaves");
    // A slave entry is an empty directory, so its uuid and its own slaves can be found only
    // through the folder of the same name in sys_class_block.
    for (const auto& slave : slaves)
      fs::create_directories(folder / "slaves" / slave);
    // Leads from a number in the mount table to the device's folder, for example from 254:1 to
    // vda1. A number can be used once per tree, since creating an existing link throws.
    fs::create_directory_symlink(folder, sources().sys_dev_block / number);
  }
  void dev_link(const std::string& name, const std::string& target) const {
    fs::create_directories((sources().dev / name).parent_path());
    // The target exists as an empty file, so the link can be resolved: mapper/luks-root ends at
    // dm-0, whose file name is also its device folder's name.
    write(sources().dev / target, "");
    fs::create_symlink(sources().dev / target, sources().dev / name);
  }

 private:
  static inline int counter_ = 0;
  fs::path root_;
};

// For 254:1, /home, ext4 and /dev/vda1 this gives "30 1 254:1 / /home rw,relatime shared:1 - ext4
// /dev/vda1 rw". Mount id and parent id are the same in every such line, so only the line order
// tells two mounts on one point apart.
std::string mount_line(const std::string& number, const std::string& point, const std::string& type,
                       const std::string& source) {
  return "30 1 " + number + " / " + point + " rw,relatime shared:1 - " + type + " " + source +
         " rw\n";
}

struct DecisionCase {
  const char* name;
  std::string table;
  std::vector<fs::path> folders;
  // True when all the folders are on encrypted devices, false as soon as one is known to be on a
  // plain device, and nothing when neither can be shown.
  std::optional<bool> expected;
};

// Devices shared by every case: a plain disk partition, a LUKS mapping on another, LVM on
// LUKS, LVM on a plain partition, and a RAID of one encrypted and one plain member.
void add_devices(const FixtureTree& tree) {
  tree.device("vda1", "254:1");
  tree.device("vda2", "254:2");
  // The CRYPT-LUKS2 uuid marks this layer as encrypted, so the plain vda2 below it does not count
  // against it. Through dm-1 the chain is 253:1, dm-1, dm-0 and the expected answer is true.
  tree.device("dm-0", "253:0", "CRYPT-LUKS2-0123abcd-luks-root", {"vda2"});
  tree.device("dm-1", "253:1", "LVM-abcdef", {"dm-0"});
  tree.device("dm-2", "253:2", "LVM-fedcba", {"vda1"});
  // One branch ends at the encrypted dm-0, the other at plain vda1; data on the array reaches
  // both, so false is expected.
  tree.device("md0", "9:0", "", {"dm-0", "vda1"});
  tree.dev_link("mapper/luks-root", "dm-0");
}

class EncryptionDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(EncryptionDecision, FollowsTheDeviceChainUnderEachFolder) {
  FixtureTree tree;
  add_devices(tree);
  tree.mount_table(GetParam().table);
  EXPECT_EQ(folders_on_encrypted_devices(GetParam().folders, tree.sources()), GetParam().expected);
}

// A mount that does not cover "/". It must be passed over when a root line follows, and alone it
// leaves the root folder without a mount.
const std::string proc_line = "22 28 0:21 / /proc rw,relatime - proc proc rw\n";

// Some cases depend on small differences. "/homestead" shares letters with "/home/user" but is not
// its parent, so the encrypted root decides. Number 0:35 has no device folder, so the source path
// must lead to dm-0. An unknown root with a plain home gives false, because one plain folder
// settles the answer. The escape \040 is octal for a space; left undecoded, the folder would fall
// to the encrypted root and give true.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptionDecision,
    ::testing::Values(
        DecisionCase{
            "RootOnLuks", proc_line + mount_line("253:0", "/", "ext4", "/dev/dm-0"), {"/"}, true},
        DecisionCase{
            "RootOnPlainPartition", mount_line("254:1", "/", "ext4", "/dev/vda1"), {"/"}, false},
        DecisionCase{
            "LvmOnLuks", mount_line("253:1", "/", "ext4", "/dev/mapper/vg-root"), {"/"}, true},
        DecisionCase{"LvmOnPlainPartition",
                     mount_line("253:2", "/", "ext4", "/dev/mapper/vg-x"),
                     {"/"},
                     false},
        DecisionCase{
            "RaidWithOnePlainMember", mount_line("9:0", "/", "ext4", "/dev/md0"), {"/"}, false},
        DecisionCase{"HomeOnPlainPartitionBesideEncryptedRoot",
                     mount_line("253:0", "/", "ext4", "/dev/dm-0") +
                         mount_line("254:1", "/home", "ext4", "/dev/vda1"),
                     {"/", "/home/user"},
                     false},
        DecisionCase{"HomeBelowEncryptedRoot",
                     mount_line("253:0", "/", "ext4", "/dev/dm-0") +
                         mount_line("254:1", "/homestead", "ext4", "/dev/vda1"),
                     {"/", "/home/user"},
                     true},
        DecisionCase{"LaterMountHidesEarlier",
                     mount_line("254:1", "/", "ext4", "/dev/vda1") +
                         mount_line("253:0", "/", "ext4", "/dev/dm-0"),
                     {"/"},
                     true},
        DecisionCase{"DeviceNumberOfItsOwnFoundBySource",
                     mount_line("0:35", "/", "btrfs", "/dev/mapper/luks-root"),
                     {"/"},
                     true},
        DecisionCase{"OverlayRootIsUnknown",
                     mount_line("0:40", "/", "overlay", "overlay"),
                     {"/"},
                     std::nullopt},
        DecisionCase{"UnknownRootButPlainHome",
                     mount_line("0:40", "/", "overlay", "overlay") +
                         mount_line("254:1", "/home", "ext4", "/dev/vda1"),
                     {"/", "/home/user"},
                     false},
        DecisionCase{"MissingDeviceIsUnknown",
                     mount_line("8:5", "/", "ext4", "/dev/sda5"),
                     {"/"},
                     std::nullopt},
        DecisionCase{"NoMountForTheFolder", proc_line, {"/"}, std::nullopt},
        DecisionCase{"EscapedMountPoint",
                     mount_line("253:0", "/", "ext4", "/dev/dm-0") +
                         mount_line("254:1", "/media/my\\040disk", "ext4", "/dev/vda1"),
                     {"/media/my disk/x"},
                     false}),
    [](const ::testing::TestParamInfo<DecisionCase>& case_info) {
      // GoogleTest accepts only letters, digits and underscores here, and the names must differ
      // from each other.
      return std::string(case_info.param.name);
    });

TEST(EncryptionDecision, UnreadableMountTableIsUnknown) {
  FixtureTree tree;
  add_devices(tree);
  // No mount_table call came before, so the file is absent, and a failed read must not be answered
  // as false.
  EXPECT_EQ(folders_on_encrypted_devices({"/"}, tree.sources()), std::nullopt);
}

TEST(EncryptionDecision, ACycleOfSlavesIsUnknown) {
  FixtureTree tree;
  // dm-5 leads to dm-6 and back, with no encrypted layer and no lowest device. The walk has to end
  // by itself and report unknown.
  tree.device("dm-5", "253:5", "LVM-a", {"dm-6"});
  tree.device("dm-6", "253:6", "LVM-b", {"dm-5"});
  tree.mount_table(mount_line("253:5", "/", "ext4", "/dev/dm-5"));
  EXPECT_EQ(folders_on_encrypted_devices({"/"}, tree.sources()), std::nullopt);
}

TEST(MountTable, ReadsNumberMountPointAndSourceAfterOptionalFields) {
  // The first line has two optional fields before the lone dash and the last has none, so type and
  // source must be counted from the dash. The malformed line is dropped without losing the one
  // after it.
  const auto mounts = parse_mountinfo(
      "36 35 98:0 /mnt1 /mnt/a\\134b rw,noatime master:1 shared:7 - ext3 /dev/root rw\n"
      "broken line\n"
      "37 35 8:1 / /boot rw - vfat /dev/sda1 rw\n");
  // Stops the test here on a wrong size, since the lines below index both entries.
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].device_number, "98:0");
  // The escape \134 is octal for a backslash.
  EXPECT_EQ(mounts[0].mount_point, fs::path("/mnt/a\\b"));
  EXPECT_EQ(mounts[0].source, "/dev/root");
  EXPECT_EQ(mounts[1].device_number, "8:1");
  EXPECT_EQ(mounts[1].mount_point, fs::path("/boot"));
}

}  // namespace
}  // namespace scrivan::platform
