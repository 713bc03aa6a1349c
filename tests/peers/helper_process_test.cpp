// The child-process runner the converter libraries parse documents in: the
// child's output copied, its failure, crash or hang turned into an outcome
// (the caller survives), and the memory-image input file.
#include "peers/converter_common/helper_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/converter_common/input_file.h"
#include "peers/converter_common/text_output.h"
#include "peers_test_support.h"
#include "test_support/temp_dir.h"

namespace {

using peers::HelperOutcome;

struct ShellCase {
  const char* name;
  const char* script;
  HelperOutcome outcome;
  const char* output;  // what the output file holds afterwards
};

TEST(HelperProcessTest, OutcomeOfTheChild) {
  const std::vector<ShellCase> cases = {
      {"success", "printf 'one\\ntwo'", HelperOutcome::kSucceeded, "one\ntwo"},
      {"error status", "printf partial; exit 3", HelperOutcome::kFailed, "partial"},
      {"crash", "printf partial; kill -SEGV $$", HelperOutcome::kFailed, "partial"},
      {"abort", "kill -ABRT $$", HelperOutcome::kFailed, ""},
      {"hang", "printf partial; exec sleep 60", HelperOutcome::kTimedOut, "partial"},
      {"hang after closing its output", "exec >&-; exec sleep 60", HelperOutcome::kTimedOut, ""},
  };
  for (const ShellCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir.str() + "out";
    peers::TextOutput output;
    ASSERT_TRUE(output.Open(out.c_str()));
    peers::HelperRun run;
    run.program = "/bin/sh";
    run.args = {"-c", c.script};
    run.output_fd = output.fd();
    run.time_limit = std::chrono::milliseconds(2000);
    EXPECT_EQ(peers::RunHelper(run), c.outcome);
    EXPECT_EQ(peers_test::ReadFile(out), c.output);
  }
}

TEST(HelperProcessTest, MemoryImageBecomesTheChildsInput) {
  std::string image = "first line\n";
  image += std::string(200000, 'z');  // more than a pipe holds
  image += '\0';
  peers::UniqueFd input = peers::MemoryImageFile(image.data(), image.size());
  ASSERT_TRUE(input.valid());
  TempDir dir;
  const std::string out = dir.str() + "out";
  peers::TextOutput output;
  ASSERT_TRUE(output.Open(out.c_str()));
  peers::HelperRun run;
  run.program = "/bin/cat";
  run.input_fd = input.get();
  run.output_fd = output.fd();
  EXPECT_EQ(peers::RunHelper(run), HelperOutcome::kSucceeded);
  EXPECT_EQ(peers_test::ReadFile(out), image);
}

TEST(HelperProcessTest, ProgramThatCannotRunOrOutputThatCannotBeWritten) {
  TempDir dir;
  peers::TextOutput output;
  ASSERT_TRUE(output.Open((dir.str() + "out").c_str()));
  peers::HelperRun run;
  run.output_fd = output.fd();
  for (const char* program : {"/no/such/program", "sh", ""}) {
    SCOPED_TRACE(program);
    run.program = program;
    EXPECT_EQ(peers::RunHelper(run), HelperOutcome::kCannotStart);
  }

  // An output opened for reading only: the copy fails and the child is ended.
  peers::UniqueFd read_only(::open((dir.str() + "out").c_str(), O_RDONLY | O_CLOEXEC));
  run.program = "/bin/sh";
  run.args = {"-c", "printf x; exec sleep 60"};
  run.output_fd = read_only.get();
  EXPECT_EQ(peers::RunHelper(run), HelperOutcome::kOutputFailed);
}

TEST(HelperProcessTest, SourceFileMustBeARegularFile) {
  TempDir dir;
  peers_test::WriteFile(dir.str() + "doc", "x");
  EXPECT_TRUE(peers::OpenSourceFile((dir.str() + "doc").c_str()).valid());
  EXPECT_FALSE(peers::OpenSourceFile(dir.str().c_str()).valid());
  EXPECT_FALSE(peers::OpenSourceFile((dir.str() + "missing").c_str()).valid());
  EXPECT_FALSE(peers::OpenSourceFile("").valid());
  EXPECT_FALSE(peers::OpenSourceFile(nullptr).valid());
  // A FIFO without a writer is refused at once instead of waiting for one.
  ASSERT_EQ(::mkfifo((dir.str() + "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(peers::OpenSourceFile((dir.str() + "fifo").c_str()).valid());
}

}  // namespace
