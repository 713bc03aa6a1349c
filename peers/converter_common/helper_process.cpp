// Child-process runner of the converter libraries (see helper_process.h).
#include "peers/converter_common/helper_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "peers/converter_common/unique_fd.h"

// POSIX leaves this declaration to the program; passing it on gives the child the caller's
// environment.
extern char** environ;

namespace peers {

namespace {

using Clock = std::chrono::steady_clock;

// Owns the list of descriptor steps the child performs before the helper starts. ok_ keeps the
// destructor from destroying a list whose init failed.
class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// write may take fewer bytes than asked, so the loop moves past what was taken: if 40000 of 65536
// bytes go out, the next call offers the remaining 25536. An interrupted call is repeated; any
// other error returns false, possibly after part of the data was written.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

enum class ReapResult { kEnded, kStillRunning, kGone };

// Waits until the child ends or the deadline passes. kGone: the child cannot
// be waited for (someone else reaped it), so its pid must not be signalled.
ReapResult Reap(pid_t pid, Clock::time_point deadline, int* status) {
  // waitpid has no timeout, so this polls every 5 ms. The child is checked before the clock, so
  // one that has already ended counts as ended even at the deadline.
  for (;;) {
    pid_t done = ::waitpid(pid, status, WNOHANG);
    if (done == pid) return ReapResult::kEnded;
    if (done < 0 && errno != EINTR) return ReapResult::kGone;
    if (Clock::now() >= deadline) return ReapResult::kStillRunning;
    timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

// A close-on-exec copy of fd numbered above the standard descriptors. A
// caller that has closed its standard input or output gets such low numbers
// from open() and pipe(); the child's descriptors 0 and 1 are set up from
// ours in order, so none of ours may be one of them.
UniqueFd CopyAboveStdio(int fd) {
  return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

// SIGKILL cannot be caught or ignored, so the wait may block without a deadline. The wait also
// removes the zombie. The pid must belong to a child not yet reaped.
void KillAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

HelperOutcome RunHelper(const HelperRun& run) {
  // One deadline, taken before any setup, covers the start, the copying and the final wait, so
  // these phases share the time limit.
  const Clock::time_point deadline = Clock::now() + run.time_limit;
  if (run.program.empty() || run.program[0] != '/' || run.output_fd < 0) {
    return HelperOutcome::kCannotStart;
  }

  int pipe_fds[2];
  // Close-on-exec keeps a program started by another thread from inheriting the write end, which
  // would hold back the end of file awaited below.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return HelperOutcome::kCannotStart;
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);
  // If the write end were descriptor 0, the input's dup2 onto 0 would replace it before it could
  // be copied to 1. The read end may stay low because only the parent uses it.
  if (write_end.get() <= STDERR_FILENO) {
    write_end = CopyAboveStdio(write_end.get());
    if (!write_end.valid()) return HelperOutcome::kCannotStart;
  }
  int input_fd = run.input_fd;
  UniqueFd input_copy;
  if (input_fd >= 0 && input_fd <= STDERR_FILENO) {
    input_copy = CopyAboveStdio(input_fd);
    if (!input_copy.valid()) return HelperOutcome::kCannotStart;
    input_fd = input_copy.get();
  }

  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return HelperOutcome::kCannotStart;
  // The child performs these steps in the order they are added. The closefrom step must stay last,
  // because the dup2 steps still read from descriptors above 2 that it closes.
  if (input_fd >= 0) {
    posix_spawn_file_actions_adddup2(actions.get(), input_fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  // Blocked and ignored signals would otherwise carry over into the helper through exec.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t all_signals;
  sigfillset(&all_signals);
  posix_spawnattr_setsigmask(attributes.get(), &no_signals);
  posix_spawnattr_setsigdefault(attributes.get(), &all_signals);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The pointers refer to strings owned by run, which outlive the spawn call. The list must end
  // with a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(run.program.c_str()));
  for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (::posix_spawn(&pid, run.program.c_str(), actions.get(), attributes.get(), argv.data(),
                    environ) != 0) {
    return HelperOutcome::kCannotStart;
  }
  // While the parent held its own write end, the read below would never report the end of the
  // child's output.
  write_end.Close();

  // Copy the child's output until it closes its end.
  std::array<char, 65536> buffer;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so less than one whole millisecond left already counts as timed
    // out.
    if (left.count() <= 0) {
      KillAndReap(pid);
      return HelperOutcome::kTimedOut;
    }
    pollfd watch{read_end.get(), POLLIN, 0};
    // Waiting at most a second at a time keeps the value within int and brings the loop back to
    // the deadline check, even when the child writes nothing.
    int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      KillAndReap(pid);
      return HelperOutcome::kFailed;
    }
    if (ready == 0) continue;
    ssize_t n = ::read(read_end.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      KillAndReap(pid);
      return HelperOutcome::kFailed;
    }
    if (n == 0) break;
    if (!WriteAll(run.output_fd, buffer.data(), static_cast<size_t>(n))) {
      KillAndReap(pid);
      return HelperOutcome::kOutputFailed;
    }
  }

  // The child closed its output; it normally ends right after.
  int status = 0;
  switch (Reap(pid, deadline, &status)) {
    case ReapResult::kEnded:
      break;
    case ReapResult::kStillRunning:
      KillAndReap(pid);
      return HelperOutcome::kTimedOut;
    case ReapResult::kGone:
      return HelperOutcome::kFailed;
  }
  // The end of output alone proves nothing, since a helper can write part of its text and then
  // crash or exit with an error.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return HelperOutcome::kSucceeded;
  return HelperOutcome::kFailed;
}

}  // namespace peers
