// The program deskseek and the toolbar stand-in as real processes, each test
// with its own program folder, registry store and runtime folder. Waits are
// bounded polls; nothing asserts on how long a step took.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/search/search_thread.h"
#include "platform/little_endian.h"
#include "platform/mapi/pff_mapi.h"
#include "platform/named_memory.h"
#include "platform/registry.h"
#include "plugmsg/plug_msg_format.h"
#include "plugmsg/plug_msg_send.h"
#include "readers/outlook/my_mapi.h"
#include "test_support/installed_program.h"
#include "test_support/runtime_dir_env.h"
#include "ui/messages/toolbar_query.h"

namespace {

using namespace std::chrono_literals;

// Guards against hangs only.
constexpr auto kGuard = 90s;

// The toolbar block as a toolbar leaves it after a search for Text; the
// block lives while the returned holder does.
std::unique_ptr<platform::NamedMemory> HoldToolBarSearch(const std::string& Text) {
  auto block = platform::NamedMemory::Create(kToolBarMapName, kToolBarQuerySize);
  if (!block) return block;
  platform::le::PutI32(block->data() + kToolBarCommand, ecSearch);
  platform::le::PutI32(block->data() + kToolBarLength, static_cast<int32_t>(Text.size()));
  std::memcpy(block->data() + kToolBarText, Text.data(), Text.size());
  return block;
}

class DeskseekProcessTest : public RuntimeDirEnv {
 protected:
  void SetUp() override {
    RuntimeDirEnv::SetUp();
    home_ = tmp_.str() + "home/";
    std::filesystem::create_directories(home_ + "program");
  }
  void TearDown() override {
    for (pid_t pid : started_)
      if (kill(pid, 0) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    RuntimeDirEnv::TearDown();
  }

  // Starts a program of the install folder with the test's environment,
  // its stderr (and stdout) going to log.
  pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
              const std::string& log, bool Window = false) {
    const pid_t pid = deskseek::test::SpawnInstalledProgram(program, args, log, home_,
                                                            tmp_.str() + "registry", Window);
    started_.push_back(pid);
    return pid;
  }
  pid_t StartDeskseek(const std::vector<std::string>& args = {},
                      const std::string& name = "first") {
    return Spawn("deskseek", args, LogPath(name));
  }
  std::string LogPath(const std::string& name) const { return tmp_.str() + name + ".log"; }

  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  bool WaitForLine(const std::string& name, const std::string& what, int times = 1,
                   std::chrono::milliseconds wait = kGuard) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
      if (Occurrences(Read(LogPath(name)), what) >= times) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // The exit code, or -1 when the process did not exit normally in time.
  static int WaitExit(pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + kGuard;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (done < 0) return -1;
      std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  int Toolbar(const std::vector<std::string>& args) {
    return WaitExit(Spawn("deskseek-toolbar", args, LogPath("toolbar")));
  }
  // A first instance that is ready for messages.
  pid_t StartFirst(const std::vector<std::string>& args = {}) {
    pid_t pid = StartDeskseek(args);
    EXPECT_TRUE(WaitForLine("first", "[Start-up] ready")) << Read(LogPath("first"));
    return pid;
  }
  static std::string From(const char* message, pid_t pid) {
    return std::string("handled \"") + message + "\" from " + std::to_string(pid);
  }
  static bool Alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }
  // Settings that index one folder of the home, "docs/" with one text file,
  // every detail logged, on a machine of its own; the folder's path.
  std::string IndexOneFolderOnAMachineOfItsOwn() {
    const std::string tree = home_ + "docs/";
    std::filesystem::create_directories(tree);
    std::ofstream(tree + "one.txt") << "a plain file";
    std::ofstream(home_ + "program/conf.txt")
        << "[global]\ndebug_log=all\n[1]\n3=.txt\n[2]\n6=\n[file_dirs]\n"
        << tree << "=\n";
    StandForAMachine();
    return tree;
  }
  // The index log of the program (its index folder below its home).
  std::string IndexLog() const {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home_))
      if (e.path().filename() == "log_0.txt") all += Read(e.path().string());
    return all;
  }
  bool WaitForIndexLog(const std::string& what) const {
    const auto end = std::chrono::steady_clock::now() + kGuard;
    while (std::chrono::steady_clock::now() < end) {
      if (IndexLog().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The programs' registry store stands for a machine of its own: empty
  // shell-folder keys (else the machine's system folders, /tmp among them,
  // keep the test's files out of the index) and empty mail-client anchors.
  void StandForAMachine() {
    const char* kShellFolders =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const char* old = std::getenv("DESKSEEK_REGISTRY");
    const std::string saved = old ? old : "";
    setenv("DESKSEEK_REGISTRY", (tmp_.str() + "registry").c_str(), 1);
    platform::ResetRegistryCaches();
    using platform::RegRoot;
    const std::pair<RegRoot, const char*> keys[] = {
        {RegRoot::CurrentUser, kShellFolders},
        {RegRoot::LocalMachine, kShellFolders},
        {RegRoot::LocalMachine, "Software\\Clients\\Mail"},
        {RegRoot::ClassesRoot, "mailto"}};
    for (const auto& [root, path] : keys)
      EXPECT_TRUE(platform::RegKey::Open(root, path, platform::RegAccess::Create)) << path;
    if (old)
      setenv("DESKSEEK_REGISTRY", saved.c_str(), 1);
    else
      unsetenv("DESKSEEK_REGISTRY");
    platform::ResetRegistryCaches();
  }

  std::string home_;
  std::vector<pid_t> started_;
};

TEST_F(DeskseekProcessTest, ASecondStartHandsOverAndEndsWhileTheFirstRuns) {
  pid_t first = StartFirst();
  pid_t second = StartDeskseek({}, "second");
  EXPECT_EQ(WaitExit(second), 0);
  EXPECT_TRUE(WaitForLine("first", From("Zelmar Change Focus", second)));
  EXPECT_NE(
      Read(LogPath("second")).find("another instance runs (handle " + std::to_string(first) + ")"),
      std::string::npos);
  // The second start never got as far as the engine.
  EXPECT_EQ(Read(LogPath("second")).find("engine started"), std::string::npos);

  pid_t third = StartDeskseek({"stb"}, "third");
  EXPECT_EQ(WaitExit(third), 0);
  EXPECT_TRUE(WaitForLine("first", From("Zelmar ToolBar Search Q", third)));
  EXPECT_TRUE(Alive(first));
}

TEST_F(DeskseekProcessTest, AKilledFirstInstanceDoesNotBlockTheNextStart) {
  pid_t killed = StartFirst();
  kill(killed, SIGKILL);
  EXPECT_EQ(WaitExit(killed), -1);
  const std::string stale_socket = SharedFolder() + "win/" + std::to_string(killed);
  ASSERT_TRUE(std::filesystem::exists(stale_socket));
  ASSERT_TRUE(std::filesystem::exists(SharedFolder() + "deskseekSYSB1983456"));

  pid_t next = StartDeskseek({}, "next");
  ASSERT_TRUE(WaitForLine("next", "[Start-up] ready")) << Read(LogPath("next"));
  pid_t second = StartDeskseek({}, "second");
  EXPECT_EQ(WaitExit(second), 0);
  EXPECT_TRUE(WaitForLine("next", From("Zelmar Change Focus", second)));
  EXPECT_FALSE(std::filesystem::exists(stale_socket));
  EXPECT_TRUE(Alive(next));
}

TEST_F(DeskseekProcessTest, ToolBarBlocksReachTheSearchWithinTheBlock) {
  StartFirst();
  const std::string text(5000, 'k');
  struct Case {
    const char* length;
    std::string query;
  };
  const Case cases[] = {
      {"0", ""},
      {"1024", std::string(1024, 'k')},
      {"5000", std::string(1024, 'k')},
      {"-1", ""},
  };
  int searches = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(Toolbar({"--command", "1", "--length", c.length, "--text", text}), 0);
    ++searches;
    ASSERT_TRUE(WaitForLine("first", "[Search] query", searches));
    const std::string log = Read(LogPath("first"));
    const size_t last = log.rfind("[Search] query \"");
    EXPECT_EQ(log.substr(last, log.find('\n', last) - last), "[Search] query \"" + c.query + "\"");
  }
}

// The toolbar's search runs on the first instance's engine, over what its
// update run indexed, and the first instance logs the found count.
TEST_F(DeskseekProcessTest, AToolbarSearchRunsOnTheFirstInstancesIndex) {
  const std::string tree = home_ + "docs/";
  std::filesystem::create_directories(tree + "sub");
  std::ofstream(tree + "one.txt") << "a zebraword here";
  std::ofstream(tree + "sub/two.txt") << "the zebraword again";
  std::ofstream(tree + "three.txt") << "nothing of the kind";
  std::ofstream(home_ + "program/conf.txt") << "[global]\n[1]\n3=.txt\n[file_dirs]\n"
                                            << tree << "=\n";
  StandForAMachine();
  StartFirst();
  const std::string found = "[Search] 2 documents found";

  // Nothing is indexed yet.
  ASSERT_EQ(Toolbar({"--command", "1", "--text", "zebraword"}), 0);
  ASSERT_TRUE(WaitForLine("first", "documents found")) << Read(LogPath("first"));
  EXPECT_NE(Read(LogPath("first")).find("[Search] 0 documents found"), std::string::npos);

  // The toolbar's update, then its search again until the run has stored
  // both documents (one search at a time, each answered before the next).
  ASSERT_EQ(Toolbar({"--command", "3"}), 0);
  int searches = 1;
  const auto end = std::chrono::steady_clock::now() + kGuard;
  while (Read(LogPath("first")).find(found) == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    ASSERT_EQ(Toolbar({"--command", "1", "--text", "zebraword"}), 0);
    // A search that finds the window's connection busy (the preview reading
    // the row the last result selected) ends without an answer; the next
    // one asks again.
    WaitForLine("first", "documents found", searches + 1, 2s);
    searches = Occurrences(Read(LogPath("first")), "documents found");
  }
  const std::string log = Read(LogPath("first"));
  EXPECT_NE(log.find(found), std::string::npos) << log;
  EXPECT_EQ(log.find("[Search] 3 documents found"), std::string::npos);
}

// A toolbar search on damaged index files is answered with its refusal and
// the reason, on stderr and in the log, never with a found count.
TEST_F(DeskseekProcessTest, AToolbarSearchOnDamagedIndexFilesIsAnsweredWithItsRefusal) {
  const std::string tree = home_ + "docs/";
  std::filesystem::create_directories(tree);
  std::ofstream(tree + "one.txt") << "a okapiword here";
  std::ofstream(tree + "two.txt") << "the okapiword again";
  std::ofstream(home_ + "program/conf.txt") << "[global]\n[1]\n3=.txt\n[file_dirs]\n"
                                            << tree << "=\n";
  StandForAMachine();
  pid_t first = StartFirst();
  ASSERT_EQ(Toolbar({"--command", "3"}), 0);
  const auto end = std::chrono::steady_clock::now() + kGuard;
  while (Read(LogPath("first")).find("[Search] 2 documents found") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    ASSERT_EQ(Toolbar({"--command", "1", "--text", "okapiword"}), 0);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(Read(LogPath("first")).find("[Search] 2 documents found"), std::string::npos);
  kill(first, SIGTERM);
  ASSERT_EQ(WaitExit(first), 0);

  // Every dictionary record counts more documents than its postings hold.
  const std::string words = home_ + "program/INDX/1_w";
  std::fstream f(words, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f);
  const auto size = static_cast<int64_t>(std::filesystem::file_size(words));
  ASSERT_GT(size, 0);
  uint8_t count[4];
  platform::le::PutI32(count, 0x7fffff00);
  for (int64_t at = 16; at + 4 <= size; at += 20) {
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(count), 4);
  }
  f.close();

  StartDeskseek({}, "again");
  ASSERT_TRUE(WaitForLine("again", "[Start-up] ready")) << Read(LogPath("again"));
  ASSERT_EQ(Toolbar({"--command", "1", "--text", "okapiword"}), 0);
  // The answer, whichever it is.
  const auto answered = std::chrono::steady_clock::now() + kGuard;
  std::string log;
  while (std::chrono::steady_clock::now() < answered) {
    log = Read(LogPath("again"));
    if (log.find("[Search] no result: ") != std::string::npos ||
        log.find("documents found") != std::string::npos)
      break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(log.find(std::string("[Search] no result: ") + kSearchIndexDamagedWhy),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("documents found"), std::string::npos) << log;
}

// Searches sent back to back: each one the program takes gets an answer in
// its log, its result or the reason it has none (another search was
// running), never silence.
TEST_F(DeskseekProcessTest, EveryToolbarSearchSentBackToBackIsAnswered) {
  const std::string tree = home_ + "docs/";
  std::filesystem::create_directories(tree);
  std::ofstream(tree + "one.txt") << "a quaggaword here";
  std::ofstream(home_ + "program/conf.txt") << "[global]\n[1]\n3=.txt\n[file_dirs]\n"
                                            << tree << "=\n";
  StandForAMachine();
  StartFirst();
  constexpr int kSearches = 12;
  for (int i = 0; i < kSearches; ++i)
    ASSERT_EQ(Toolbar({"--command", "1", "--text", "quaggaword"}), 0);
  ASSERT_TRUE(WaitForLine("first", "[Search] query \"quaggaword\"", kSearches))
      << Read(LogPath("first"));
  // The queries still waiting for their answer, in the log's order; the
  // program's own searches (at start, and again when a run ends) log an
  // answer with no query before it.
  auto unanswered = [this] {
    std::istringstream log(Read(LogPath("first")));
    int waiting = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.find("[Search] query \"quaggaword\"") != std::string::npos)
        ++waiting;
      else if (waiting > 0 && (line.find("documents found") != std::string::npos ||
                               line.find("[Search] no result: ") != std::string::npos))
        --waiting;
    }
    return waiting;
  };
  const auto end = std::chrono::steady_clock::now() + kGuard;
  while (unanswered() > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(unanswered(), 0) << Read(LogPath("first"));
}

TEST_F(DeskseekProcessTest, StbAndHideCountOnlyInLowerCaseAsTheFirstArgument) {
  // The toolbar block as a toolbar left it, held by this test.
  auto block = HoldToolBarSearch("from the toolbar");
  ASSERT_TRUE(block);

  pid_t first = StartFirst({"stb"});
  // The first search uses the toolbar's text, and the start-up command does
  // not search a second time.
  EXPECT_EQ(Occurrences(Read(LogPath("first")), "[Search] query \"from the toolbar\""), 1);

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"stb"}, "Zelmar ToolBar Search Q"},
      {{"STB"}, "Zelmar Change Focus"},
      {{"Stb"}, "Zelmar Change Focus"},
      {{"hide", "stb"}, "Zelmar Change Focus"},
      {{"stb", "hide"}, "Zelmar ToolBar Search Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    pid_t second = StartDeskseek(c.args, "second");
    EXPECT_EQ(WaitExit(second), 0);
    EXPECT_TRUE(WaitForLine("first", From(c.message, second)));
  }
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first), 0);

  for (const char* arg : {"hide", "HIDE"}) {
    SCOPED_TRACE(arg);
    std::filesystem::remove(LogPath("first"));
    pid_t hidden = StartFirst({arg});
    EXPECT_EQ(Read(LogPath("first")).find("ready, hidden") != std::string::npos,
              std::string(arg) == "hide");
    kill(hidden, SIGTERM);
    EXPECT_EQ(WaitExit(hidden), 0);
  }
}

