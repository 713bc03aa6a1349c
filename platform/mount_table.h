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

// True when the mount is a network file system: nfs, cifs/smb, sshfs and the
// other network file systems, FUSE ones included.
bool IsNetworkMount(const MountEntry& entry);

// The server a network mount's source names: "host" of "host:/export"
// (nfs, glusterfs, ceph's first monitor), of "//host/share" (cifs, smb) and
// of "user@host:/path" (sshfs); IPv6 brackets are kept ("[::1]"). Empty when
// the source names none.
std::string NetworkServer(const MountEntry& entry);

// Mount points of the fixed drives with a trailing "/", in table order,
// without repeats; {"/"} when the table names none (a container whose root is
// an overlay, for example).
std::vector<std::string> FixedDriveRoots();

}  // namespace platform
