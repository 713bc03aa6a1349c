/*
 * Carries registered messages between the processes of one user over Unix stream sockets, one per
 * receiving process, in a common folder. BroadcastMessage turns a number back into its name, packs
 * one request and sends it to the other processes' sockets in turn. At the other end Serve accepts
 * the connection, and HandleConnection registers the name again, since numbers are local to a
 * process, runs the handler and replies. Both ends check the peer's user before they exchange a
 * byte. The name table is shared between threads under names_lock.
 */
#include "platform/window_messages.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/little_endian.h"
#include "platform/runtime_folder.h"

namespace platform {

namespace {

constexpr uint32_t kFirstMessage = 0xC000;
constexpr char kMagic[4] = {'D', 'S', 'W', 'M'};
// How long a receiver waits for the rest of a request it has accepted.
constexpr int kRequestTimeoutMs = 1000;
// Connections taken in one Serve, so that a flood cannot keep it from
// returning to the rest of the loop.
constexpr int kMaxPerServe = 64;

// Guards the map in Numbers(). It is not recursive, so nothing that registers or looks up a name
// may be called while it is held; handlers run after it is released.
std::mutex names_lock;
std::map<std::string, uint32_t, std::less<>>& Numbers() {
  static std::map<std::string, uint32_t, std::less<>> numbers;
  return numbers;
}

// Splits the milliseconds for timeval: 1500 gives 1 second and 500000 microseconds. A blocking
// call that runs out of time fails, and ReadAll or WriteAll then returns false.
void SetTimeouts(int fd, int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    // The socket may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a closed
    // peer into an error here instead of a SIGPIPE, which by default ends the process.
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool ReadAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool PeerIsOwnUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == geteuid();
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The >= keeps room for the terminating NUL left by the memset: with Linux's 108 bytes in
  // sun_path, the longest path is 107.
  if (path.size() >= sizeof addr.sun_path) {
    IpcLog("[Messages] socket path too long: " + path);
    return false;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

bool AllDigits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// Sends one request to one socket; true when a reply came.
bool SendTo(const std::string& path, const std::vector<uint8_t>& request) {
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  SetTimeouts(fd, kReplyTimeoutMs);
  bool replied = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Refused means the file is there but nobody listens, so it is removed and later broadcasts do
    // not meet it. Other failures leave it in place.
    if (errno == ECONNREFUSED) {
      IpcLog("[Messages] removed the stale socket " + path);
      unlink(path.c_str());
    }
  } else if (!PeerIsOwnUser(fd)) {
    IpcLog("[Messages] skipped " + path + ": another user listens on it");
  } else if (WriteAll(fd, request.data(), request.size())) {
    uint8_t reply[8];
    replied = ReadAll(fd, reply, sizeof reply);
    if (!replied) IpcLog("[Messages] no reply from " + path);
  }
  close(fd);
  return replied;
}

}  // namespace

uint32_t RegisterWindowMessage(std::string_view name) {
  if (name.empty() || name.size() > kMaxMessageNameLength) return 0;
  std::lock_guard<std::mutex> guard(names_lock);
  auto it = Numbers().find(name);
  if (it != Numbers().end()) return it->second;
  // Entries are not erased, so the map's size is the next free offset: the first name gets 0xC000,
  // the second 0xC001.
  const uint32_t number = kFirstMessage + static_cast<uint32_t>(Numbers().size());
  Numbers().emplace(std::string(name), number);
  return number;
}

std::string RegisteredMessageName(uint32_t message) {
  std::lock_guard<std::mutex> guard(names_lock);
  for (const auto& [name, number] : Numbers())
    if (number == message) return name;
  return "";
}

int BroadcastMessage(uint32_t message, int64_t wparam, int64_t lparam, BroadcastBurst* burst) {
  const std::string name = RegisteredMessageName(message);
  if (name.empty()) {
    IpcLog("[Messages] broadcast of an unregistered message " + std::to_string(message));
    return 0;
  }
  const std::string folder = MessageSocketFolder();
  if (folder.empty()) return 0;
  // For a name of 5 bytes the request has 29: the magic at 0, the length at 4, the name at 8,
  // wParam at 13 and lParam at 21.
  std::vector<uint8_t> request(4 + 4 + name.size() + 16);
  std::memcpy(request.data(), kMagic, 4);
  le::Put32(&request[4], static_cast<uint32_t>(name.size()));
  std::memcpy(&request[8], name.data(), name.size());
  le::Put64(&request[8 + name.size()], static_cast<uint64_t>(wparam));
  le::Put64(&request[16 + name.size()], static_cast<uint64_t>(lparam));

  // The paths are gathered and the folder closed first, because SendTo can wait for seconds and
  // can unlink entries. The folder string must end in "/", as names are appended directly. The own
  // socket is left out: a thread busy broadcasting cannot serve itself meanwhile.
  std::vector<std::string> targets;
  const std::string own = std::to_string(getpid());
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (AllDigits(e->d_name) && own != e->d_name) targets.push_back(folder + e->d_name);
    closedir(dir);
  }
  int replies = 0;
  for (const std::string& path : targets) {
    if (burst && burst->Skips(path)) continue;
    if (SendTo(path, request))
      ++replies;
    else if (burst)
      burst->Skip(path);
  }
  return replies;
}

std::unique_ptr<MessageReceiver> MessageReceiver::Open(Handler handler) {
  const std::string folder = MessageSocketFolder();
  if (folder.empty()) return nullptr;
  const std::string path = folder + std::to_string(getpid());
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) return nullptr;
  // Non-blocking, so that accept4 returns at once if the connection that poll reported has gone by
  // then.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    IpcLog(std::string("[Messages] cannot make a socket: ") + std::strerror(errno));
    return nullptr;
  }
  unlink(path.c_str());  // a socket left by a dead process of the same id
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
    IpcLog("[Messages] cannot listen on " + path + ": " + std::strerror(errno));
    close(fd);
    unlink(path.c_str());
    return nullptr;
  }
  return std::make_unique<MessageReceiver>(fd, path, std::move(handler));
}

