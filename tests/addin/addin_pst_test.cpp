// The Outlook stand-in over a real Outlook data file: the add-in hooks its
// mail folders and reports a message by the entry id deskseek opens it by.
#include <sys/stat.h>

#include "addin/outlook_host_test.h"
#include "platform/mapi/mapi_types.h"
#include "platform/mapi/pff_mapi.h"

namespace {

const std::string kSamplePst = std::string(DESKSEEK_SHARED_FIXTURES) + "/mail/sample.pst";

using OutlookHostPstTest = OutlookHostTest;

TEST_F(OutlookHostPstTest, TheDraftsMessageIsReportedByTheEntryIdTheDataFileOpensItBy) {
  struct stat st {};
  if (stat(kSamplePst.c_str(), &st) != 0) GTEST_SKIP() << "no " << kSamplePst;
  Install();
  StartPst(kSamplePst);
  const auto [path, id] = OnlyItem();
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "\xE4\xB8\x8B\xE6\x9B\xB8\xE3\x81\x8D");  // Drafts
  // The folder is hooked.
  bool hooked = false;
  for (const std::string& a : Lines("advised ")) hooked = hooked || a.substr(8) == path;
  EXPECT_TRUE(hooked);

  Send("add " + PathArg(path) + " " + id);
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
