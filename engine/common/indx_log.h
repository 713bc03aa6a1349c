// TIndxLog: the engine's append-only debug log. One instance lives in the
// configuration object; every thread writes through it. It is created
// switched off and nothing in the system switches it on, so Write normally
// costs one atomic load. Switched on, each line goes to "log_<n>.txt" in the
// program folder as "hh:nn:ss:zzz <message>" with CR LF; the first line a log
// object writes is a banner of 67 "#" in brackets; a file that holds more
// than 20,000 blocks of 128 bytes rolls over to the next number. Files are
// created 0600 and opened and closed for every line, so others can read them.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

class TIndxLog {
 public:
  TIndxLog();
  TIndxLog(const TIndxLog&) = delete;
  TIndxLog& operator=(const TIndxLog&) = delete;

  // Number 0, Enabled False.
  void Reset();

  // Appends one line when enabled; Level is accepted and not used. Never
  // fails towards the caller: a line that cannot be written is lost.
  void Write(std::string_view message, int level = 0);

  void SetEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }
  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }

  // The folder the files go to (with a trailing "/"); the program folder by
  // default.
  void SetFolder(std::string folder);

  int Number() const;
  std::string FileName() const;

  static constexpr long kBlockSize = 128;
  static constexpr long kMaxBlocks = 20000;

 private:
  std::string FileNameLocked() const;

  mutable std::recursive_mutex lock_;
  std::atomic<bool> enabled_{false};
  int number_ = 0;
  bool banner_pending_ = true;
  std::string folder_;
};
