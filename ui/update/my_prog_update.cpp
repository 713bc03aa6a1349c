/*
 * Runs one version check at a time as a chain of event-loop callbacks, without a thread of its
 * own. Check marks the check as running and queues Run, which asks, tests the connection and
 * starts the transfer; the reply's signals collect a bounded body, and OnFinished passes the text,
 * or nothing, to Finish. Finish falls back to the cached reply and lets ProcessUpdateReply compare
 * versions and show the offer; CheckDone then releases the check. running_ is guarded by lock_ and
 * checked_once_ is atomic because Check may be called from other threads.
 */
#include "ui/update/my_prog_update.h"

#include <QApplication>
#include <QFile>
#include <QMetaObject>
#include <QNetworkInformation>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <utility>

#include "ui/actions/item_launcher.h"
#include "ui/dialogs/center_control.h"
#include "ui/dialogs/message_boxes.h"
#include "ui/lang/my_lang.h"
#include "ui/update/my_update_prog_dialog.h"
#include "ui/update/update_version.h"

namespace {

constexpr const char* kAskText =
    "Check availability of new program version on the developer web site?";
constexpr const char* kNoConnectionText = "There is no internet connection available.";
constexpr const char* kNoNewVersionText =
    "There is no new version available on the developer web site.";
// The agent name the version file is asked for with.
constexpr const char* kUserAgent = "ZELMAR Quarrix Beta";
constexpr const char* kRunningText = "A check for a new version is already running.";
constexpr const char* kNoAddressText =
    "No address is set for checking for a new version (update_version_url in conf.txt). "
    "New versions come with your system's software updates.";
// A transfer that makes no progress for this long ends the check.
constexpr int kTransferTimeoutMs = 30000;

// The text of a reply or of the cache file: its bytes up to the first NUL.
QString ReplyText(const QByteArray& Bytes) {
  const qsizetype nul = Bytes.indexOf('\0');
  return QString::fromUtf8(nul < 0 ? Bytes : Bytes.left(nul));
}

// Modes 1 and 3 also report their outcome in a notice; mode 2 stays silent when offline or when
// nothing newer is found.
bool AsksFirst(int32_t Mode) {
  return Mode == 1 || Mode == 3;
}

}  // namespace

// ---- one check ----

TMyProgUpdateThread::TMyProgUpdateThread(TMyProgUpdate& Updater)
    : QObject(&Updater), updater_(Updater) {}

// Each early return must end in CheckDone, directly or through Finish; otherwise running_ stays
// true and later checks are refused.
void TMyProgUpdateThread::Run() {
  const int32_t mode = updater_.Mode();
  if (AsksFirst(mode)) {
    const int32_t answer =
        updater_.deps_.AskYesNo ? updater_.deps_.AskYesNo(kAskText) : AskYesNo(kAskText);
    updater_.checked_once_ = true;
    // A refusal ends the check without Finish, so a cached offer is not shown either.
    if (answer != kAnswerYes) {
      updater_.CheckDone();
      return;
    }
  }
  const bool connected =
      updater_.deps_.IsInternetConnected ? updater_.deps_.IsInternetConnected() : [] {
        if (QNetworkInformation::instance() == nullptr) QNetworkInformation::loadDefaultBackend();
        const QNetworkInformation* info = QNetworkInformation::instance();
        return info == nullptr ||
               info->reachability() != QNetworkInformation::Reachability::Disconnected;
      }();
  if (!connected) {
    if (AsksFirst(mode)) updater_.Notify(kNoConnectionText);
    // The empty text makes Finish try the cache. checked_once_ is not set on this path in mode 2,
    // so unless the cache holds a reply, a later automatic check tries again.
    Finish(QString());
    return;
  }
  updater_.checked_once_ = true;
  const QUrl url(updater_.VersionFileUrl);
  if (!IsOpenableWebUrl(updater_.VersionFileUrl)) {
    if (updater_.deps_.Log)
      updater_.deps_.Log("[Update] the version file's address is not an http or https address");
    Finish(QString());
    return;
  }
  QNetworkRequest request(url);
  // Bypasses any network cache, so that an old version file is not taken for the current one.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
  request.setTransferTimeout(kTransferTimeoutMs);
  const QList<QNetworkProxy> proxies =
      QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
  // The system may list several proxies in order of preference; the first is used, and an empty
  // list means a direct connection.
  updater_.network_.setProxy(proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy)
                                               : proxies.front());
  reply_ = updater_.network_.get(request);
  // Qt Network reads ahead no more than the bound.
  reply_->setReadBufferSize(TMyProgUpdate::kMaxReplyBytes);
  connect(reply_, &QNetworkReply::metaDataChanged, this, &TMyProgUpdateThread::OnMetaDataChanged);
  connect(reply_, &QNetworkReply::readyRead, this, &TMyProgUpdateThread::OnReadyRead);
  connect(reply_, &QNetworkReply::finished, this, &TMyProgUpdateThread::OnFinished);
  const int deadline =
      updater_.deps_.DeadlineMs > 0 ? updater_.deps_.DeadlineMs : TMyProgUpdate::kCheckDeadlineMs;
  // The transfer timeout only catches a stalled connection; this timer also ends one that keeps
  // trickling bytes. With this object as context, the timer does nothing once the check is
  // deleted.
  QTimer::singleShot(deadline, this, &TMyProgUpdateThread::OnDeadline);
}

