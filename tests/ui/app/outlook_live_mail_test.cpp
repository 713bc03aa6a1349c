// Live Outlook mail end to end: a windowless deskseek with Outlook mail
// enabled over the sample data file, the Outlook stand-in running the
// add-in over the same file; the message the stand-in reports as new is
// found through the toolbar stand-in, and reporting it changed leaves one
// copy in the index.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "addin/outlook_host_process.h"
#include "pipeline/config/indx_conf.h"
#include "platform/mapi/pff_mapi.h"
#include "test_support/installed_program.h"

namespace {

using namespace std::chrono_literals;

const std::string kSamplePst = std::string(DESKSEEK_SHARED_FIXTURES) + "/mail/sample.pst";

class OutlookLiveMailTest : public OutlookHostProcessTest {
 protected:
  void SetUp() override {
    OutlookHostProcessTest::SetUp();
    home_ = tmp_.str() + "home/";
    std::filesystem::create_directories(home_ + "program");
  }
  void TearDown() override {
    for (pid_t pid : started_)
      if (kill(pid, 0) == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    OutlookHostProcessTest::TearDown();
  }

  // A program of the install folder with the test's home, registry store
  // and runtime folder, windowless, its output going to log.
  pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
              const std::string& log) {
    const pid_t pid = deskseek::test::SpawnInstalledProgram(program, args, log, home_);
    started_.push_back(pid);
    return pid;
  }
  std::string Log(const std::string& name) const {
    std::ifstream in(tmp_.str() + name + ".log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The index log of deskseek (its index folder below its home).
  std::string IndexLog() const {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home_ + "program"))
      if (e.path().filename() == "log_0.txt") {
        std::ifstream in(e.path());
        std::stringstream ss;
        ss << in.rdbuf();
        all += ss.str();
      }
    return all;
  }
  static int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Polls deskseek's log (serving the broadcasts that reach the test).
  bool WaitForLog(const std::string& what, int times = 1, std::chrono::seconds limit = 90s) {
    return ServeUntil([&] { return Occurrences(Log("deskseek"), what) >= times; }, limit);
  }
  // One toolbar search; true when deskseek answered it.
  bool Search(const std::string& word) {
    const int before = Occurrences(Log("deskseek"), "documents found");
    pid_t pid =
        Spawn("deskseek-toolbar", {"--command", "1", "--text", word}, tmp_.str() + "toolbar.log");
    if (!ServeUntil([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 90s)) return false;
    return WaitForLog("documents found", before + 1, 5s);
  }

  std::string home_;
  std::vector<pid_t> started_;
};

TEST_F(OutlookLiveMailTest, AMessageReportedByTheAddInIsFoundAndAChangeLeavesOneCopy) {
  struct stat st {};
  if (stat(kSamplePst.c_str(), &st) != 0) GTEST_SKIP() << "no " << kSamplePst;
  // Outlook mail only, over the sample file; the registry stands for a
  // machine of its own.
  std::ofstream(home_ + "program/conf.txt") << "[global]\ndebug_log=all\n[2]\n6=\n[file_dirs]\n";
  using platform::RegRoot;
  for (const auto& [root, key] :
       {std::pair{RegRoot::CurrentUser,
                  "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"},
        std::pair{RegRoot::LocalMachine,
                  "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"},
        std::pair{RegRoot::LocalMachine, "Software\\Clients\\Mail"},
        std::pair{RegRoot::ClassesRoot, "mailto"}})
    ASSERT_TRUE(platform::RegKey::Open(root, key, platform::RegAccess::Create)) << key;
  auto outlook = platform::RegKey::Open(RegRoot::CurrentUser, platform::mapi::kOutlookSettingsKey,
                                        platform::RegAccess::Create);
  ASSERT_TRUE(outlook);
  ASSERT_TRUE(outlook->WriteString(platform::mapi::kDataFilesValue, kSamplePst));
  // The run timers stopped: a new index's first update would otherwise
  // index the mail 5 s after the start, on a slow machine before the first
  // search.
  auto program = platform::RegKey::Open(RegRoot::CurrentUser, TINDXCONF::kProgramKey,
                                        platform::RegAccess::Create);
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->WriteBool("timers_stopped", true));
  Install();

  Spawn("deskseek", {}, tmp_.str() + "deskseek.log");
  ASSERT_TRUE(WaitForLog("[Start-up] ready")) << Log("deskseek");
  StartPst(kSamplePst);
  const auto [path, id] = OnlyItem();
  ASSERT_FALSE(id.empty());

  // Nothing indexed: no update run started.
  ASSERT_TRUE(Search("test"));
  EXPECT_EQ(Occurrences(Log("deskseek"), "[Search] 0 documents found"), 1) << Log("deskseek");

  Send("add " + PathArg(path) + " " + id);
  ASSERT_TRUE(WaitFor("added "));
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (Occurrences(Log("deskseek"), "[Search] 1 documents found") == 0 &&
         std::chrono::steady_clock::now() < deadline)
    Search("test");
  ASSERT_EQ(Occurrences(Log("deskseek"), "[Search] 1 documents found"), 1) << Log("deskseek");

  // The change is one more record and broadcast; the item is indexed again
  // in place of its copy.
  const int broadcasts = broadcasts_;
  Send("change " + id);
  ASSERT_TRUE(WaitFor("changed "));
  ASSERT_TRUE(ServeUntil([&] { return broadcasts_ > broadcasts; }));
  // The live step read the changed item a second time.
  const std::string read_line = "[SPIDER] Mail key=" + id;
  ASSERT_TRUE(ServeUntil([&] { return Occurrences(IndexLog(), read_line) >= 2; }, 90s))
      << IndexLog();
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(Search("test"));
    std::this_thread::sleep_for(200ms);
  }
  const std::string log = Log("deskseek");
  EXPECT_EQ(Occurrences(log, "[Search] 2 documents found"), 0) << log;
  EXPECT_EQ(Occurrences(log, "[Search] 1 documents found"), 11) << log;
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
