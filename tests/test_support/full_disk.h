// FullDisk: a full disk for the test's own process. While an object lives,
// writes that would make a file larger than the limit set with Limit fail
// with EFBIG, as they fail with ENOSPC on a full disk (SIGXFSZ is ignored so
// the write returns the error). It lowers the soft RLIMIT_FSIZE only, and
// puts the limit and the signal's handling back when it ends.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace deskseek::test {

class FullDisk {
 public:
  FullDisk() {
    ok_ = getrlimit(RLIMIT_FSIZE, &normal_) == 0;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ok_ = ok_ && sigaction(SIGXFSZ, &ignore, &old_action_) == 0;
  }
  ~FullDisk() {
    if (!ok_) return;
    setrlimit(RLIMIT_FSIZE, &normal_);
    sigaction(SIGXFSZ, &old_action_, nullptr);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // Files may grow to Bytes; false when the limit could not be set.
  bool Limit(rlim_t Bytes) {
    struct rlimit lim = normal_;
    lim.rlim_cur = Bytes;
    return ok_ && setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  // Space is back: the limit the process had.
  bool Lift() { return ok_ && setrlimit(RLIMIT_FSIZE, &normal_) == 0; }

 private:
  bool ok_ = false;
  struct rlimit normal_ {};
  struct sigaction old_action_ {};
};

}  // namespace deskseek::test
