/*
 * Feeds registered window messages to a TMainWindowMessages and checks which main window hooks it
 * calls, and in what order. A test writes a command and text into the named memory block, passes a
 * message number with a sender handle to DefaultHandler, and compares the names recorded by the
 * hooks. One handler object serves all cases of a loop, so the recorded calls and the exit flags
 * under test are cleared before each case.
 */
#include "ui/messages/app_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "platform/named_memory.h"
#include "platform/window_messages.h"
#include "test_support/runtime_dir_env.h"
#include "ui/messages/toolbar_query.h"

namespace {

// The handler is built with kOwn as its own handle, so the two values only have to differ.
constexpr int32_t kOwn = 4242;
constexpr int32_t kOther = 17;

// Each hook appends one word to a single list, so one comparison checks both which hooks ran and
// their order. A search also records its text.
class RecordingHooks : public TMainWindowHooks {
 public:
  void ShowFromTray() override { calls.push_back("show"); }
  void BringToFront() override { calls.push_back("front"); }
  void SearchAllData(const std::string& Text) override { calls.push_back("search " + Text); }
  void StopIndexing() override { calls.push_back("stop"); }
  void UpdateIndex() override { calls.push_back("update"); }
  void RebuildIndex() override { calls.push_back("rebuild"); }
  void ShowOptions() override { calls.push_back("options"); }
  void CloseMainWindow() override { calls.push_back("close"); }
  void PlugMessage() override { calls.push_back("plug"); }
  std::vector<std::string> calls;
};

class AppMessagesTest : public RuntimeDirEnv {
 protected:
  void SetUp() override {
    RuntimeDirEnv::SetUp();
    block_ = platform::NamedMemory::Create(kToolBarMapName, kToolBarQuerySize);
    ASSERT_TRUE(block_);
    // With this left false, a command is read from the block but its hook is not called.
    messages_.FormReady = true;
  }
  // Copies the text without a terminating zero; the length field alone tells the reader where it
  // ends. Bytes of a longer earlier text stay in the block behind it. The text must fit the block,
  // as nothing here cuts it.
  void WriteToolBar(int32_t command, const std::string& text) {
    platform::le::PutI32(block_->data() + kToolBarCommand, command);
    platform::le::PutI32(block_->data() + kToolBarLength, static_cast<int32_t>(text.size()));
    std::memcpy(block_->data() + kToolBarText, text.data(), text.size());
  }

