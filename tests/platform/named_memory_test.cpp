/*
 * Tests zero-filled memory blocks that are shared by name through files in a private runtime
 * folder. A block lives as long as something holds it, in this process or another, and the next
 * Create after that starts from zeros. Forked children show that the death of a process ends its
 * hold. The fixture supplies the folder as well as the fork and join helpers.
 */
#include "platform/named_memory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/runtime_folder.h"
#include "test_support/runtime_dir_env.h"

namespace {

using platform::NamedMemory;

class NamedMemoryTest : public RuntimeDirEnv {};

TEST_F(NamedMemoryTest, SecondCreateOpensTheSameBytesAndSaysItExisted) {
  bool existed = true;
  auto first = NamedMemory::Create("block", 16, &existed);
  ASSERT_TRUE(first);
  EXPECT_FALSE(existed);
  // A new block must be zeroed throughout before the test writes to it.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(first->data()[i], 0) << i;
  first->data()[3] = 42;

  auto second = NamedMemory::Create("block", 16, &existed);
  ASSERT_TRUE(second);
  EXPECT_TRUE(existed);
  EXPECT_EQ(second->data()[3], 42);
  second->data()[4] = 7;
  EXPECT_EQ(first->data()[4], 7);

  auto opened = NamedMemory::Open("block", 16);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->data()[3], 42);
}

TEST_F(NamedMemoryTest, WithoutHolderTheMemoryIsGoneAndStartsZeroed) {
  {
    auto m = NamedMemory::Create("gone", 8);
    ASSERT_TRUE(m);
    m->data()[0] = 9;
  }
  // Open never creates: with the only holder gone, it gives nothing.
  EXPECT_FALSE(NamedMemory::Open("gone", 8));
  bool existed = true;
  auto again = NamedMemory::Create("gone", 8, &existed);
  ASSERT_TRUE(again);
  EXPECT_FALSE(existed);
  EXPECT_EQ(again->data()[0], 0);
}

TEST_F(NamedMemoryTest, AHolderKilledWithoutEndingLeavesNoHolder) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The child keeps the block and never returns. Its byte through the pipe tells the parent that
  // the block is held and written, so the parent need not guess a delay.
  pid_t child = Fork([&] {
    auto m = NamedMemory::Create("killed", 8);
    if (!m) return 1;
    m->data()[1] = 5;
    char c = 'r';
    if (write(ready[1], &c, 1) != 1) return 1;
    for (;;) pause();
  });
  char c = 0;
  // Blocks until the child has reported.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  {
    // The parent's own handle must end with this block. If it lived on, the memory would still
    // have a holder after the child's death.
    bool existed = false;
    auto while_held = NamedMemory::Create("killed", 8, &existed);
    ASSERT_TRUE(while_held);
    EXPECT_TRUE(existed);
    EXPECT_EQ(while_held->data()[1], 5);
  }
  // SIGKILL cannot be caught, so no destructor runs in the child. The join makes sure that it is
  // gone before Create is tried again.
  kill(child, SIGKILL);
  Join(child);
  close(ready[0]);
  close(ready[1]);

  bool existed = true;
  auto after = NamedMemory::Create("killed", 8, &existed);
  ASSERT_TRUE(after);
  EXPECT_FALSE(existed);
  EXPECT_EQ(after->data()[1], 0);
}

TEST_F(NamedMemoryTest, NamesWithSlashesStayInTheFolder) {
  auto m = NamedMemory::Create("../a/b", 4);
  ASSERT_TRUE(m);
  // The slashes and the ".." in the name must not lead to a path outside the shared folder.
  EXPECT_EQ(std::filesystem::path(m->path()).parent_path().string() + "/", SharedFolder());
}

TEST_F(NamedMemoryTest, TheSharedFolderIsPrivateAndALinkInItsPlaceIsRefused) {
  ASSERT_EQ(platform::RuntimeFolder(), SharedFolder());
  struct stat st {};
  ASSERT_EQ(stat(SharedFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The real folder has to go first, so that the link can take its name.
  std::filesystem::remove_all(SharedFolder());
  std::filesystem::create_directory(tmp_.str() + "elsewhere");
  std::filesystem::create_directory_symlink(tmp_.str() + "elsewhere", tmp_.str() + "deskseek");
  EXPECT_EQ(platform::RuntimeFolder(), "");
  EXPECT_FALSE(NamedMemory::Create("x", 4));
}

}  // namespace