// With its window, a start with "stb" runs one search at start-up, the
// window's first, for the toolbar's text: never the whole index first.
TEST_F(DeskseekProcessTest, AWindowStartedWithStbSearchesOnlyForTheToolbarsText) {
  auto block = HoldToolBarSearch("from the toolbar");
  ASSERT_TRUE(block);
  IndexOneFolderOnAMachineOfItsOwn();

  pid_t first = Spawn("deskseek", {"stb"}, LogPath("first"), /*Window=*/true);
  ASSERT_TRUE(WaitForLine("first", "[Start-up] ready")) << Read(LogPath("first"));
  // Later searches (after the first run) repeat the first one's text.
  const std::string searched = "[Search] window search \"from the toolbar\"";
  ASSERT_TRUE(WaitForIndexLog(searched)) << IndexLog();
  const std::string log = IndexLog();
  const size_t first_search = log.find("[Search] window search");
  EXPECT_EQ(log.substr(first_search, searched.size()), searched) << log;
  EXPECT_EQ(Occurrences(Read(LogPath("first")), "[Search] query \"from the toolbar\""), 1);
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first), 0) << Read(LogPath("first"));
}

TEST_F(DeskseekProcessTest, MessagesCarryingTheReceiversOwnHandleAreIgnoredButTheExit) {
  pid_t first = StartFirst();
  const std::string own = std::to_string(first);
  for (const char* message :
       {"Zelmar Change Focus", "Zelmar ToolBar Search Q", "Zelmar WM Plug Msg"}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(Toolbar({"--message", message, "--wparam", own, "--no-write"}), 0);
    EXPECT_TRUE(WaitForLine("first", std::string("ignored \"") + message + "\" from " + own));
  }
  EXPECT_EQ(Read(LogPath("first")).find("shown from the tray"), std::string::npos);
  EXPECT_EQ(Toolbar({"--message", "Zelmar External Exit", "--wparam", own, "--no-write"}), 0);
  EXPECT_EQ(WaitExit(first), 0);
  EXPECT_TRUE(WaitForLine("first", "[Exit] ended"));
}