  std::unique_ptr<platform::NamedMemory> block_;
  RecordingHooks hooks_;
  // Declared after hooks_ because members are built in order and the constructor takes the hooks.
  TMainWindowMessages messages_{hooks_, kOwn};
};

// The numbers are given out at run time, so each name is registered again and must yield the same
// number.
TEST_F(AppMessagesTest, TheToolBarsMessagesAreRegisteredUnderTheirNames) {
  EXPECT_EQ(messages_.Numbers.ToolBarSearch,
            platform::RegisterWindowMessage("Zelmar ToolBar Search Q"));
  EXPECT_EQ(messages_.Numbers.ChangeFocus, platform::RegisterWindowMessage("Zelmar Change Focus"));
  EXPECT_EQ(messages_.Numbers.ExternalExit,
            platform::RegisterWindowMessage("Zelmar External Exit"));
  EXPECT_EQ(messages_.Numbers.PlugMsg, platform::RegisterWindowMessage("Zelmar WM Plug Msg"));
}

// The sender's handle is the first parameter: a message this process sent
// itself is left to the default handling, except the exit.
TEST_F(AppMessagesTest, EachMessageByItsSenderHandle) {
  WriteToolBar(ecSearch, "report");
  const TAppMessageNumbers& n = messages_.Numbers;
  struct Case {
    uint32_t message;
    int64_t wparam;
    int64_t lparam;
    bool handled;
    std::vector<std::string> calls;
  };
  // The same block content serves every row. ToolBarSearch from 17 gives show, front and "search
  // report"; from 4242 it returns false and calls nothing.
  const Case cases[] = {
      {n.ExternalExit, kOther, 0, true, {"close"}},
      {n.ExternalExit, kOwn, 0, true, {"close"}},
      {n.ToolBarSearch, kOther, 0, true, {"show", "front", "search report"}},
      {n.ToolBarSearch, kOwn, 0, false, {}},
      // The own handle in the second parameter does not make it the sender.
      {n.ToolBarSearch, 0, kOwn, true, {"show", "front", "search report"}},
      {n.ChangeFocus, kOther, 0, true, {"show"}},
      {n.ChangeFocus, kOwn, 0, false, {}},
      {n.PlugMsg, kOther, 0, true, {"plug"}},
      {n.PlugMsg, kOwn, 0, false, {}},
      {platform::RegisterWindowMessage("Some Other Message"), kOther, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::RegisteredMessageName(c.message) + " from " + std::to_string(c.wparam));
    hooks_.calls.clear();
    // Without this reset the second exit row would pass on the flags set by the first.
    messages_.ExitRequested = false;
    messages_.ExitConfirmed = false;
    EXPECT_EQ(messages_.DefaultHandler(c.message, c.wparam, c.lparam), c.handled);
    EXPECT_EQ(hooks_.calls, c.calls);
    if (c.message == n.ExternalExit) {
      EXPECT_TRUE(messages_.ExitRequested);
      EXPECT_TRUE(messages_.ExitConfirmed);
    }
  }
}

TEST_F(AppMessagesTest, EveryCommandBringsTheProgramToTheFrontFirst) {
  struct Case {
    int32_t command;
    std::vector<std::string> calls;
  };
  // Values without a command, such as 7 and -1, end like ecNone: the window is shown, but nothing
  // is brought to the front or run.
  const Case cases[] = {
      {ecNone, {"show"}},
      {ecSearch, {"show", "front", "search q"}},
      {ecStopIndexing, {"show", "front", "stop"}},
      {ecUpdateIndex, {"show", "front", "update"}},
      {ecShowOptions, {"show", "front", "options"}},
      {ecExit, {"show", "front", "close"}},
      {ecRebuildIndex, {"show", "front", "rebuild"}},
      {7, {"show"}},
      {-1, {"show"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    WriteToolBar(c.command, "q");
    hooks_.calls.clear();
    messages_.ExitConfirmed = false;
    messages_.DefaultHandler(messages_.Numbers.ToolBarSearch, kOther, 0);
    EXPECT_EQ(hooks_.calls, c.calls);
    // An exit by command asks, unlike the exit message.
    if (c.command == ecExit) {
      EXPECT_TRUE(messages_.ExitRequested);
      EXPECT_FALSE(messages_.ExitConfirmed);
    }
  }
}

TEST_F(AppMessagesTest, BeforeTheWindowIsReadyTheCommandIsReadButNotRun) {
  messages_.FormReady = false;
  WriteToolBar(ecUpdateIndex, "");
  // The message still counts as handled, and the command stays in ToolBarCommand after the call.
  EXPECT_TRUE(messages_.DefaultHandler(messages_.Numbers.ToolBarSearch, kOther, 0));
  EXPECT_EQ(hooks_.calls, std::vector<std::string>{"show"});
  EXPECT_EQ(messages_.ToolBarCommand, ecUpdateIndex);
}

TEST_F(AppMessagesTest, AtStartUpASearchIsSkippedOtherCommandsRun) {
  messages_.ToolBarCommand = ecSearch;
  messages_.ToolBarQueryText = "q";
  // The fields are set directly, without a message, so no "show" is expected: that call belongs to
  // the message handling, not to running the command.
  messages_.ExecuteExternalCommand(true);
  EXPECT_TRUE(hooks_.calls.empty());
  messages_.ToolBarCommand = ecStopIndexing;
  messages_.ExecuteExternalCommand(true);
  EXPECT_EQ(hooks_.calls, (std::vector<std::string>{"front", "stop"}));
}

}  // namespace
