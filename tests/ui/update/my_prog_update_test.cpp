/*
 * Runs the update check from end to end against servers on the loopback address, while its
 * questions, notices, offers and opened addresses go to callbacks that only record them. A test
 * sets the mode and the connection state in local variables that the checker reads through
 * references, starts a check, runs the event loop until CheckEnded, and then compares the records,
 * the log and the cache file in a temporary folder with what that case should leave. Version
 * parsing, version comparison and the address filter are tested apart from this as plain tables,
 * and the offer dialog through its buttons.
 */
#include "ui/update/my_prog_update.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "pipeline/config/indx_conf.h"
#include "test_support/local_http_server.h"
#include "test_support/modal_driver.h"
#include "test_support/qt_app.h"
#include "test_support/qt_wait.h"
#include "test_support/temp_dir.h"
#include "ui/dialogs/message_boxes.h"
#include "ui/lang/my_lang.h"
#include "ui/update/my_update_prog_dialog.h"
#include "ui/update/update_version.h"

namespace {

using deskseek::test::LocalHttpServer;
using deskseek::test::WaitUntil;

// What the checker showed and opened.
struct Seen {
  // Make's callbacks append here and nothing clears the lists between checks, so a test with
  // several cases resets them with seen_ = {} before the next one.
  std::vector<QString> Questions;
  std::vector<QString> Notices;
  std::vector<QString> Opened;
  std::vector<std::pair<QString, QString>> Offers;  // current, offered
  // Kept in order of writing: the tests read front() for the first reason logged and back() for
  // the last.
  std::vector<std::string> Log;
};

class MyProgUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deskseek::test::QtApp();
    // A proxy named in the environment could catch requests meant for the local servers. Names are
    // case-sensitive on Unix, so both spellings go, and they stay unset for the rest of the
    // process.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
  }

  // Mode and Connected are captured by reference, so a test can change them between two checks,
  // and must declare them before the updater so that they outlive it. The two answers are copied
  // and stay fixed for the updater's life. The default offer answer 102 is what the dialog's
  // Button1 returns.
  std::unique_ptr<TMyProgUpdate> Make(const QString& VersionUrl, int32_t& Mode, bool& Connected,
                                      int32_t OfferAnswer = 102, int32_t Answer = kAnswerYes) {
    TMyProgUpdateDeps deps;
    deps.CheckType = [&Mode] { return Mode; };
    // The checker keeps its last reply in this folder, in the file that CacheFile() names. The
    // folder belongs to the fixture object, so no test sees another test's cache.
    deps.ProgramFolder = QString::fromStdString(dir_.str());
    deps.AskYesNo = [this, Answer](const QString& Text) {
      seen_.Questions.push_back(Text);
      return Answer;
    };
    deps.ShowInfo = [this](const QString& Text) { seen_.Notices.push_back(Text); };
    // Reads the labels of the finished dialog without showing it, so the recorded pair is the text
    // a user would have seen, and no modal loop has to be ended.
    deps.ShowOffer = [this, OfferAnswer](TMyUpdateProgDialog& Dialog) {
      seen_.Offers.emplace_back(Dialog.CurrentVersionLabel()->text(),
                                Dialog.NewVersionLabel()->text());
      return OfferAnswer;
    };
    deps.OpenUrl = [this](const QString& Url) {
      seen_.Opened.push_back(Url);
      return true;
    };
    deps.IsInternetConnected = [&Connected] { return Connected; };
    deps.Log = [this](const std::string& Line) { seen_.Log.push_back(Line); };
    // Copied when the updater is made: a test has to set deadline_ms_ before it calls Make, as a
    // later change would not reach the updater.
    deps.DeadlineMs = deadline_ms_;
    return std::make_unique<TMyProgUpdate>(std::move(deps), "ZELMAR Quarrix", "2.5.4.9", VersionUrl,
                                           "https://example.org/whatsnew.html");
  }
  // Starts a check and waits for its end.
  bool CheckAndWait(TMyProgUpdate& Updater, bool Manual) {
    bool ended = false;
    // Connected before Check is called, so that an end signalled while Check is still on the stack
    // is counted too.
    auto c = QObject::connect(&Updater, &TMyProgUpdate::CheckEnded, [&ended] { ended = true; });
    // Check returns true when the calling timer may stop, without a check being started. The
    // helper is therefore only for calls that are expected to start one.
    const bool stop = Updater.Check(Manual);
    EXPECT_FALSE(stop);
    const bool done = WaitUntil([&ended] { return ended; });
    // The lambda refers to the local variable ended. Without the disconnect, a second check on the
    // same updater would write to a variable that is gone.
    QObject::disconnect(c);
    return done;
  }
  QString CacheFile() const { return QString::fromStdString(dir_.str() + "update"); }
  // ASSERT_TRUE returns from this helper only, so after a failed open the test is marked as failed
  // but still runs on.
  void WriteCache(const QByteArray& Text) {
    QFile f(CacheFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Text);
  }
  // A missing file and an empty one both give an empty array, so tests that care about the file
  // being gone ask QFile::exists instead.
  QByteArray ReadCache() {
    QFile f(CacheFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  TempDir dir_;
  Seen seen_;
  int deadline_ms_ = 0;
};

// A server of hostile replies in a process of its own (python3), as a real
// server would be, writing as fast as the connection takes its bytes:
// "drip" a head and then one byte every second, "length" a head announcing
// 200 MB and that body, "chunked" a 200 MB chunked body, "junk" the same
// without a version line. It prints its port,
// then for each connection the body bytes it got written before the client
// went.
constexpr const char* kHostileServer = R"PY(
import socket, sys, threading, time
mode = sys.argv[1]
total = 200 * 1000 * 1000
block = b"2.6;http://127.0.0.1/setup\n" + b"x" * 65509
if mode == "junk":
    block = b"x" * len(block)
def serve(conn):
    sent = 0
    try:
        request = b""
        while b"\r\n\r\n" not in request:
            piece = conn.recv(4096)
            if not piece:
                return
            request += piece
        if mode == "drip":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")
            for i in range(1000):
                conn.sendall(b"2" if i == 0 else b".")
                sent += 1
                time.sleep(1)
        elif mode == "length":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % total)
            while sent < total:
                conn.sendall(block)
                sent += len(block)
        else:
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            while sent < total:
                conn.sendall(b"%x\r\n" % len(block) + block + b"\r\n")
                sent += len(block)
            conn.sendall(b"0\r\n\r\n")
    except OSError:
        pass
    finally:
        conn.close()
        print("sent", sent, flush=True)
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print("port", listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

// Reads the script's standard output line by line: one port line at the start, then one line for
// each connection that ended. The constructor reports no error itself, so a test asks Started()
// first and skips when python3 did not come up.
class HostileServer {
 public:
  explicit HostileServer(const char* Mode) {
    process_.start("python3", {"-c", kHostileServer, Mode});
    // Each early return leaves port_ at 0, which Started() reports as false.
    if (!process_.waitForStarted(10000)) return;
    if (!WaitUntil([this] { return process_.canReadLine(); })) return;
    const QByteArray line = process_.readLine().trimmed();
    // "port 40123" gives 40123, the number behind the five characters of the prefix. Text that is
    // no number gives 0 and so counts as not started.
    if (line.startsWith("port ")) port_ = line.mid(5).toInt();
  }
  ~HostileServer() {
    // The script accepts connections in an endless loop and never exits by itself. Waiting after
    // the kill lets the process end before the QProcess object is destroyed.
    process_.kill();
    process_.waitForFinished(5000);
  }
  bool Started() const { return port_ > 0; }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/version.txt").arg(port_); }
  // The body bytes written to the next connection that ended; -1 when none
  // ended within the guard time.
  qint64 NextSent() {
    // Each call uses up one line, in the order in which the connections ended, so a test with
    // several checks must call it once for each count it wants.
    if (!WaitUntil([this] { return process_.canReadLine(); })) return -1;
    const QByteArray line = process_.readLine().trimmed();
    return line.startsWith("sent ") ? line.mid(5).toLongLong() : -1;
  }

 private:
  QProcess process_;
  int port_ = 0;
};

TEST(UpdateVersion, ParseVersionKeepsFourBytePartsAndTheRestAfterABlank) {
  struct Case {
    const char* text;
    TVersionParts parts;
    const char* rest;
  };
  // A part keeps its low eight bits, so 256 becomes 0 and "256.1" reads as 0.1.0.0. A part that is
  // no number counts as 0, missing parts are 0, and a fifth part is dropped. Blanks around the
  // version and around the rest are cut off.
  const Case cases[] = {
      {"2.5.4.9", {2, 5, 4, 9}, ""},
      {" 2.5.10 ", {2, 5, 10, 0}, ""},
      {"2.5.4.9 beta", {2, 5, 4, 9}, "beta"},
      {"2.5.4.9  beta two ", {2, 5, 4, 9}, "beta two"},
      {"256.1", {0, 1, 0, 0}, ""},
      {"2.x.3", {2, 0, 3, 0}, ""},
      {"1.2.3.4.5", {1, 2, 3, 4}, ""},
      {"", {0, 0, 0, 0}, ""},
      {"7", {7, 0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    TVersionParts parts;
    // Filled beforehand so that the cases with an empty rest show that ParseVersion overwrites the
    // old value.
    QString rest = "stale";
    ParseVersion(c.text, parts, rest);
    EXPECT_EQ(parts, c.parts) << c.text;
    EXPECT_EQ(rest, QString(c.rest)) << c.text;
  }
}

TEST(UpdateVersion, IsNewerVersionComparesPartByPart) {
  struct Case {
    const char* current;
    const char* offered;
    bool newer;
  };
  const Case cases[] = {
      {"2.5.4.9", "2.5.10", true},   {"2.5.4.9", "2.5.4.9 beta", false},
      {"2.5.4.9", "2.5.4", false},   {"2.5.4.9", "2.5.4.9", false},
      {"2.5.4.9", "", false},        {"2.5.4.9", "2.6.0.1", true},
      {"2.5.4.9", "3", true},        {"2.5.4.9", "2.4.99.99", false},
      {"2.5.4.9", "2.5.4.10", true}, {"2.5.4.9", "2.5.4.265", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsNewerVersion(c.current, c.offered), c.newer) << c.current << " " << c.offered;
}

TEST(UpdateVersion, OnlyHttpAndHttpsAddressesMayBeOpened) {
  struct Case {
    const char* url;
    bool ok;
  };
  // The scheme may be in any case, but it has to be the very first thing in the text: a leading
  // dash or blank is refused, not trimmed. A blank or line break further on and an empty host are
  // refused as well.
  const Case cases[] = {
      {"http://www.example.org/setup.deb", true},
      {"https://www.example.org/a/b?c=d#e", true},
      {"HTTPS://www.example.org/", true},
      {"-http://www.example.org/", false},
      {"--help", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://www.example.org/setup", false},
      {"/usr/bin/xterm", false},
      {" http://www.example.org/", false},
      {"http://www.example.org/a b", false},
      {"http://www.example.org/\nsecond", false},
      {"http:///nohost", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOpenableWebUrl(c.url), c.ok) << c.url;
}

TEST_F(MyProgUpdateTest, CheckRulesWhenNothingRunsYet) {
  int32_t mode = 3;
  bool connected = false;
  // The address only has to be there, since a checker without one starts nothing. It is not
  // contacted, as connected stays false throughout.
  auto updater = Make("http://127.0.0.1:1/none", mode, connected);
  // Mode 3: an automatic call marks the check as made and stops the timer.
  EXPECT_TRUE(updater->Check(false));
  EXPECT_TRUE(updater->CheckedOnce());
  EXPECT_FALSE(updater->Running());
  // Once checked, later automatic calls stop at once in any mode.
  mode = 2;
  EXPECT_TRUE(updater->Check(false));
  EXPECT_FALSE(updater->Running());
  // A manual check still runs (and, offline, says so in mode 3).
  mode = 3;
  ASSERT_TRUE(CheckAndWait(*updater, true));
  // Make answers yes by default, so the check goes on past its question and reaches the missing
  // connection.
  EXPECT_EQ(seen_.Questions.size(), 1u);
  ASSERT_EQ(seen_.Notices.size(), 1u);
  EXPECT_EQ(seen_.Notices[0], "There is no internet connection available.");
}

TEST_F(MyProgUpdateTest, ANewerVersionIsOfferedAndItsDownloadOpened) {
  LocalHttpServer server;
  // A reply is the version, a semicolon and the download address. The line end is there to show
  // that it is cut from the opened address but kept in the cache, which holds the reply byte for
  // byte.
  server.Serve(200, "2.6.0.1;http://127.0.0.1/setup.deb\r\n");
  int32_t mode = 2;
  bool connected = true;
  auto updater = Make(server.Url(), mode, connected, TMyUpdateProgDialog::kResultDownload);
  ASSERT_TRUE(CheckAndWait(*updater, false));
  EXPECT_EQ(server.Requests(), 1);
  EXPECT_TRUE(seen_.Questions.empty());
  ASSERT_EQ(seen_.Offers.size(), 1u);
  EXPECT_EQ(seen_.Offers[0].first, "2.5.4.9");
  EXPECT_EQ(seen_.Offers[0].second, "2.6.0.1");
  ASSERT_EQ(seen_.Opened.size(), 1u);
  EXPECT_EQ(seen_.Opened[0], "http://127.0.0.1/setup.deb");
  EXPECT_EQ(ReadCache(), "2.6.0.1;http://127.0.0.1/setup.deb\r\n");
  EXPECT_TRUE(updater->CheckedOnce());
  // Checked once: the timer's next call stops.
  EXPECT_TRUE(updater->Check(false));
}

TEST_F(MyProgUpdateTest, WhatsNewOpensThePageAndCancelOpensNothing) {
  LocalHttpServer server;
  server.Serve(200, "2.6;https://127.0.0.1/setup");
  int32_t mode = 2;
  bool connected = true;
  auto whats_new = Make(server.Url(), mode, connected, TMyUpdateProgDialog::kResultWhatsNew);
  ASSERT_TRUE(CheckAndWait(*whats_new, true));
  ASSERT_EQ(seen_.Opened.size(), 1u);
  // This page comes from the constructor argument in Make, not from the server's reply.
  EXPECT_EQ(seen_.Opened[0], "https://example.org/whatsnew.html");
  // Cleared so that the counts below belong to the second updater alone.
  seen_ = {};
  auto cancel = Make(server.Url(), mode, connected, TMyUpdateProgDialog::kResultCancel);
  ASSERT_TRUE(CheckAndWait(*cancel, true));
  // The offer has to be there, or the empty list of opened addresses would prove nothing about the
  // cancel answer.
  EXPECT_EQ(seen_.Offers.size(), 1u);
  EXPECT_TRUE(seen_.Opened.empty());
}

TEST_F(MyProgUpdateTest, AnOfferedAddressThatIsNotHttpIsNeverOpenedNorKept) {
  for (const char* reply :
       {"9.0;-http://127.0.0.1/x", "9.0;file:///bin/sh", "9.0;--help", "9.0;javascript:alert(1)"}) {
    LocalHttpServer server;
    server.Serve(200, reply);
    int32_t mode = 2;
    bool connected = true;
    seen_ = {};
    // The offer would be answered with the download button, so an offer made by mistake would also
    // show up in Opened.
    auto updater = Make(server.Url(), mode, connected, TMyUpdateProgDialog::kResultDownload);
    ASSERT_TRUE(CheckAndWait(*updater, true)) << reply;
    EXPECT_TRUE(seen_.Opened.empty()) << reply;
    EXPECT_TRUE(seen_.Offers.empty()) << reply;
    // The loop shares one folder. A reply kept here could be offered by a later check, even one
    // made offline.
    EXPECT_FALSE(QFile::exists(CacheFile())) << reply;
    EXPECT_FALSE(seen_.Log.empty()) << reply;
  }
}

TEST_F(MyProgUpdateTest, ACachedAddressThatIsNotHttpIsNeverOpened) {
  // Newer by its version, and the only source while offline, so the result depends on the address
  // check being applied to the cache file as well.
  WriteCache("9.0;-oProxyCommand=evil");
  int32_t mode = 2;
  bool connected = false;
  auto updater = Make("http://127.0.0.1:1/none", mode, connected);
  ASSERT_TRUE(CheckAndWait(*updater, true));
  EXPECT_TRUE(seen_.Opened.empty());
  EXPECT_TRUE(seen_.Offers.empty());
}

TEST_F(MyProgUpdateTest, AnErrorPageNeverReplacesTheCachedOffer) {
  WriteCache("2.7;http://127.0.0.1/good.deb");
  for (int status : {404, 500, 302}) {
    LocalHttpServer server;
    // Well formed and newer than the cached 2.7, so it would win if the status were not looked at.
    // The single request counted below shows that the 302 is not followed by a second one to this
    // server.
    server.Serve(status, "9.9.9.9;http://127.0.0.1/error-page");
    int32_t mode = 2;
    bool connected = true;
    seen_ = {};
    auto updater = Make(server.Url(), mode, connected, TMyUpdateProgDialog::kResultDownload);
    ASSERT_TRUE(CheckAndWait(*updater, true)) << status;
    EXPECT_EQ(server.Requests(), 1) << status;
    ASSERT_EQ(seen_.Offers.size(), 1u) << status;
    EXPECT_EQ(seen_.Offers[0].second, "2.7") << status;
    ASSERT_EQ(seen_.Opened.size(), 1u) << status;
    EXPECT_EQ(seen_.Opened[0], "http://127.0.0.1/good.deb") << status;
    // Unchanged to the byte, which also means that the next status starts from the same cache.
    EXPECT_EQ(ReadCache(), "2.7;http://127.0.0.1/good.deb") << status;
  }
}

// A reply that announces more than the bound is dropped at its head.
TEST_F(MyProgUpdateTest, AReplyAnnouncingMoreThanTheBoundIsDropped) {
  LocalHttpServer server;
  QByteArray body = "2.6;http://127.0.0.1/setup";
  // The reply starts as a valid newer version, so only its size speaks against it: 26 bytes and
  // 524288 of filling make 524314.
  body += QByteArray(512 * 1024, 'x');
  server.Serve(200, body);
  int32_t mode = 2;
  bool connected = true;
  auto updater = Make(server.Url(), mode, connected, TMyUpdateProgDialog::kResultCancel);
  ASSERT_TRUE(CheckAndWait(*updater, true));
  EXPECT_TRUE(updater->LastReply().isEmpty());
  EXPECT_TRUE(seen_.Offers.empty());
  ASSERT_FALSE(seen_.Log.empty());
  EXPECT_NE(seen_.Log.back().find("announces"), std::string::npos) << seen_.Log.back();
}

// The bound bounds the download too: of a 200 MB reply, announced or
// chunked, only a small part ever leaves the server, and a chunked one is
// read to the bound and used. The log says why the rest was not read,
// naming the bound, and whether what was read is a version file.
TEST_F(MyProgUpdateTest, AHugeReplyIsNeverDownloaded) {
  // The server counts what it handed to the system, which includes bytes still waiting in socket
  // buffers. The limit therefore leaves ample room above the checker's own bound, yet 32 MB is
  // less than a sixth of the 200 MB on offer.
  constexpr qint64 kMostSent = 32 * 1000 * 1000;
  const std::string bound = std::to_string(TMyProgUpdate::kMaxReplyBytes) + " bytes";
  for (const char* kind : {"length", "chunked", "junk"}) {
    HostileServer server(kind);
    if (!server.Started()) GTEST_SKIP() << "python3 cannot run a local server here";
    int32_t mode = 2;
    bool connected = true;
    seen_ = {};
    auto updater = Make(server.Url(), mode, connected, TMyUpdateProgDialog::kResultCancel);
    ASSERT_TRUE(CheckAndWait(*updater, true)) << kind;
    // The count is printed once the server's write fails because the checker has closed the
    // connection. A value of -1 would mean that no connection ended in time.
    const qint64 sent = server.NextSent();
    EXPECT_GE(sent, 0) << kind;
    EXPECT_LT(sent, kMostSent) << kind;
    EXPECT_LE(updater->LastReply().size(), TMyProgUpdate::kMaxReplyBytes) << kind;
    ASSERT_FALSE(seen_.Log.empty()) << kind;
    // The first line has to give the reason for stopping, whatever is logged after it.
    const std::string& line = seen_.Log.front();
    EXPECT_NE(line.find(bound), std::string::npos) << kind << ": " << line;
    if (std::string(kind) == "chunked") {
      // A chunked reply announces no length, so it can only be stopped while it is being read. Its
      // first line is a complete version line, and the filling behind it does not spoil it.
      EXPECT_GT(updater->LastReply().size(), 0);
      EXPECT_EQ(updater->NewVersion(), "2.6");
      EXPECT_NE(line.find("taken as the version file"), std::string::npos) << line;
    } else if (std::string(kind) == "junk") {
      // Read up to the bound like the chunked reply, but the text is nothing but x, so no version
      // comes out of it.
      EXPECT_TRUE(updater->NewVersion().isEmpty());
      EXPECT_NE(line.find("no version file"), std::string::npos) << line;
    } else {
      // Here the length stands in the head, so the reply is given up before any of its body is
      // kept.
      EXPECT_TRUE(updater->LastReply().isEmpty());
      EXPECT_NE(line.find("announces"), std::string::npos) << line;
    }
  }
}

// A server that sends a byte now and then ends the check at the deadline,
// and the next check runs.
TEST_F(MyProgUpdateTest, ASlowServerEndsTheCheckAtTheDeadline) {
  // One byte a second for 1000 bytes would take over a quarter of an hour, and data keeps
  // arriving, so only a limit on the whole check can end it.
  HostileServer server("drip");
  if (!server.Started()) GTEST_SKIP() << "python3 cannot run a local server here";
  deadline_ms_ = 2500;
  int32_t mode = 2;
  bool connected = true;
  auto updater = Make(server.Url(), mode, connected);
  ASSERT_TRUE(CheckAndWait(*updater, true));
  EXPECT_FALSE(updater->Running());
  EXPECT_TRUE(updater->LastReply().isEmpty());
  ASSERT_FALSE(seen_.Log.empty());
  // The log gives whole seconds, so 2500 ms appears as 2.
  EXPECT_NE(seen_.Log.back().find("did not arrive within 2 s"), std::string::npos)
      << seen_.Log.back();
  // The first byte follows the head at once, so at least one was sent. It shows that the deadline
  // cut off a reply already under way and not a failed connection.
  EXPECT_GE(server.NextSent(), 1);
  // The next check is not blocked by the first.
  ASSERT_TRUE(CheckAndWait(*updater, true));
  EXPECT_FALSE(updater->Running());
}

TEST_F(MyProgUpdateTest, TwoChecksNeverRunAtOnce) {
  LocalHttpServer server;
  server.Serve(200, "2.5.4.9;http://127.0.0.1/same");
  int32_t mode = 2;
  bool connected = true;
  auto updater = Make(server.Url(), mode, connected);
  int ended = 0;
  QObject::connect(updater.get(), &TMyProgUpdate::CheckEnded, [&ended] { ++ended; });
  EXPECT_FALSE(updater->Check(true));
  // Check returns while the request is still open, and that is the time in which the next two
  // calls arrive.
  EXPECT_TRUE(updater->Running());
  EXPECT_FALSE(updater->Check(true));
  EXPECT_FALSE(updater->Check(false));
  // Waits for both the signal and the idle state, so the counts are taken after the first check is
  // completely over.
  ASSERT_TRUE(WaitUntil([&] { return ended > 0 && !updater->Running(); }));
  // Let anything else queued run before counting.
  QTest::qWait(50);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(server.Requests(), 1);
  // The manual check that was not started said so; the automatic one did
  // not.
  EXPECT_EQ(seen_.Notices, std::vector<QString>{"A check for a new version is already running."});
}

// Without an address (the default) nothing asks and nothing is fetched; a
// manual check says that no address is set.
TEST_F(MyProgUpdateTest, WithoutAnAddressThereIsNoQuestionAndNoCheck) {
  for (int32_t check_type : {1, 2, 3}) {
    int32_t mode = check_type;
    bool connected = true;
    seen_ = {};
    auto updater = Make(QString(), mode, connected);
    // True lets the timer stop in each of the modes, as there is nothing a later automatic call
    // could do.
    EXPECT_TRUE(updater->Check(false)) << check_type;
    EXPECT_FALSE(updater->Running());
    EXPECT_TRUE(updater->Check(true)) << check_type;
    EXPECT_FALSE(updater->Running());
    // Gives a question or notice that was only queued the time to appear before the lists are
    // compared.
    QTest::qWait(20);
    EXPECT_TRUE(seen_.Questions.empty()) << check_type;
    // Two calls but one notice: the automatic call stays silent and the manual one speaks.
    ASSERT_EQ(seen_.Notices.size(), 1u) << check_type;
    EXPECT_TRUE(seen_.Notices[0].contains("update_version_url")) << check_type;
  }
  EXPECT_STREQ(TINDXCONF::kDefaultUpdateVersionUrl, "");
}

// A mode outside 1 to 3 counts as 1, as the settings dialog shows it: the
// automatic check asks first.
TEST_F(MyProgUpdateTest, AnUnknownModeAsksAsModeOneDoes) {
  for (int32_t check_type : {17, -4, 0}) {
    LocalHttpServer server;
    server.Serve(200, "2.6;http://127.0.0.1/setup");
    int32_t mode = check_type;
    bool connected = true;
    seen_ = {};
    // With the answer no, the question is the last step. CheckEnded still comes, and the request
    // count of 0 shows that the question is put before anything is fetched.
    auto updater = Make(server.Url(), mode, connected, 102, kAnswerNo);
    ASSERT_TRUE(CheckAndWait(*updater, false)) << check_type;
    EXPECT_EQ(seen_.Questions.size(), 1u) << check_type;
    EXPECT_EQ(server.Requests(), 0) << check_type;
  }
}

TEST_F(MyProgUpdateTest, ModeOneAsksFirstAndANoChecksNothing) {
  LocalHttpServer server;
  server.Serve(200, "2.6;http://127.0.0.1/setup");
  int32_t mode = 1;
  bool connected = true;
  auto updater = Make(server.Url(), mode, connected, 102, kAnswerNo);
  ASSERT_TRUE(CheckAndWait(*updater, false));
  ASSERT_EQ(seen_.Questions.size(), 1u);
  EXPECT_EQ(seen_.Questions[0],
            "Check availability of new program version on the developer web site?");
  EXPECT_EQ(server.Requests(), 0);
  // A no counts as a check made, so the timer does not bring the question up again.
  EXPECT_TRUE(updater->CheckedOnce());
  EXPECT_TRUE(seen_.Offers.empty());
}

TEST_F(MyProgUpdateTest, NoNewerVersionIsToldInModeOneOnlyAndDropsTheCache) {
  // Newer than the running version, so if it were left in place, an offline check would go on
  // offering 2.7 after the server has said there is nothing new.
  WriteCache("2.7;http://127.0.0.1/old");
  LocalHttpServer server;
  server.Serve(200, "2.5.4.9;http://127.0.0.1/same");
  bool connected = true;
  int32_t mode = 1;
  auto asking = Make(server.Url(), mode, connected);
  ASSERT_TRUE(CheckAndWait(*asking, true));
  ASSERT_EQ(seen_.Notices.size(), 1u);
  EXPECT_EQ(seen_.Notices[0], "There is no new version available on the developer web site.");
  EXPECT_FALSE(QFile::exists(CacheFile()));
  seen_ = {};
  mode = 2;
  // Same server and same reply as before. Only the mode differs, so the missing notice is due to
  // mode 2.
  auto quiet = Make(server.Url(), mode, connected);
  ASSERT_TRUE(CheckAndWait(*quiet, true));
  EXPECT_TRUE(seen_.Notices.empty());
  EXPECT_TRUE(seen_.Offers.empty());
}

TEST_F(MyProgUpdateTest, OfflineTheCachedNewerReplyIsOfferedAgain) {
  WriteCache("2.6.0.1;http://127.0.0.1/setup.deb");
  int32_t mode = 2;
  bool connected = false;
  auto updater = Make("http://127.0.0.1:1/none", mode, connected);
  ASSERT_TRUE(CheckAndWait(*updater, false));
  EXPECT_TRUE(seen_.Notices.empty());
  ASSERT_EQ(seen_.Offers.size(), 1u);
  EXPECT_EQ(seen_.Offers[0].second, "2.6.0.1");
  // Offline in mode 2 the check counts as made only through the reply.
  EXPECT_TRUE(updater->CheckedOnce());
}

TEST_F(MyProgUpdateTest, OfflineWithoutACacheModeTwoStaysQuietAndTriesAgain) {
  int32_t mode = 2;
  bool connected = false;
  auto updater = Make("http://127.0.0.1:1/none", mode, connected);
  ASSERT_TRUE(CheckAndWait(*updater, false));
  EXPECT_TRUE(seen_.Notices.empty());
  // Nothing was learned, so the check stays open and the timer goes on: the next automatic call
  // returns false and starts another try.
  EXPECT_FALSE(updater->CheckedOnce());
  EXPECT_FALSE(updater->Check(false));
  // Lets that second try finish before the updater and the variables it refers to go out of scope.
  ASSERT_TRUE(WaitUntil([&] { return !updater->Running(); }));
}

class UpdateDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deskseek::test::QtApp();
    // The table is shared by the whole process. Setting it before each test keeps the labels
    // independent of what ran earlier.
    LanguageText() = BuiltInLanguageTable();
  }
};

TEST_F(UpdateDialogTest, ButtonsGiveTheirResultsAndTheFrameGivesCancel) {
  struct Case {
    const char* button;
    int32_t result;
  };
  // The null name stands for closing the window by its frame, which has to give 101, the same as
  // Button3.
  const Case cases[] = {{"Button1", 102}, {"Button2", 103}, {"Button3", 101}, {nullptr, 101}};
  for (const Case& c : cases) {
    TMyUpdateProgDialog dialog("ZELMAR Quarrix", "2.5.4.9", "2.6.0.1");
    // Set up before ShowModal, which returns only after the dialog is closed: the click has to
    // come from inside its event loop.
    deskseek::test::OnNextModal([&](QWidget* m) {
      if (c.button)
        m->findChild<QPushButton*>(c.button)->click();
      else
        m->close();
    });
    EXPECT_EQ(dialog.ShowModal(), c.result) << (c.button ? c.button : "frame");
  }
}

TEST_F(UpdateDialogTest, TheLanguageTableLabelsTheDialog) {
  TMyUpdateProgDialog dialog("ZELMAR Quarrix", "2.5.4.9", "2.6.0.1");
  SetFormLanguage(&dialog);
  EXPECT_EQ(dialog.windowTitle(), "Program Update");
  EXPECT_EQ(dialog.findChild<QLabel*>("Label1")->text(), "Current version:");
  EXPECT_EQ(dialog.findChild<QLabel*>("Label2")->text(), "New version:");
  EXPECT_TRUE(dialog.findChild<QLabel*>("Label3")->text().startsWith("There is new version"));
  EXPECT_EQ(dialog.DownloadButton()->text(), "Download");
  EXPECT_EQ(dialog.WhatsNewButton()->text(), "What's new?");
  EXPECT_EQ(dialog.CancelButton()->text(), "Cancel");
  // Labelling must leave the two version numbers alone, since they are set by the constructor and
  // not by the language table.
  EXPECT_EQ(dialog.CurrentVersionLabel()->text(), "2.5.4.9");
  EXPECT_EQ(dialog.NewVersionLabel()->text(), "2.6.0.1");
}

}  // namespace