// The end of the session runs the save of the live changes before the end,
// and the log says what it did: with nothing changed since the start, it
// says so and claims no save.
TEST_F(DeskseekProcessTest, TheEndOfTheSessionSavesTheLiveChangesFirstAndSaysWhatItDid) {
  // Settings of its own, so that no source of the default settings (the
  // live mail connection among them) is at work when the signal comes; the
  // index log, in full, is shown when the check fails.
  std::ofstream(home_ + "program/conf.txt") << "[global]\ndebug_log=all\n";
  pid_t first = StartFirst();
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first), 0);
  const std::string log = Read(LogPath("first"));
  const size_t said = log.find("no live changes to save");
  ASSERT_NE(said, std::string::npos) << log << Read(home_ + "program/INDX/log_0.txt");
  EXPECT_LT(said, log.find("[Exit] ended"));
  EXPECT_EQ(log.find("[Exit] live changes saved"), std::string::npos) << log;
}

// A save of the live changes at the end that cannot write the index files
// is said to have failed, not to have saved: the fast dump's output name is
// taken by a folder, so the dump cannot be written.
TEST_F(DeskseekProcessTest, AnEndWhoseSaveOfTheLiveChangesFailsSaysSo) {
  const std::string tree = IndexOneFolderOnAMachineOfItsOwn();
  pid_t first = StartFirst();
  ASSERT_TRUE(WaitForIndexLog("[INDX_FINISH] wcount=")) << IndexLog();
  // A live change: the file is written again until its insertion is logged
  // (the folder monitor may start after the run's end).
  const std::string changed = tree + "two.txt";
  const std::string inserted = "Add Doc to SearchDocs, his checksum=" + changed;
  const auto end = std::chrono::steady_clock::now() + kGuard;
  int round = 0;
  while (IndexLog().find(inserted) == std::string::npos && std::chrono::steady_clock::now() < end) {
    std::ofstream(changed) << "zebra words of round " << ++round;
    std::this_thread::sleep_for(300ms);
  }
  ASSERT_NE(IndexLog().find(inserted), std::string::npos) << IndexLog();
  std::filesystem::create_directory(home_ + "program/INDX/1_ttx");
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first), 0);
  const std::string log = Read(LogPath("first"));
  EXPECT_NE(log.find("[Exit] the live changes could not be saved"), std::string::npos)
      << log << IndexLog();
  EXPECT_EQ(log.find("[Exit] live changes saved"), std::string::npos) << log;
}

