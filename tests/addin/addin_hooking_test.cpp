// Which folders the add-in hooks when it connects, with and without faults
// of the object model.
#include <algorithm>

#include "addin/outlook_host_test.h"

namespace {

using Folders = std::vector<std::string>;

const Folders kHooked = {"Personal Folders", "Personal Folders/Inbox", "Personal Folders/Inbox/Sub",
                         "Archive", "Archive/Old"};

TEST_F(OutlookHostTest, HooksTheMailFoldersOfEveryStoreButTheOutboxContactsAndCalendar) {
  Install();
  Start(kTwoStores);
  EXPECT_EQ(Lines("connected ZMOffPlug.addin 0x00000000").size(), 1u);
  EXPECT_EQ(Advised(), kHooked);
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(Lines("unadvise ").size(), kHooked.size());
  EXPECT_EQ(Lines("disconnected ZMOffPlug.addin sinks 0").size(), 1u);
  EXPECT_EQ(Lines("refs 0 sinks 0").size(), 1u);
  EXPECT_EQ(Lines("unloaded ").size(), 1u);
}

struct FaultCase {
  const char* fault;  // --fail CALL[@PATH]
  Folders hooked;
};

TEST_F(OutlookHostTest, EachFaultOfTheModelLeavesTheRestHookedAndConnectsWithSOk) {
  const FaultCase cases[] = {
      // A store whose folder list fails: the next store is still hooked.
      {"Folders@Personal Folders", {"Personal Folders", "Archive", "Archive/Old"}},
      // A store whose item type cannot be read is left out.
      {"DefaultItemType@Personal Folders", {"Archive", "Archive/Old"}},
      // No Outbox known: the Outbox is hooked like any mail folder.
      {"GetDefaultFolder",
       {"Personal Folders", "Personal Folders/Inbox", "Personal Folders/Inbox/Sub",
        "Personal Folders/Outbox", "Personal Folders/Outbox/Child", "Archive", "Archive/Old"}},
      // The Outbox comparison fails: ignored, the folder is hooked.
      {"EntryID@Personal Folders/Outbox",
       {"Personal Folders", "Personal Folders/Inbox", "Personal Folders/Inbox/Sub",
        "Personal Folders/Outbox", "Personal Folders/Outbox/Child", "Archive", "Archive/Old"}},
      // A folder that cannot be advised: its subfolders still are.
      {"Advise@Personal Folders/Inbox",
       {"Personal Folders", "Personal Folders/Inbox/Sub", "Archive", "Archive/Old"}},
      {"Items@Personal Folders/Inbox",
       {"Personal Folders", "Personal Folders/Inbox/Sub", "Archive", "Archive/Old"}},
      {"FindConnectionPoint@Archive",
       {"Personal Folders", "Personal Folders/Inbox", "Personal Folders/Inbox/Sub", "Archive/Old"}},
      // A subfolder list that fails ends the walk of its store only.
      {"Count@Personal Folders/Inbox",
       {"Personal Folders", "Personal Folders/Inbox", "Archive", "Archive/Old"}},
      // No session: nothing hooked, still S_OK.
      {"Session", {}},
  };
  Install();
  for (const FaultCase& c : cases) {
    Start(kTwoStores, {"--fail", c.fault});
    EXPECT_EQ(Lines("connected ZMOffPlug.addin 0x00000000").size(), 1u) << c.fault;
    EXPECT_EQ(Advised(), c.hooked) << c.fault;
    EXPECT_EQ(Stop(), 0) << c.fault;
    EXPECT_EQ(Lines("refs 0 sinks 0").size(), 1u) << c.fault;
    EXPECT_EQ(Lines("unloaded ").size(), 1u) << c.fault;
    lines_.clear();
    seen_ = 0;
  }
}

TEST_F(OutlookHostTest, AFolderMadeAfterConnectingIsNotHooked) {
  Install();
  Start(kTwoStores);
  Send("newfolder Archive New");
  ASSERT_TRUE(WaitFor("newfolder Archive/New"));
  EXPECT_EQ(Advised(), kHooked);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(OutlookHostTest, DisconnectingUnhooksEveryFolderAndLetsTheLibraryGo) {
  Install();
  Start(kTwoStores);
  Send("disconnect");
  ASSERT_TRUE(WaitFor("unloaded "));
  EXPECT_EQ(Lines("disconnected ZMOffPlug.addin sinks 0").size(), 1u);
  EXPECT_EQ(Lines("unadvise ").size(), kHooked.size());
  EXPECT_EQ(Lines("refs 0 sinks 0").size(), 1u);
  EXPECT_TRUE(Advised().empty());
  // Nothing is reported any more.
  Send("add Personal|Folders/Inbox");
  ASSERT_TRUE(WaitFor("added "));
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(DrainQueue().empty());
  EXPECT_EQ(broadcasts_, 0);
}

}  // namespace
