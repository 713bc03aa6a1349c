// TTempNamesInUse: the process's list of its own temporary files that are in
// use (a converter's output, a memory image handed to a converter). The
// cleanup of the "TEMP" folder leaves every listed name alone: Linux reports
// no sharing violation, so an open file has to be known this way.
// TTempNameInUse lists one name for its own lifetime. Thread-safe; a name
// may be listed by several holders at once (it stays listed until the last
// one lets go).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/recursive_lock.h"

class TTempNamesInUse {
 public:
  // The one list of the process.
  static TTempNamesInUse& Instance();

  void Add(const std::string& Path);
  void Remove(const std::string& Path);
  bool Contains(const std::string& Path) const;

 private:
  mutable platform::RecursiveMutex lock_;
  std::map<std::string, int, std::less<>> names_ GUARDED_BY(lock_);
};

class TTempNameInUse {
 public:
  explicit TTempNameInUse(std::string Path) : path_(std::move(Path)) {
    TTempNamesInUse::Instance().Add(path_);
  }
  ~TTempNameInUse() { TTempNamesInUse::Instance().Remove(path_); }
  TTempNameInUse(const TTempNameInUse&) = delete;
  TTempNameInUse& operator=(const TTempNameInUse&) = delete;

 private:
  std::string path_;
};