// The add-in's record and broadcast reach a windowless deskseek: its message
// handler starts the queue's reader on the main thread, the reader takes the
// record, and the live step opens the message by its entry id in the data
// file.
TEST_F(DeskseekProcessTest, AnAddInRecordReachesTheLiveStepOfAWindowlessProgram) {
  const std::string sample = std::string(DESKSEEK_SHARED_FIXTURES) + "/mail/sample.pst";
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "no PST fixture at " << sample;
  const std::string pst = home_ + "mail.pst";
  std::filesystem::copy_file(sample, pst);
  IndexOneFolderOnAMachineOfItsOwn();
  std::string key;
  {
    const char* old = std::getenv("DESKSEEK_REGISTRY");
    const std::string saved = old ? old : "";
    setenv("DESKSEEK_REGISTRY", (tmp_.str() + "registry").c_str(), 1);
    platform::ResetRegistryCaches();
    auto outlook =
        platform::RegKey::Open(platform::RegRoot::CurrentUser, platform::mapi::kOutlookSettingsKey,
                               platform::RegAccess::Create);
    EXPECT_TRUE(outlook && outlook->WriteString(platform::mapi::kDataFilesValue, pst));
    if (old)
      setenv("DESKSEEK_REGISTRY", saved.c_str(), 1);
    else
      unsetenv("DESKSEEK_REGISTRY");
    platform::ResetRegistryCaches();
    platform::mapi::PstMapiOptions options;
    options.DataFiles = {pst};
    TMyMapi mapi(nullptr, platform::mapi::MakePstMapiProvider(options));
    TMyMessage msg;
    ASSERT_TRUE(mapi.Start(msg));
    key = msg.MsgKey;
  }
  ASSERT_FALSE(key.empty());

  StartFirst();
  auto index_log = [&] { return IndexLog(); };
  auto wait_index_log = [&](const std::string& what) { return WaitForIndexLog(what); };
  ASSERT_TRUE(wait_index_log("TFlashMail.ConnectToMapi: Outlook connected")) << index_log();

  TPlugMsgSend sender;
  ASSERT_TRUE(sender.Send(pmMailItem, key + std::string(PlugFieldSeparator) + "Drafts" +
                                          std::string(PlugFieldSeparator) + "0"));
  EXPECT_TRUE(WaitForLine("first", "[Messages] the mail add-in has queued messages"));
  EXPECT_TRUE(wait_index_log("[SPIDER] Mail key=" + key)) << index_log();
  auto block = platform::NamedMemory::Open(kPlugMsgMapName, kPlugQueueSize);
  ASSERT_TRUE(block);
  EXPECT_EQ(platform::le::GetI32(block->data() + kPlugCount), 0);
}

