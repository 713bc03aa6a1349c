// TIndxLog: the program's append-only debug log. One instance lives in the
// configuration object; every thread and every layer writes through it. A
// new object is switched off (Write then costs one atomic load); the
// program's configuration switches it on, into the index folder, as its
// "debug_log" setting says. Switched on, each line goes to "log_<n>.txt" as
// "hh:nn:ss:zzz <message>" with CR LF; the first line a log object writes is
// a banner of 67 "#" in brackets; a file that holds more than 20,000 blocks
// of 128 bytes rolls over to the next number, or, bounded, is kept as
// "log_1.txt" while "log_0.txt" starts anew, so that the log never takes more
// than two files. Files are created 0600 and opened and closed for every
// line, so others can read them.
#pragma once

#include <atomic>
#include <climits>
#include <concepts>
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

  // Levels, given by every line: 0 errors and main steps, 1 notices a user
  // needs (an item passed over, a folder left unwatched), 2 to 9 details
  // (the steps of each document and search).
  static constexpr int kError = 0;
  static constexpr int kNotice = 1;
  static constexpr int kDetail = 2;

  // Appends one line when enabled and its level is within the limit. Never
  // fails towards the caller: a line that cannot be written is lost.
  void Write(std::string_view message, int level);

  void SetEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }
  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }

  // Lines of a higher level are dropped; every level is written until this
  // is set. Callers pass 0 for errors and main steps, 2 to 9 for details.
  void SetMaxLevel(int level) { max_level_.store(level, std::memory_order_relaxed); }
  // A line of this level would be written (for callers whose message costs
  // something to build).
  bool Wants(int level) const {
    return Enabled() && level <= max_level_.load(std::memory_order_relaxed);
  }

  // Bounded: a full "log_0.txt" is renamed "log_1.txt" (the older one goes)
  // and the line starts a new "log_0.txt"; the number stays 0.
  void SetBounded(bool on);

  // The folder the files go to (with a trailing "/"); the program folder by
  // default.
  void SetFolder(std::string folder);

  int Number() const;
  std::string FileName() const;

  static constexpr long kBlockSize = 128;
  static constexpr long kMaxBlocks = 20000;

 private:
  std::string FileNameLocked() const;
  std::string FileNameOf(int number) const;

  mutable std::recursive_mutex lock_;
  std::atomic<bool> enabled_{false};
  std::atomic<int> max_level_{INT_MAX};
  bool bounded_ = false;
  int number_ = 0;
  bool banner_pending_ = true;
  std::string folder_;
};

// TLogTo: how a part writes to the log: the log it was given (none: every
// line is dropped) and the level test. Each line states its level. A
// message that costs something to build is given as a callable, called only
// when the line is kept (a dropped line then costs an atomic load):
//   TLogTo Log(&conf.Log);
//   Log("[INDX_OPEN] Cannot read the header", TIndxLog::kError);
//   Log([&] { return "[SPIDER] Indexing " + path; }, TIndxLog::kDetail);
// WithPrefix gives a logger that opens each of its lines with a tag, for a
// part whose lines are written by code that does not know it
// (Log.WithPrefix("[ITEM_ACTION] ")); OneLine one that folds the line breaks
// of its lines, for lines that carry names and texts from mail or files.
// Appends Text to Out with each run of CR and LF (and the blanks after it)
// written as one space, none at the end nor at Out's Start (where the
// folded text begins): a text from mail or files kept on one line.
void AppendOneLine(std::string& Out, std::string_view Text, size_t Start);

class TLogTo {
 public:
  constexpr TLogTo() = default;
  constexpr explicit TLogTo(TIndxLog* Log) : log_(Log) {}

  TIndxLog* Sink() const { return log_; }
  // The same log, each line opened by Prefix (in place of the prefix this
  // logger has). Prefix is not copied: it must outlive the logger (a
  // literal).
  TLogTo WithPrefix(std::string_view Prefix) const {
    TLogTo out(*this);
    out.prefix_ = Prefix;
    return out;
  }
  // The same log, each run of CR and LF in a line (with the blanks after
  // it) written as one space, none at the line's end.
  TLogTo OneLine() const {
    TLogTo out(*this);
    out.one_line_ = true;
    return out;
  }
  // A line of Level would be written.
  bool Wants(int Level) const { return log_ != nullptr && log_->Wants(Level); }
  void operator()(std::string_view Message, int Level) const {
    if (Wants(Level)) Put(Message, Level);
  }
  template <class MakeMessage>
  requires std::invocable<MakeMessage&>
  void operator()(MakeMessage&& Make, int Level) const {
    if (Wants(Level)) Put(Make(), Level);
  }
  // A callable writing the line it is given at Level (for RunGuarded).
  auto At(int Level) const {
    return [log = *this, Level](const std::string& Line) { log(Line, Level); };
  }

 private:
  void Put(std::string_view Message, int Level) const {
    if (prefix_.empty() && !one_line_) {
      log_->Write(Message, Level);
      return;
    }
    PutShaped(Message, Level);
  }
  void PutShaped(std::string_view Message, int Level) const;

  TIndxLog* log_ = nullptr;
  std::string_view prefix_;
  bool one_line_ = false;
};
