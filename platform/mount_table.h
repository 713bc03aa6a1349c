// The mount table (/proc/self/mounts), and which mounts play the part of a
// Windows machine's fixed drives: local block-device file systems on
// non-removable devices (not loop devices, RAM disks, optical media or
// network file systems). Read afresh on every call; thread-safe.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct MountEntry {
  std::string device;       // the mounted source ("/dev/sda1", "tmpfs")
  std::string mount_point;  // octal escapes of the table decoded, no trailing "/"
  std::string fs_type;
};

std::vector<MountEntry> ReadMountTable();

// Parses the text of a mounts file.
std::vector<MountEntry> ParseMountTable(const std::string& text);

// True when the mount is a fixed drive.
bool IsFixedMount(const MountEntry& entry);

// Mount points of the fixed drives with a trailing "/", in table order,
// without repeats; {"/"} when the table names none (a container whose root is
// an overlay, for example).
std::vector<std::string> FixedDriveRoots();

}  // namespace platform
