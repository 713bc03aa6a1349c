// OutlookHostTest: OutlookHostProcessTest that also holds the add-in queue
// open for the whole test (so it outlives the host) and reads the records
// the add-in wrote.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "addin/outlook_host_process.h"
#include "plugmsg/plug_msg_get.h"
#include "test_support/log_capture.h"

class OutlookHostTest : public OutlookHostProcessTest {
 protected:
  void SetUp() override {
    OutlookHostProcessTest::SetUp();
    queue_ = std::make_unique<TPlugMsgGet>(QuietLog());
    ASSERT_TRUE(queue_->Mapped());
  }
  void TearDown() override {
    Stop();
    queue_.reset();
    OutlookHostProcessTest::TearDown();
  }

  // Every record in the queue, oldest first.
  std::vector<std::string> DrainQueue() {
    std::vector<std::string> out;
    int32_t kind = 0;
    std::string text;
    while (queue_->Get(kind, text)) {
      EXPECT_EQ(kind, pmMailItem);
      out.insert(out.begin(), text);
    }
    return out;
  }

  std::unique_ptr<TPlugMsgGet> queue_;
};
