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

void TIndxLog::Reset() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  number_ = 0;
  enabled_.store(false, std::memory_order_relaxed);
}

void TIndxLog::SetFolder(std::string folder) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  folder_ = std::move(folder);
}

void TIndxLog::SetBounded(bool on) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  bounded_ = on;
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

std::string TIndxLog::FileNameLocked() const {
  return FileNameOf(number_);
}

std::string TIndxLog::FileNameOf(int number) const {
  std::string folder = folder_.empty() ? platform::ProgramFolder() : folder_;
  return folder + "log_" + std::to_string(number) + ".txt";
}

void TIndxLog::Write(std::string_view message, int level) {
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
    if (bounded_) {
      // Only the last full file is kept beside the current one.
      if (::stat(name.c_str(), &st) == 0 && st.st_size / kBlockSize > kMaxBlocks)
        ::rename(name.c_str(), FileNameOf(1).c_str());
    } else {
      while (::stat(name.c_str(), &st) == 0 && st.st_size / kBlockSize > kMaxBlocks) {
        ++number_;
        name = FileNameLocked();
      }
    }
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    std::string out;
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

void TLogTo::PutShaped(std::string_view Message, int Level) const {
  std::string line;
  line.reserve(prefix_.size() + Message.size());
  line.append(prefix_);
  if (!one_line_) {
    line.append(Message);
  } else {
    for (size_t i = 0; i < Message.size(); ++i) {
      const char c = Message[i];
      if (c != '\r' && c != '\n') {
        line.push_back(c);
        continue;
      }
      while (i + 1 < Message.size() && (Message[i + 1] == '\r' || Message[i + 1] == '\n' ||
                                        Message[i + 1] == ' ' || Message[i + 1] == '\t'))
        ++i;
      if (line.size() > prefix_.size() && line.back() != ' ' && i + 1 < Message.size())
        line.push_back(' ');
    }
  }
  log_->Write(line, Level);
}
