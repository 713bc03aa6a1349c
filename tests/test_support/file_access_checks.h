// FileAccessChecks: makes file permissions bind the calling thread even when
// the tests run as root. Root passes every permission check through the
// capabilities CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH; while an object
// lives they are taken out of the calling thread's effective set (they stay
// permitted, so the destructor can put them back). Threads started meanwhile
// by this thread inherit the reduced set. Without root nothing needs to
// change and Active() is true at once.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

class FileAccessChecks {
 public:
  FileAccessChecks() {
    if (::geteuid() != 0) {
      active_ = true;
      return;
    }
    if (!Get(saved_)) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~(Bit(CAP_DAC_OVERRIDE) | Bit(CAP_DAC_READ_SEARCH));
    active_ = Set(reduced);
    restore_ = active_;
  }
  ~FileAccessChecks() {
    if (restore_) Set(saved_);
  }
  FileAccessChecks(const FileAccessChecks&) = delete;
  FileAccessChecks& operator=(const FileAccessChecks&) = delete;

  // Permissions now bind this thread.
  bool Active() const { return active_; }

 private:
  static uint32_t Bit(int cap) { return 1u << (cap & 31); }
  static bool Get(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
  }
  static bool Set(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
  }

  __user_cap_data_struct saved_[2] = {};
  bool active_ = false;
  bool restore_ = false;
};
