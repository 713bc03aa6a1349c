// LogCapture: a debug log switched on in a folder of its own, for tests that
// check which lines a part writes. To() is the logger to hand the part;
// Lines() reads the lines back as they were written, without the time that
// opens each and without the banner; Clear() forgets them. QuietLog() is a
// logger whose log stays switched off, for tests that want no lines at all.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/log.h"
#include "test_support/temp_dir.h"

class LogCapture {
 public:
  LogCapture() {
    log_.SetFolder(dir_.str());
    log_.SetEnabled(true);
  }

  TIndxLog& Log() { return log_; }
  TLogTo To() { return TLogTo(&log_); }

  // Drops what was written so far.
  void Clear() {
    std::error_code ec;
    std::filesystem::remove(dir_.path() / "log_0.txt", ec);
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_.path() / "log_0.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // "hh:nn:ss:zzz " opens each line; the banner has none.
      const size_t space = line.find(' ');
      if (line.empty() || line.front() == '[' || space == std::string::npos) continue;
      lines.push_back(line.substr(space + 1));
    }
    return lines;
  }

 private:
  TempDir dir_;
  TIndxLog log_;
};

inline TLogTo QuietLog() {
  static TIndxLog quiet;
  return TLogTo(&quiet);
}
