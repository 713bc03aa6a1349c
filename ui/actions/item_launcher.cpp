#include "ui/actions/item_launcher.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace {

QString FromUtf8(const std::string& Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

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
  QDBusInterface manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", bus);
  if (!manager.isValid()) return false;
  const QStringList uris{QString::fromUtf8(QUrl::fromLocalFile(FromUtf8(Path)).toEncoded())};
  QDBusMessage reply = manager.call("ShowItems", uris, QString());
  return reply.type() == QDBusMessage::ReplyMessage;
}

bool TDesktopLauncher::MoveToTrash(const std::string& Path) { return QFile::moveToTrash(FromUtf8(Path)); }