// A declared length of 65536 passes and 65537 is dropped. Without a length header nothing is
// decided here, and OnReadyRead enforces the bound while reading.
void TMyProgUpdateThread::OnMetaDataChanged() {
  if (reply_ == nullptr || !dropped_.empty()) return;
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  if (!length.isValid() || length.toLongLong() <= TMyProgUpdate::kMaxReplyBytes) return;
  // A version file is a line: a body this long is not one.
  dropped_ = "the reply announces " + std::to_string(length.toLongLong()) +
             " bytes, more than the " + std::to_string(TMyProgUpdate::kMaxReplyBytes) +
             " bytes a version file may hold";
  reply_->abort();
}

// The reason is set before abort, because abort can run OnFinished before it returns, and
// OnFinished tells a dropped transfer by this text. The log shows whole seconds: 60000 ms gives
// "60 s".
void TMyProgUpdateThread::OnDeadline() {
  if (reply_ == nullptr || !dropped_.empty()) return;
  const int deadline =
      updater_.deps_.DeadlineMs > 0 ? updater_.deps_.DeadlineMs : TMyProgUpdate::kCheckDeadlineMs;
  dropped_ = "the version file did not arrive within " + std::to_string(deadline / 1000) + " s";
  reply_->abort();
}

// Appends only what still fits: with 60000 bytes held and 10000 waiting, 5536 are read and the
// 4464 left over cause the cut. A body of exactly 65536 bytes with nothing waiting is not cut.
void TMyProgUpdateThread::OnReadyRead() {
  if (reply_ == nullptr || cut_ || !dropped_.empty()) return;
  const qint64 room = TMyProgUpdate::kMaxReplyBytes - body_.size();
  if (room > 0) body_ += reply_->read(room);
  if (body_.size() >= TMyProgUpdate::kMaxReplyBytes && reply_->bytesAvailable() > 0) {
    // The rest is not read: a version file is a line, not a download.
    cut_ = true;
    reply_->abort();
  }
}

