// TMyProgUpdate: the program update check. It fetches the version file
// ("2.6.0.1;https://host/download") from VersionFileUrl and, when the
// version offered is newer than the program's own, shows the offer
// (TMyUpdateProgDialog) and opens the download or the what's-new page.
// The last newer reply is kept in the file "update" of the program folder
// and offered again when the network gives nothing.
//
// Without a version file address there is no check at all: no question,
// no request (a manual check says that no address is set).
//
// The mode is the setting update_check_type, read at each check: 1 ask
// before checking, 2 check without asking, 3 never check by itself (a
// manual check still runs and asks); any other value counts as 1, as the
// settings dialog shows it. CheckedOnce becomes true once the user was
// asked, the machine was online at a check or a reply was processed; from
// then on automatic checks do nothing.
//
// The network reply counts only with status 200 and is read to 64 KiB at
// most: Qt Network buffers no more than that, a reply that announces a
// longer body is dropped at its head, and a longer body is cut (the log
// says which, naming the bound). A transfer
// ends after an overall deadline however slowly its bytes come. An address
// from the reply or the cache is opened only when it is an http or https URL
// (IsOpenableWebUrl). At most one check runs at a time; a manual check
// while one runs says so.
//
// Check may be called from any thread (the timer's, the main one); every
// question, notice, the network request and the offer run on the main
// thread, the thread the object lives on, which must outlive every caller
// of Check.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QNetworkReply;
class TMyUpdateProgDialog;

// What the checker asks of its surroundings; each unset member has the
// program's own behaviour.
struct TMyProgUpdateDeps {
  // The mode (update_check_type) at the moment of the call; unset: 1.
  std::function<int32_t()> CheckType;
  // The folder holding the file "update" (with a trailing "/").
  QString ProgramFolder;
  // A yes/no question: 6 yes, 7 no; unset: AskYesNo.
  std::function<int32_t(const QString& Text)> AskYesNo;
  // A notice; unset: ShowInfo.
  std::function<void(const QString& Text)> ShowInfo;
  // Shows the offer modally and gives its result (101, 102, 103); unset:
  // the language table applied, centred on the screen, ShowModal.
  std::function<int32_t(TMyUpdateProgDialog& Dialog)> ShowOffer;
  // Hands an address (already checked) to the desktop; unset: xdg-open.
  std::function<bool(const QString& Url)> OpenUrl;
  // The system's connected state; unset: Qt's network information, an
  // unknown state counting as connected.
  std::function<bool()> IsInternetConnected;
  // A log line; unset: nothing.
  std::function<void(const std::string& Line)> Log;
  // The longest a transfer of the version file may take, in ms; 0 or
  // less: TMyProgUpdate::kCheckDeadlineMs.
  int DeadlineMs = 0;
};

class TMyProgUpdate;

// One check, from the question to the reply's processing. It lives on the
// checker's thread; the network transfer itself is Qt Network's.
class TMyProgUpdateThread : public QObject {
  Q_OBJECT

 public:
  explicit TMyProgUpdateThread(TMyProgUpdate& Updater);
  // Steps 1 to 3: the question, the connected state, the request.
  void Run();

 private:
  void OnReadyRead();
  void OnMetaDataChanged();
  void OnDeadline();
  void OnFinished();
  // Steps 4 to 6: the cache when the network gave nothing, the reply's
  // processing, the end of the check.
  void Finish(QString Reply);

  TMyProgUpdate& updater_;
  QNetworkReply* reply_ = nullptr;
  QByteArray body_;
  bool cut_ = false;
  // Why the transfer was ended before its end, for the log; empty when it
  // was not (or when it was cut at the bound).
  std::string dropped_;
};

class TMyProgUpdate : public QObject {
  Q_OBJECT

 public:
  // The largest reply read from the network or the cache file.
  static constexpr qsizetype kMaxReplyBytes = 64 * 1024;
  // The longest one transfer of the version file may take.
  static constexpr int kCheckDeadlineMs = 60000;
  // The name of the cache file in the program folder.
  static constexpr const char* kCacheFileName = "update";

  TMyProgUpdate(TMyProgUpdateDeps Deps, QString Title, QString CurrentVersion,
                QString VersionFileUrl, QString WhatsNewUrl, QObject* Parent = nullptr);
  ~TMyProgUpdate() override;

  // Starts a check unless one runs (a manual call is then told so). True
  // tells an automatic caller to stop checking (no address, mode 3, or a
  // check was already made); false when a check was started or one runs.
  bool Check(bool Manual);

  // The reply's decisions (main thread): records it, drops the cache, and
  // for a newer version writes the cache and shows the offer.
  void ProcessUpdateReply(const QString& Reply);

  bool CheckedOnce() const { return checked_once_.load(); }
  bool Running() const;
  QString NewVersion() const { return new_version_; }
  QString DownloadUrl() const { return download_url_; }
  QString LastReply() const { return last_reply_; }
  const QString Title;
  const QString CurrentVersion;
  const QString VersionFileUrl;
  const QString WhatsNewUrl;

 signals:
  // A check has ended (whatever it found).
  void CheckEnded();

 private:
  friend class TMyProgUpdateThread;
  int32_t Mode() const;
  // A notice on the checker's thread once the caller has returned.
  void PostNotice(const QString& Text);
  void Notify(const QString& Text);
  QString CacheFilePath() const;
  QString ReadCache() const;
  void OpenAddress(const QString& Url, const char* What);
  void CheckDone();

  TMyProgUpdateDeps deps_;
  QNetworkAccessManager network_;
  mutable std::mutex lock_;
  // The running check; set under lock_ by Check, cleared by CheckDone.
  bool running_ = false;
  std::unique_ptr<TMyProgUpdateThread> thread_;
  std::atomic<bool> checked_once_{false};
  QString new_version_;
  QString download_url_;
  QString last_reply_;
};
