/*
 * Checks how mount table text becomes entries and how an entry is then classed as fixed or
 * network. Parsing and classification are tested with literal data, so those results do not depend
 * on what is mounted. The list of fixed drive roots comes from the running machine, so only its
 * form is checked.
 */
#include "platform/mount_table.h"

#include <gtest/gtest.h>

namespace {

using platform::MountEntry;

TEST(MountTableTest, ParsesEntriesAndDecodesEscapes) {
  // Four lines give three entries, because the line without enough fields is skipped. \040 is
  // octal for 32, a space, and the slash at the end of the mount point is dropped.
  auto entries = platform::ParseMountTable(
      "proc /proc proc rw 0 0\n"
      "/dev/sda2 /media/My\\040Disk/ ext4 rw 0 0\n"
      "broken-line\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].device, "proc");
  EXPECT_EQ(entries[0].mount_point, "/proc");
  EXPECT_EQ(entries[1].device, "/dev/sda2");
  EXPECT_EQ(entries[1].mount_point, "/media/My Disk");
  EXPECT_EQ(entries[1].fs_type, "ext4");
  EXPECT_EQ(entries[2].fs_type, "nfs4");
}

TEST(MountTableTest, NetworkPseudoLoopAndOpticalMountsAreNotFixed) {
  // Loop devices are refused whatever their file system. The last row has an ordinary one, so it
  // is the absent device that rules it out.
  const MountEntry cases[] = {
      {"proc", "/proc", "proc"},
      {"tmpfs", "/run", "tmpfs"},
      {"server:/export", "/mnt/nfs", "nfs4"},
      {"//server/share", "/mnt/smb", "cifs"},
      {"u@host:/", "/mnt/ssh", "fuse.sshfs"},
      {"/dev/loop3", "/snap/core/1", "squashfs"},
      {"/dev/loop0", "/mnt/img", "ext4"},
      {"/dev/sr0", "/media/cd", "iso9660"},
      {"/dev/does-not-exist", "/mnt/x", "ext4"},
  };
  for (const MountEntry& e : cases) EXPECT_FALSE(platform::IsFixedMount(e)) << e.mount_point;
}

TEST(MountTableTest, FixedDriveRootsEndInSlashAndAreNeverEmpty) {
  auto roots = platform::FixedDriveRoots();
  ASSERT_FALSE(roots.empty());
  for (const std::string& r : roots) {
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.front(), '/');
    EXPECT_EQ(r.back(), '/');
  }
}

}  // namespace

namespace {

TEST(MountTableTest, NetworkMountsAndTheirServers) {
  struct Case {
    MountEntry entry;
    bool network;
    const char* server;
  };
  // The server is the part before the path, without a user name. Brackets around an IPv6 host
  // stay, and a list of monitors gives its first.
  const Case cases[] = {
      {{"fileserver:/export/home", "/mnt/nfs", "nfs4"}, true, "fileserver"},
      {{"10.0.0.5:/srv", "/mnt/nfs3", "nfs"}, true, "10.0.0.5"},
      {{"[fd00::5]:/srv", "/mnt/nfs6", "nfs4"}, true, "[fd00::5]"},
      {{"//nas/docs", "/mnt/docs", "cifs"}, true, "nas"},
      {{"//nas", "/mnt/nas", "smb3"}, true, "nas"},
      {{"anna@host.lan:/home/anna", "/mnt/ssh", "fuse.sshfs"}, true, "host.lan"},
      {{"mon1,mon2:/", "/mnt/ceph", "ceph"}, true, "mon1"},
      {{"/dev/sda1", "/", "ext4"}, false, ""},
      {{"tmpfs", "/run", "tmpfs"}, false, ""},
      {{"portal", "/run/user/1000/doc", "fuse.portal"}, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::IsNetworkMount(c.entry), c.network) << c.entry.device;
    if (c.network) {
      EXPECT_EQ(platform::NetworkServer(c.entry), c.server) << c.entry.device;
    }
  }
  // A network type whose device has no colon yields an empty server name.
  EXPECT_EQ(platform::NetworkServer({"nocolon", "/mnt/x", "nfs"}), "");
}

}  // namespace
