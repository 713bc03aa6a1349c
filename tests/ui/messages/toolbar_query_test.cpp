/*
 * Checks that a command and its text are read from the shared memory block within its bounds, and
 * that a reader whose block is closed yields zero and an empty text.
 */
#include "ui/messages/toolbar_query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/little_endian.h"
#include "platform/named_memory.h"
#include "test_support/runtime_dir_env.h"

namespace {

class ToolBarQueryTest : public RuntimeDirEnv {};

TEST_F(ToolBarQueryTest, TheTextIsTakenAsLengthSaysButNeverBeyondTheBlock) {
  auto block = platform::NamedMemory::Create(kToolBarMapName, kToolBarQuerySize);
  ASSERT_TRUE(block);
  // Different first and last letters reveal a text that is shifted or cut by one byte.
  std::string full(kToolBarMaxText, 'q');
  full[0] = 'a';
  full[kToolBarMaxText - 1] = 'z';
  std::memcpy(block->data() + kToolBarText, full.data(), full.size());
  struct Case {
    int32_t length;
    std::string text;
  };
  // A length of 5000 is cut to the 1024 bytes the block holds, and a negative one counts as empty.
  const Case cases[] = {
      {0, ""}, {1, "a"}, {1024, full}, {5000, full}, {-1, ""}, {INT32_MIN, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    platform::le::PutI32(block->data() + kToolBarCommand, ecSearch);
    platform::le::PutI32(block->data() + kToolBarLength, c.length);
    int32_t command = -1;
    // Both outputs start with wrong values, so a read that leaves them untouched fails.
    std::string text = "old";
    ReadToolBarQuery(command, text);
    EXPECT_EQ(command, ecSearch);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(ToolBarQueryTest, WithoutTheBlockTheReadGivesNothing) {
  // A reader whose block is closed reads no command and no text.
  TMsgGet reader;
  reader.CloseMap();
  int32_t command = 5;
  std::string text = "old";
  reader.Read(command, text);
  EXPECT_EQ(command, 0);
  EXPECT_EQ(text, "");
}

}  // namespace
