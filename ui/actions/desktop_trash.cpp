/*
 * Moves one file, link or folder to a Trash by rename alone, so the Trash must lie on the same
 * file system as the source. MoveToDesktopTrash trims the path, takes the device of the parent
 * folder and lets ChooseTrash find or make a matching Trash there. It then claims a name by
 * creating the info file and renames the source last. When a step fails, the source stays where it
 * was and Why gets the reason. No state is kept between calls.
 */
#include "ui/actions/desktop_trash.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "platform/program_dir.h"

namespace {

std::string ParentOf(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : Path.substr(0, slash);
}

// Reads errno as it stands, so call it before any clean-up that may change errno.
std::string Errno(const std::string& What) {
  return What + ": " + std::strerror(errno);
}

// Folder (mode 0700) that is ours and real when it exists or was made.
bool OwnFolder(const std::string& Path) {
  // EEXIST proves nothing about what exists there. The lstat below decides, and it refuses a
  // symbolic link, a plain file or another user's folder.
  if (mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return lstat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

bool TrashFolders(const std::string& Trash) {
  return OwnFolder(Trash) && OwnFolder(Trash + "/files") && OwnFolder(Trash + "/info");
}

// The topmost folder above Dir on the file system Device: its mount point.
std::string TopDirOf(std::string Dir, dev_t Device) {
  while (Dir != "/") {
    const std::string parent = ParentOf(Dir);
    struct stat st {};
    // With a file system mounted at /mnt/usb, "/mnt/usb/a/b" climbs to "/mnt/usb" and stops,
    // because "/mnt" is on another device. A parent that cannot be read ends the climb too.
    if (stat(parent.c_str(), &st) != 0 || st.st_dev != Device) break;
    Dir = parent;
  }
  return Dir;
}

std::string DeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool WriteAll(int Fd, const std::string& Text) {
  size_t done = 0;
  while (done < Text.size()) {
    const ssize_t n = write(Fd, Text.data() + done, Text.size() - done);
    // write may take only part of the text or be interrupted by a signal, so the loop goes on from
    // done. A result of 0 counts as failure, or the loop might never end.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The Trash for a file on Device below Dir, and the Path value its info
// file records; false when the file system has no Trash we may use.
bool ChooseTrash(const std::string& Path, const std::string& Dir, dev_t Device, std::string& Trash,
                 std::string& Recorded, std::string& Why) {
  const std::string data_home = platform::XdgFolder("XDG_DATA_HOME", "/.local/share");
  const std::string home_trash = data_home + "/Trash";
  struct stat st {};
  // The folders are made before the devices are compared, since stat needs an existing folder. A
  // file on another device can thus still cause the home Trash to be made.
  if (platform::MakeFolders(data_home, 0700) && TrashFolders(home_trash) &&
      stat(home_trash.c_str(), &st) == 0 && st.st_dev == Device) {
    Trash = home_trash;
    Recorded = Path;
    return true;
  }
  const std::string top = TopDirOf(Dir, Device);
  const std::string uid = std::to_string(geteuid());
  // The root becomes an empty prefix so that the cut below drops just one slash: "/a/b" under "/"
  // and "/mnt/usb/a/b" under "/mnt/usb" both give "a/b".
  const std::string prefix = top == "/" ? "" : top;
  Recorded = Path.substr(prefix.size() + 1);
  const std::string shared = prefix + "/.Trash";
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 &&
      TrashFolders(shared + "/" + uid)) {
    Trash = shared + "/" + uid;
    return true;
  }
  if (TrashFolders(prefix + "/.Trash-" + uid)) {
    Trash = prefix + "/.Trash-" + uid;
    return true;
  }
  Why = "no Trash on the file system of " + top;
  return false;
}

}  // namespace

std::string PercentEncodePath(std::string_view Path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Path.size());
  for (const char ch : Path) {
    // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15: 0xC3 becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string FileUrlOfPath(std::string_view Path) {
  return "file://" + PercentEncodePath(Path);
}

bool MoveToDesktopTrash(const std::string& Given, std::string& Why) {
  // With a trailing slash the name taken below would be empty, and lstat would follow a link
  // instead of seeing the link itself.
  std::string path = Given;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path.front() != '/' || path == "/") {
    Why = "not an absolute path of a file";
    return false;
  }
  const std::string dir = ParentOf(path);
  const std::string name = path.substr(path.find_last_of('/') + 1);
  struct stat st {};
  // The first call only proves that the entry exists, even as a dangling link. The second
  // overwrites st, so st_dev below is the parent folder's device.
  if (lstat(path.c_str(), &st) != 0 || stat(dir.c_str(), &st) != 0) {
    Why = Errno(path);
    return false;
  }
  std::string trash, recorded;
  if (!ChooseTrash(path, dir, st.st_dev, trash, recorded, Why)) return false;

  const std::string info_text = "[Trash Info]\nPath=" + PercentEncodePath(recorded) +
                                "\nDeletionDate=" + DeletionDate() + "\n";
  // The names tried for "a.txt" are "a.txt", "a.txt.2" and so on up to "a.txt.9999".
  for (int n = 1; n < 10000; ++n) {
    const std::string trashed = n == 1 ? name : name + "." + std::to_string(n);
    const std::string info = trash + "/info/" + trashed + ".trashinfo";
    const std::string target = trash + "/files/" + trashed;
    const int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      Why = Errno(info);
      return false;
    }
    struct stat taken {};
    // rename would silently replace a file of this name, so the target is looked up while the info
    // name is already held.
    if (lstat(target.c_str(), &taken) == 0) {
      // A file left in the Trash without its info file keeps its name.
      close(fd);
      unlink(info.c_str());
      continue;
    }
    const bool written = WriteAll(fd, info_text);
    // Closed on a line of its own so that it also happens after a failed write. Some write errors
    // are reported only by close.
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
      Why = Errno(info);
      unlink(info.c_str());
      return false;
    }
    if (rename(path.c_str(), target.c_str()) != 0) {
      Why = Errno(path);
      unlink(info.c_str());
      return false;
    }
    return true;
  }
  Why = "no free name in " + trash;
  return false;
}
