// Shared by the store reader's tests: a configuration whose log is switched
// on and written into a test folder, and reading a whole file.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "engine/common/indx_conf_base.h"

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LoggingConf : public TIndxConfBase {
 public:
  explicit LoggingConf(const std::string& folder) {
    Log.SetFolder(folder);
    Log.SetEnabled(true);
  }
  std::string LogText() { return ReadWhole(Log.FileName()); }
};