// Each way of ending leaves the program able to start again as the first.
TEST_F(DeskseekProcessTest, ExternalExitTheExitCommandAndSignalsEndTheFirstCleanly) {
  struct Case {
    const char* how;
    std::vector<std::string> toolbar;
    int signal;
  };
  const Case cases[] = {
      {"external exit", {"--message", "Zelmar External Exit", "--no-write"}, 0},
      {"ecExit", {"--command", "5"}, 0},
      {"SIGTERM", {}, SIGTERM},
      {"SIGINT", {}, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove(LogPath("first"));
    pid_t first = StartFirst();
    if (c.signal)
      kill(first, c.signal);
    else
      EXPECT_EQ(Toolbar(c.toolbar), 0) << Read(LogPath("toolbar"));
    EXPECT_EQ(WaitExit(first), 0);
    EXPECT_TRUE(WaitForLine("first", "[Exit] ended"));
  }
}

// With XDG_RUNTIME_DIR at a folder another user planted (and our name in it),
// the program starts all the same, and a second start finds it in the same
// folder and hands over. A runtime folder that cannot be had ends the start
// with an error, never as a second instance with nothing started.
TEST_F(DeskseekProcessTest, TheProgramStartsBesideAPlantedRuntimeDirAndSaysWhenItCannot) {
  const std::string planted = tmp_.str() + "planted";
  for (const std::string& folder : {planted, planted + "/deskseek"}) {
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0777);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
  }
  setenv("XDG_RUNTIME_DIR", planted.c_str(), 1);
  pid_t first = StartFirst();
  pid_t second = StartDeskseek({}, "second");
  EXPECT_EQ(WaitExit(second), 0);
  EXPECT_TRUE(WaitForLine("first", From("Zelmar Change Focus", second)));
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first), 0);

  // A file where the folder in the cache would be.
  unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(home_ + ".cache/deskseek/run");
  std::ofstream(home_ + ".cache/deskseek/run") << "x";
  pid_t refused = StartDeskseek({}, "refused");
  EXPECT_NE(WaitExit(refused), 0);
  const std::string log = Read(LogPath("refused"));
  EXPECT_NE(log.find("deskseek cannot start"), std::string::npos) << log;
  EXPECT_EQ(log.find("another instance runs"), std::string::npos) << log;
  EXPECT_EQ(log.find("engine started"), std::string::npos) << log;
}

// The toolbar's "Options" opens the settings dialog of the window and gets
// its reply at once (the dialog runs after the message's handler); a stop
// signal ends the program with the dialog open (it used to be refused,
// since the window does not exit over an open dialog).
TEST_F(DeskseekProcessTest, TheToolbarsOptionsOpenTheDialogAndAStopSignalStillEnds) {
  pid_t first = Spawn("deskseek", {}, LogPath("first"), /*Window=*/true);
  ASSERT_TRUE(WaitForLine("first", "[Start-up] ready")) << Read(LogPath("first"));
  EXPECT_EQ(Toolbar({"--command", "4"}), 0) << Read(LogPath("toolbar"));
  ASSERT_TRUE(WaitForLine("first", "the settings dialog was asked for"));
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first), 0) << Read(LogPath("first"));
  EXPECT_NE(Read(LogPath("first")).find("[Exit] ended"), std::string::npos);
}

}  // namespace