MessageReceiver::~MessageReceiver() {
  close(fd_);
  unlink(path_.c_str());
}

int MessageReceiver::Serve(std::chrono::milliseconds max_wait, int wake_fd) {
  int handled = 0;
  int wait_ms = static_cast<int>(max_wait.count());
  for (int taken = 0; taken < kMaxPerServe; ++taken) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int ready = poll(p, wake_fd >= 0 ? 2 : 1, wait_ms);
    if (ready < 0 && errno == EINTR) return handled;
    if (ready <= 0) return handled;
    // The caller has other work: it is served before more messages are.
    if ((p[0].revents & POLLIN) == 0) return handled;
    // On Linux the accepted socket does not inherit the listener's non-blocking mode, so reads on
    // it wait, up to the timeout HandleConnection sets.
    int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return handled;
    if (!PeerIsOwnUser(conn)) {
      IpcLog("[Messages] refused a message from another user");
    } else if (HandleConnection(conn)) {
      ++handled;
    }
    close(conn);
    wait_ms = 0;  // take what else is waiting, then return
  }
  return handled;
}

bool MessageReceiver::HandleConnection(int conn) {
  SetTimeouts(conn, kRequestTimeoutMs);
  uint8_t head[8];
  if (!ReadAll(conn, head, sizeof head) || std::memcmp(head, kMagic, 4) != 0) {
    IpcLog("[Messages] dropped a malformed message");
    return false;
  }
  const uint32_t length = le::Get32(head + 4);
  // Checked before the string is allocated, so the length field cannot ask for more than 255
  // bytes.
  if (length == 0 || length > kMaxMessageNameLength) {
    IpcLog("[Messages] dropped a message with a name of " + std::to_string(length) + " bytes");
    return false;
  }
  std::string name(length, '\0');
  uint8_t params[16];
  if (!ReadAll(conn, reinterpret_cast<uint8_t*>(name.data()), length) ||
      !ReadAll(conn, params, sizeof params)) {
    IpcLog("[Messages] dropped a truncated message");
    return false;
  }
  const uint32_t message = RegisterWindowMessage(name);
  const int64_t result = handler_ ? handler_(message, static_cast<int64_t>(le::Get64(params)),
                                             static_cast<int64_t>(le::Get64(params + 8)))
                                  : 0;
  uint8_t reply[8];
  le::Put64(reply, static_cast<uint64_t>(result));
  // A failed reply does not change the outcome: the handler has run, so the message counts as
  // handled.
  WriteAll(conn, reply, sizeof reply);
  return true;
}

}  // namespace platform
