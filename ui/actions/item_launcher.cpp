#include "ui/actions/item_launcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <thread>

#include "ui/actions/desktop_trash.h"

extern char** environ;

namespace {

constexpr int kShowItemsTimeoutMs = 5000;

}  // namespace

bool TDesktopLauncher::Start(const std::vector<std::string>& Argv) {
  if (Argv.empty() || Argv[0].empty()) return false;
  // The values go to the program as the bytes they are: a stored path that
  // is not valid UTF-8 must not reach it as another name.
  std::vector<char*> argv;
  argv.reserve(Argv.size() + 1);
  for (const std::string& arg : Argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The program gets a session of its own, every signal at its default and
  // none blocked (this process ignores SIGPIPE, which would be inherited).
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  // Nobody waits for the program; this reaps it when it ends.
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

QDBusMessage ShowItemsMessage(const std::string& Path) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                     "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QString::fromStdString(FileUrlOfPath(Path))} << QString();
  return call;
}

bool TDesktopLauncher::ShowItems(const std::string& Path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // A plain method call (no introspection of the service first), answered
  // within a few seconds or taken as no file manager.
  const QDBusMessage reply = bus.call(ShowItemsMessage(Path), QDBus::Block, kShowItemsTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

bool TDesktopLauncher::MoveToTrash(const std::string& Path) {
  std::string why;
  return MoveToDesktopTrash(Path, why);
}