void TMyProgUpdateThread::OnFinished() {
  // Clearing reply_ first turns a late deadline or a repeated signal into a no-op.
  QNetworkReply* reply = std::exchange(reply_, nullptr);
  if (reply == nullptr) return;
  // Deleted later because this slot runs inside a signal of the reply itself.
  reply->deleteLater();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // The abort after a cut reports OperationCanceledError, which is expected and still counts as a
  // usable reply; any other error does not.
  const bool complete =
      dropped_.empty() && (reply->error() == QNetworkReply::NoError ||
                           (cut_ && reply->error() == QNetworkReply::OperationCanceledError));
  if (!dropped_.empty()) {
    if (updater_.deps_.Log) updater_.deps_.Log("[Update] no version file: " + dropped_);
    Finish(QString());
    return;
  }
  // A transfer that got no HTTP answer has no status attribute, which reads as 0 and so fails here
  // too.
  if (status != 200 || !complete) {
    // An error page or a broken transfer is no version file: the cache
    // stands in for it.
    if (updater_.deps_.Log)
      updater_.deps_.Log("[Update] no version file: status " + std::to_string(status) + ", " +
                         reply->errorString().toStdString());
    Finish(QString());
    return;
  }
  // Picks up bytes still buffered when the transfer finished, under the same bound as OnReadyRead.
  if (!cut_) {
    const qint64 room = TMyProgUpdate::kMaxReplyBytes - body_.size();
    if (room > 0) body_ += reply->read(room);
    // A longer body that arrived whole before it could be cut is cut here.
    cut_ = reply->bytesAvailable() > 0;
  }
  const QString text = ReplyText(body_);
  if (cut_ && updater_.deps_.Log) {
    // The rest was never downloaded; what was read is used when it holds a
    // version line, and the line says which.
    QString version, url;
    const std::string bound = std::to_string(TMyProgUpdate::kMaxReplyBytes);
    updater_.deps_.Log(
        "[Update] the reply is longer than the " + bound +
        " bytes a version file may hold: the rest is not read, and its first " + bound +
        (SplitUpdateReply(text, version, url) ? " bytes are taken as the version file"
                                              : " bytes hold no version line (no version file)"));
  }
  // The text is empty when the body is empty or begins with a NUL; Finish then uses the cache
  // despite status 200.
  Finish(text);
}

// The offer may run modally inside ProcessUpdateReply, so running_ stays true until the user
// closes it and another Check meanwhile returns false.
void TMyProgUpdateThread::Finish(QString Reply) {
  if (Reply.isEmpty()) Reply = updater_.ReadCache();
  updater_.ProcessUpdateReply(Reply);
  updater_.CheckDone();
}

// ---- the checker ----

TMyProgUpdate::TMyProgUpdate(TMyProgUpdateDeps Deps, QString Title_, QString CurrentVersion_,
                             QString VersionFileUrl_, QString WhatsNewUrl_, QObject* Parent)
    : QObject(Parent),
      Title(std::move(Title_)),
      CurrentVersion(std::move(CurrentVersion_)),
      VersionFileUrl(std::move(VersionFileUrl_)),
      WhatsNewUrl(std::move(WhatsNewUrl_)),
      deps_(std::move(Deps)) {}

TMyProgUpdate::~TMyProgUpdate() {
  // The check goes before the network manager, so its reply never reports
  // to a half-destroyed checker.
  std::unique_ptr<TMyProgUpdateThread> check = std::move(thread_);
  check.reset();
}

// Values outside 1 to 3 fall back to asking: 0 and 7 both give 1.
int32_t TMyProgUpdate::Mode() const {
  const int32_t mode = deps_.CheckType ? deps_.CheckType() : 1;
  return mode == 2 || mode == 3 ? mode : 1;
}

void TMyProgUpdate::Notify(const QString& Text) {
  if (deps_.ShowInfo)
    deps_.ShowInfo(Text);
  else
    ShowInfo(Text);
}

// Queued even on the checker's own thread: Check posts one notice while holding lock_, and a modal
// box opened there would keep the lock until it was closed.
void TMyProgUpdate::PostNotice(const QString& Text) {
  QMetaObject::invokeMethod(
      this, [this, Text] { Notify(Text); }, Qt::QueuedConnection);
}

bool TMyProgUpdate::Running() const {
  std::lock_guard<std::mutex> g(lock_);
  return running_;
}

// The order of the tests matters: a running check is reported before mode or checked_once_ is
// looked at, so an automatic caller gets false and keeps asking. Mode calls CheckType under lock_,
// which is not recursive, so CheckType must not call Check or Running.
bool TMyProgUpdate::Check(bool Manual) {
  if (VersionFileUrl.isEmpty()) {
    checked_once_ = true;
    if (Manual) PostNotice(kNoAddressText);
    return true;
  }
  std::lock_guard<std::mutex> g(lock_);
  if (running_) {
    if (Manual) PostNotice(kRunningText);
    return false;
  }
  if (Mode() == 3 && !Manual) {
    checked_once_ = true;
    return true;
  }
  if (checked_once_ && !Manual) return true;
  // Set before the call is queued, so that a second caller arriving before Run starts sees the
  // check as running.
  running_ = true;
  // The check object is created inside the queued call because a QObject belongs to the thread
  // that creates it and must share its parent's thread.
  QMetaObject::invokeMethod(
      this,
      [this] {
        thread_ = std::make_unique<TMyProgUpdateThread>(*this);
        thread_->Run();
      },
      Qt::QueuedConnection);
  return false;
}

