#include "ui/instance/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/little_endian.h"
#include "platform/named_memory.h"
#include "platform/named_mutex.h"
#include "test_support/runtime_dir_env.h"
#include "test_support/temp_dir.h"

namespace {

constexpr const char* kName = "deskseekSYSB1983456";

class SingleInstanceTest : public RuntimeDirEnv {
 protected:
  // A view of the block as another process sees it.
  void SetUp() override {
    RuntimeDirEnv::SetUp();
    view_ = platform::NamedMemory::Create(kName, kInstanceInfoSize);
    ASSERT_TRUE(view_);
  }
  int32_t Count() const { return platform::le::GetI32(view_->data() + kInstanceCount); }
  int32_t First() const { return platform::le::GetI32(view_->data() + kInstanceFirstHandle); }
  void SetCount(int32_t v) { platform::le::PutI32(view_->data() + kInstanceCount, v); }

  std::unique_ptr<platform::NamedMemory> view_;
};

TEST(InstanceMappingNameTest, ProgramFileNameWithTheSuffixAndNoBackslashes) {
  EXPECT_EQ(InstanceMappingName("/opt/deskseek/bin/deskseek"), "deskseekSYSB1983456");
  EXPECT_EQ(InstanceMappingName("deskseek"), "deskseekSYSB1983456");
  EXPECT_EQ(InstanceMappingName("./de\\sk"), "deskSYSB1983456");
}

TEST_F(SingleInstanceTest, TheFirstIsAdmittedTheSecondIsToldTheFirstsHandle) {
  int32_t other = -1;
  auto first = std::make_unique<TSingleInstance>(kName);
  EXPECT_FALSE(first->CheckPrevious(100, other, 1));
  EXPECT_EQ(other, 0);
  EXPECT_EQ(First(), 100);
  EXPECT_EQ(Count(), 1);

  TSingleInstance second(kName);
  EXPECT_TRUE(second.CheckPrevious(200, other, 1));
  EXPECT_EQ(other, 100);
  EXPECT_EQ(Count(), 1);

  first.reset();
  EXPECT_EQ(Count(), 0);
}

// A second instance that was turned away must not lower the count of the
// running one when it ends, or a third start would be admitted beside it.
TEST_F(SingleInstanceTest, ARefusedInstanceLeavesTheCountAloneWhenItEnds) {
  TSingleInstance first(kName);
  int32_t other = 0;
  ASSERT_FALSE(first.CheckPrevious(100, other, 1));
  {
    TSingleInstance second(kName);
    ASSERT_TRUE(second.CheckPrevious(200, other, 1));
    EXPECT_FALSE(second.InstanceCounted());
  }
  EXPECT_EQ(Count(), 1);
  TSingleInstance third(kName);
  EXPECT_TRUE(third.CheckPrevious(300, other, 1));
  EXPECT_EQ(other, 100);
}

TEST_F(SingleInstanceTest, TheCountIsReadAndRaisedOnlyUnderTheLock) {
  auto mutex = platform::NamedMutex::Create(kName);
  ASSERT_TRUE(mutex);
  ASSERT_TRUE(mutex->Lock(platform::NamedMutex::kInfinite));
  std::atomic<bool> result{false};
  std::thread blocked([&] {
    TSingleInstance late(kName);
    int32_t other = 0;
    result = late.CheckPrevious(100, other, 1);
  });
  // The count is read and raised only under the lock: while it is held
  // here, the start waiting for it has changed nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(First(), 0);
  mutex->Unlock();
  blocked.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(Count(), 0);  // admitted, then ended
}

// A start that never got the lock counted nothing, so its end must not
// lower the count of the instance that runs (the lock is held here for the
// whole wait of the start, which then gives up).
TEST_F(SingleInstanceTest, AStartNotGrantedTheLockLeavesTheCountAloneWhenItEnds) {
  TSingleInstance first(kName);
  int32_t other = 0;
  ASSERT_FALSE(first.CheckPrevious(100, other, 1));
  auto mutex = platform::NamedMutex::Create(kName);
  ASSERT_TRUE(mutex);
  ASSERT_TRUE(mutex->Lock(platform::NamedMutex::kInfinite));
  auto late = std::make_unique<TSingleInstance>(kName);
  bool refused = false;
  std::thread start([&] { refused = late->CheckPrevious(200, other, 1); });
  start.join();
  mutex->Unlock();
  EXPECT_TRUE(refused);
  EXPECT_FALSE(late->InstanceCounted());
  late.reset();
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(First(), 100);
}

TEST_F(SingleInstanceTest, ADamagedCountIsReadWithinItsBounds) {
  struct Case {
    int32_t stored;
    bool admitted;
  };
  for (const Case& c : {Case{-5, true}, Case{0, true}, Case{1, false}, Case{1000000, false}}) {
    SCOPED_TRACE(c.stored);
    SetCount(c.stored);
    TSingleInstance instance(kName);
    int32_t other = 0;
    EXPECT_EQ(!instance.CheckPrevious(100, other, 1), c.admitted);
    if (c.admitted) {
      EXPECT_EQ(Count(), 1);
      TSingleInstance next(kName);
      EXPECT_TRUE(next.CheckPrevious(200, other, 1));
    }
  }
}

TEST_F(SingleInstanceTest, ACountThatFellToZeroWhileTheBlockLivedAdmitsTheNextStart) {
  platform::le::PutI32(view_->data() + kInstanceFirstHandle, 77);
  SetCount(0);
  TSingleInstance instance(kName);
  int32_t other = 0;
  EXPECT_FALSE(instance.CheckPrevious(100, other, 1));
  EXPECT_EQ(First(), 100);
  EXPECT_EQ(Count(), 1);
}

}  // namespace

// A block that cannot be created says nothing of another instance: the start
// is not taken for a second one (which would end it without a window), it
// is told that the rule cannot be applied, and it counts nothing.
TEST(SingleInstanceUnavailableTest, ABlockThatCannotBeCreatedIsNotAnotherInstance) {
  TempDir tmp;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string old = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
  // A file where the runtime folder would be.
  std::ofstream(tmp.str() + "deskseek") << "x";
  {
    TSingleInstance instance(kName);
    int32_t other = -1;
    EXPECT_FALSE(instance.CheckPrevious(100, other, 1));
    EXPECT_TRUE(instance.Unavailable());
    EXPECT_FALSE(instance.InstanceCounted());
    EXPECT_EQ(other, 0);
  }
  if (saved)
    setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}
