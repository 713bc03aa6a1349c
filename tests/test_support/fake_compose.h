// A fake mail client and desktop opener for the item-action tests: shell
// scripts in a test's folder that write the arguments they were started
// with (each ended by a NUL byte) to a file, which the test then reads.
// The action starts them without waiting, so the test waits for the file.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Writes an executable script at Path that records its arguments in Out.
inline void WriteArgumentRecorder(const std::string& Path, const std::string& Out) {
  std::ofstream script(Path, std::ios::trunc);
  script << "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" << Out << ".part' && mv '" << Out
         << ".part' '" << Out << "'\n";
  script.close();
  chmod(Path.c_str(), 0700);
}

// The arguments recorded in Out, once the file is there (a minute at most);
// the file is removed. Empty when it never came.
inline std::vector<std::string> WaitForArguments(const std::string& Out) {
  for (int i = 0; i < 6000; ++i) {
    std::ifstream in(Out, std::ios::binary);
    if (in) {
      std::stringstream ss;
      ss << in.rdbuf();
      const std::string all = ss.str();
      std::vector<std::string> args;
      size_t start = 0;
      for (size_t nul = all.find('\0'); nul != std::string::npos; nul = all.find('\0', start)) {
        args.push_back(all.substr(start, nul - start));
        start = nul + 1;
      }
      unlink(Out.c_str());
      return args;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}