// After release the check is still a child of this object, so it is deleted with the checker if
// the event loop does not get to it first. The lock is dropped before CheckEnded is emitted, so a
// connected slot may call Check or Running.
void TMyProgUpdate::CheckDone() {
  // The check object may be the caller: it goes once control is back in the
  // event loop.
  if (thread_) thread_.release()->deleteLater();
  {
    std::lock_guard<std::mutex> g(lock_);
    running_ = false;
  }
  emit CheckEnded();
}

QString TMyProgUpdate::CacheFilePath() const {
  return deps_.ProgramFolder + QString::fromLatin1(kCacheFileName);
}

// A file that is absent or cannot be opened gives an empty string, which ProcessUpdateReply
// ignores.
QString TMyProgUpdate::ReadCache() const {
  QFile file(CacheFilePath());
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return ReplyText(file.read(kMaxReplyBytes));
}

void TMyProgUpdate::ProcessUpdateReply(const QString& Reply) {
  if (Reply.isEmpty()) return;
  checked_once_ = true;
  last_reply_ = Reply;
  QString version, url;
  // Text without a semicolon is kept in last_reply_ but leaves new_version_ and the cache
  // untouched.
  if (!SplitUpdateReply(Reply, version, url)) return;
  new_version_ = version;
  // Removed for every reply that splits and written again only for a newer version with an
  // openable address. After the program has been updated, the old offer thus disappears. Reply is
  // already in memory, so this also works when it came from this file.
  QFile::remove(CacheFilePath());
  if (!IsNewerVersion(CurrentVersion, version)) {
    if (AsksFirst(Mode())) Notify(kNoNewVersionText);
    return;
  }
  if (!IsOpenableWebUrl(url)) {
    // Neither offered nor kept: its download could only be refused.
    if (deps_.Log)
      deps_.Log("[Update] version " + version.toStdString() +
                " is offered with an address that is not an http or https address: ignored");
    return;
  }
  // QSaveFile replaces the target only on commit, so a failed write leaves no partial cache. The
  // offer is shown even when the cache cannot be written.
  QSaveFile cache(CacheFilePath());
  if (cache.open(QIODevice::WriteOnly)) {
    cache.write(Reply.toUtf8());
    cache.commit();
  }
  download_url_ = url;
  TMyUpdateProgDialog dialog(Title, CurrentVersion, version, QApplication::activeWindow());
  int32_t result = TMyUpdateProgDialog::kResultCancel;
  if (deps_.ShowOffer) {
    result = deps_.ShowOffer(dialog);
  } else {
    SetFormLanguage(&dialog);
    dialog.adjustSize();
    CenterControl(dialog);
    result = dialog.ShowModal();
  }
  if (result == TMyUpdateProgDialog::kResultDownload)
    OpenAddress(download_url_, "download");
  else if (result == TMyUpdateProgDialog::kResultWhatsNew)
    OpenAddress(WhatsNewUrl, "what's new");
}

// The download address was tested before the offer, but WhatsNewUrl comes straight from the
// constructor and is first tested here. What only names the address in the log.
void TMyProgUpdate::OpenAddress(const QString& Url, const char* What) {
  if (!IsOpenableWebUrl(Url)) {
    if (deps_.Log)
      deps_.Log(std::string("[Update] the ") + What +
                " address is not an http or https address: not opened");
    return;
  }
  if (deps_.OpenUrl) {
    deps_.OpenUrl(Url);
    return;
  }
  TDesktopLauncher launcher;
  if (!launcher.Start({"xdg-open", Url.toStdString()}) && deps_.Log)
    deps_.Log("[Update] xdg-open could not be started");
}
