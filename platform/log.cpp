/*
 * Appends time-stamped lines to numbered text files, opening and closing the file for each line.
 * Write drops unwanted levels, formats the line, picks the file by size and appends; TLogTo puts
 * its prefix before a message and passes it on to Write. lock_ guards the folder, the file number
 * and the mode, and exceptions raised while writing end inside Write.
 */
#include "platform/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/date_time.h"
#include "platform/file_handle.h"
#include "platform/program_dir.h"

TIndxLog::TIndxLog() {
  Reset();
}

// The folder and the bounded mode keep their values.
void TIndxLog::Reset() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  number_ = 0;
  enabled_.store(false, std::memory_order_relaxed);
}

void TIndxLog::SetFolder(std::string folder) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // FileNameOf joins folder and name directly, so the slash must be there. An empty folder stays
  // empty, which selects the program's folder.
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  folder_ = std::move(folder);
}

void TIndxLog::SetBounded(bool on) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  bounded_ = on;
  // Bounded mode writes to log_0.txt and moves a full file to log_1.txt, so the number must be 0.
  if (on) number_ = 0;
}

int TIndxLog::Number() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return number_;
}

std::string TIndxLog::FileName() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return FileNameLocked();
}

// The caller holds lock_.
std::string TIndxLog::FileNameLocked() const {
  return FileNameOf(number_);
}

std::string TIndxLog::FileNameOf(int number) const {
  std::string folder = folder_.empty() ? platform::ProgramFolder() : folder_;
  return folder + "log_" + std::to_string(number) + ".txt";
}

void TIndxLog::Write(std::string_view message, int level) {
  // Tested before the lock and the formatting, so an unwanted message costs neither.
  if (!Wants(level)) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    std::string line = platform::FormatLogTime(platform::NowDateTime());
    line.push_back(' ');
    line.append(message);
    line.append("\r\n");

    // Find the current file: roll over past every file that holds more than
    // kMaxBlocks blocks (a missing file ends the search), or,
    // bounded, move a full file aside.
    std::string name = FileNameLocked();
    struct stat st {};
    // The rename replaces an earlier log_1.txt, and the open below then creates a new current
    // file.
    if (bounded_) {
      // Only the last full file is kept beside the current one.
      if (::stat(name.c_str(), &st) == 0 && st.st_size / kBlockSize > kMaxBlocks)
        ::rename(name.c_str(), FileNameOf(1).c_str());
    } else {
      // The division drops the remainder, so a file is full once it holds kMaxBlocks + 1 whole
      // blocks. number_ keeps its new value, and the next write starts its search there.
      while (::stat(name.c_str(), &st) == 0 && st.st_size / kBlockSize > kMaxBlocks) {
        ++number_;
        name = FileNameLocked();
      }
    }
    // O_NOFOLLOW makes the open fail when the log's name is a symbolic link.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    std::string out;
    // Reached only after a successful open, so a failed one leaves the banner pending for the next
    // line.
    if (banner_pending_) {
      out = "[" + std::string(67, '#') + "]\r\n";
      banner_pending_ = false;
    }
    out += line;
    platform::WriteAllFd(fd, out.data(), out.size());
    ::close(fd);
  } catch (...) {
    // A line that cannot be formatted or written is lost; the caller goes on.
  }
}

// Each line break, with the breaks and blanks after it, becomes one space: "a\r\n  b\n" gives "a
// b". Breaks at the start or the end add nothing.
void AppendOneLine(std::string& Out, std::string_view Text, size_t Start) {
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c != '\r' && c != '\n') {
      Out.push_back(c);
      continue;
    }
    while (i + 1 < Text.size() && (Text[i + 1] == '\r' || Text[i + 1] == '\n' ||
                                   Text[i + 1] == ' ' || Text[i + 1] == '\t'))
      ++i;
    // Start marks where the message begins in Out, so a prefix already there does not count as
    // text before the break.
    if (Out.size() > Start && Out.back() != ' ' && i + 1 < Text.size()) Out.push_back(' ');
  }
}

void TLogTo::PutShaped(std::string_view Message, int Level) const {
  std::string line;
  line.reserve(prefix_.size() + Message.size());
  line.append(prefix_);
  if (one_line_)
    AppendOneLine(line, Message, prefix_.size());
  else
    line.append(Message);
  log_->Write(line, Level);
}
