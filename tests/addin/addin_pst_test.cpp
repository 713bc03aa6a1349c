// The Outlook stand-in over a real Outlook data file: the add-in hooks its
// mail folders and reports a message by the entry id deskseek opens it by.
#include <sys/stat.h>

#include "outlook_host_process.h"
#include "platform/mapi/mapi_types.h"
#include "platform/mapi/pff_mapi.h"

namespace {

const std::string kSamplePst = std::string(DESKSEEK_SHARED_FIXTURES) + "/mail/sample.pst";

class OutlookHostPstTest : public OutlookHostTest {
 protected:
  // Starts the host over the data file and waits for "ready".
  void StartPst() {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(kHost.c_str(), kHost.c_str(), "--pst", kSamplePst.c_str(), nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_host_ = in[1];
    from_host_ = out[0];
    ASSERT_TRUE(WaitFor("ready"));
  }
};

TEST_F(OutlookHostPstTest, TheDraftsMessageIsReportedByTheEntryIdTheDataFileOpensItBy) {
  struct stat st {};
  if (stat(kSamplePst.c_str(), &st) != 0) GTEST_SKIP() << "no " << kSamplePst;
  Install();
  StartPst();
  Send("state");
  ASSERT_TRUE(WaitFor("state "));
  auto items = Lines("item ");
  ASSERT_EQ(items.size(), 1u);
  const std::string item = items[0].substr(5);
  const std::string path = item.substr(0, item.rfind(' '));
  const std::string id = item.substr(item.rfind(' ') + 1);
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "\xE4\xB8\x8B\xE6\x9B\xB8\xE3\x81\x8D");  // Drafts
  // The folder is hooked.
  bool hooked = false;
  for (const std::string& a : Lines("advised ")) hooked = hooked || a.substr(8) == path;
  EXPECT_TRUE(hooked);

  std::string with_bars = path;
  for (char& c : with_bars)
    if (c == ' ') c = '|';
  Send("add " + with_bars + " " + id);
  ASSERT_TRUE(WaitFor("added "));
  ASSERT_TRUE(ServeUntil([this] { return broadcasts_ >= 1; }));
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(DrainQueue(),
            std::vector<std::string>{Record(id, path.substr(path.rfind('/') + 1), 0)});

  // The entry id is upper-case hex that opens the message through the
  // data-file provider.
  std::string bytes;
  ASSERT_TRUE(platform::mapi::HexToBytes(id, bytes));
  EXPECT_EQ(platform::mapi::BytesToHex(bytes), id);
  auto provider = platform::mapi::MakePstMapiProvider({{kSamplePst}, [](const std::string&) {}});
  ASSERT_FALSE(platform::mapi::Failed(provider->Initialize(0, 0)));
  std::unique_ptr<platform::mapi::MapiSession> session;
  ASSERT_FALSE(platform::mapi::Failed(provider->LogonEx(0, "", "", 0, session)));
  std::unique_ptr<platform::mapi::MapiMessage> message;
  EXPECT_FALSE(platform::mapi::Failed(session->OpenMessage(bytes, 0, message)));
  EXPECT_TRUE(message);
  session.reset();
  provider->Uninitialize();
}

}  // namespace
