/*
 * Turns the text of the kernel's mount table into entries and sorts them into fixed drives and
 * network mounts. Reading and parsing are separate, so the parser also works on text from
 * elsewhere. The fixed-drive test goes from string checks on the entry to the file system: a
 * block-device check, then the removable flag in sysfs. The network test and the server name use
 * only the entry's strings. No state is kept between calls.
 */
#include "platform/mount_table.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace platform {

namespace {

// A space in a path stands in the table as \040, which gives 0*64 + 4*8 + 0 = 32. The first digit
// stops at 3 so that the value fits a byte (\377 is 255). Decoded output is not scanned again, and
// an incomplete escape is copied as it stands.
std::string DecodeOctal(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

// realpath allocates the result with malloc, hence free as the deleter. A path that cannot be
// resolved gives an empty string.
std::string RealPath(const std::string& p) {
  std::unique_ptr<char, decltype(&free)> r(realpath(p.c_str(), nullptr), &free);
  return r ? std::string(r.get()) : std::string();
}

// The device's "removable" flag from sysfs: the device's own entry or, for a
// partition, its disk's.
bool IsRemovableDevice(const std::string& device) {
  std::string dev = RealPath(device);
  if (dev.empty()) return false;
  std::string name = dev.substr(dev.rfind('/') + 1);
  std::string sys = RealPath("/sys/class/block/" + name);
  if (sys.empty()) return false;
  // A partition resolves to a directory inside its disk's, such as .../sda/sda1. With no flag
  // there, the second round reads the one in .../sda.
  for (int up = 0; up < 2 && !sys.empty(); ++up) {
    std::string flag = ReadSmallFile(sys + "/removable");
    if (!flag.empty()) return flag == "1";
    sys = sys.substr(0, sys.rfind('/'));
  }
  return false;
}

}  // namespace

std::vector<MountEntry> ParseMountTable(const std::string& text) {
  std::vector<MountEntry> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    MountEntry e;
    // Fields are split before decoding, so an escaped space cannot break a path in two. Lines with
    // fewer than three fields are skipped.
    if (!(fields >> e.device >> e.mount_point >> e.fs_type)) continue;
    e.device = DecodeOctal(e.device);
    e.mount_point = DecodeOctal(e.mount_point);
    while (e.mount_point.size() > 1 && e.mount_point.back() == '/') e.mount_point.pop_back();
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<MountEntry> ReadMountTable() {
  std::ifstream in("/proc/self/mounts");
  std::ostringstream buf;
  buf << in.rdbuf();
  return ParseMountTable(buf.str());
}

bool IsFixedMount(const MountEntry& e) {
  static const char* const kNotFixedTypes[] = {
      "nfs",        "nfs4",  "cifs",  "smb3",      "smbfs",   "sshfs",
      "fuse.sshfs", "9p",    "ceph",  "glusterfs", "iso9660", "udf",
      "squashfs",   "tmpfs", "ramfs", "devtmpfs",  "overlay", "autofs"};
  for (const char* t : kNotFixedTypes)
    if (e.fs_type == t) return false;
  // The prefix also covers fuseblk, so block devices mounted through FUSE do not count as fixed.
  if (e.fs_type.rfind("fuse", 0) == 0) return false;
  if (e.device.rfind("/dev/", 0) != 0) return false;
  static const char* const kNotFixedDevices[] = {"/dev/loop", "/dev/ram", "/dev/zram",
                                                 "/dev/sr",   "/dev/fd",  "/dev/nbd"};
  for (const char* d : kNotFixedDevices)
    if (e.device.rfind(d, 0) == 0) return false;
  // stat follows links, so a symbolic link to a block device passes; a missing node does not.
  struct stat st {};
  if (::stat(e.device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  return !IsRemovableDevice(e.device);
}

bool IsNetworkMount(const MountEntry& e) {
  static const char* const kNetworkTypes[] = {
      "nfs",         "nfs4",      "cifs",           "smb3",
      "smbfs",       "ncpfs",     "sshfs",          "fuse.sshfs",
      "9p",          "ceph",      "glusterfs",      "afs",
      "lustre",      "davfs",     "fuse.glusterfs", "fuse.davfs2",
      "fuse.rclone", "fuse.s3fs", "fuse.curlftpfs", "fuse.cephfs"};
  for (const char* t : kNetworkTypes)
    if (e.fs_type == t) return true;
  return false;
}

std::string NetworkServer(const MountEntry& e) {
  std::string source = e.device;
  if (source.rfind("//", 0) == 0) {
    const size_t end = source.find('/', 2);
    return source.substr(2, end == std::string::npos ? std::string::npos : end - 2);
  }
  const size_t at = source.find('@');
  // Only an "@" before the first colon ends a user name; a later one belongs to the path.
  if (at != std::string::npos && at < source.find(':')) source.erase(0, at + 1);
  // Handled before the colon search, because an IPv6 address contains colons itself:
  // "[::1]:/export" gives "[::1]".
  if (!source.empty() && source.front() == '[') {
    const size_t close = source.find(']');
    return close == std::string::npos ? std::string() : source.substr(0, close + 1);
  }
  const size_t colon = source.find(':');
  if (colon == std::string::npos || colon == 0) return std::string();
  std::string host = source.substr(0, colon);
  // ceph names its monitors separated by commas: the first stands for them.
  const size_t comma = host.find(',');
  if (comma != std::string::npos) host.resize(comma);
  return host;
}

std::vector<std::string> FixedDriveRoots() {
  std::vector<std::string> out;
  for (const MountEntry& e : ReadMountTable()) {
    if (!IsFixedMount(e)) continue;
    std::string root = e.mount_point;
    if (root.empty() || root.back() != '/') root += '/';
    // A mount point can appear in the table more than once when mounts are stacked on it.
    if (std::find(out.begin(), out.end(), root) == out.end()) out.push_back(root);
  }
  if (out.empty()) out.push_back("/");
  return out;
}

}  // namespace platform
