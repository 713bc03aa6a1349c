#include "ui/actions/item_launcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace {

constexpr int kShowItemsTimeoutMs = 5000;

QString FromUtf8(const std::string& Text) {
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

}  // namespace

bool TDesktopLauncher::Start(const std::vector<std::string>& Argv) {
  if (Argv.empty() || Argv[0].empty()) return false;
  QStringList args;
  for (size_t i = 1; i < Argv.size(); ++i) args << FromUtf8(Argv[i]);
  return QProcess::startDetached(FromUtf8(Argv[0]), args);
}

bool TDesktopLauncher::ShowItems(const std::string& Path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // A plain method call (no introspection of the service first), answered
  // within a few seconds or taken as no file manager.
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                     "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QString::fromUtf8(QUrl::fromLocalFile(FromUtf8(Path)).toEncoded())}
       << QString();
  const QDBusMessage reply = bus.call(call, QDBus::Block, kShowItemsTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

bool TDesktopLauncher::MoveToTrash(const std::string& Path) {
  return QFile::moveToTrash(FromUtf8(Path));
}
