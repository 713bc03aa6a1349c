// IoError: what made a file call fail: the operation ("open", "read",
// "write", "sync", "rename", "remove", "size"), the file's path and the
// system's error (errno). The file handles keep the last failure of their
// calls; the engine's file streams and saves keep the first failure they
// meet (Note), so that the line reporting it can say which file could not
// be read or written and why ("/home/u/INDX/1_d: No space left on device")
// instead of guessing.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct IoError {
  std::string Path;
  int Errno = 0;
  // The failed call; empty when the noting side did not say.
  std::string_view Op;

  bool Known() const { return Errno != 0; }
  // Keeps the first failure: a later one is the consequence of it.
  void Note(const std::string& FilePath, int Error, std::string_view Operation = {}) {
    if (Errno != 0 || Error == 0) return;
    Path = FilePath;
    Errno = Error;
    Op = Operation;
  }
  void Note(const IoError& Other) { Note(Other.Path, Other.Errno, Other.Op); }
  // Notes errno of the call that failed just now (EIO when it left none, as
  // a write cut short without an error does).
  void NoteErrno(const std::string& FilePath, std::string_view Operation = {});
  void Clear() {
    Path.clear();
    Errno = 0;
    Op = {};
  }
  // The system's text of the error (strerror); empty when none is known.
  std::string ErrorText() const;
  // "<path>: <error text>"; empty when none is known.
  std::string Text() const;
  // Line followed by ": " and Text() when a failure is known, else Line.
  std::string After(std::string_view Line) const;
  // Line followed by ": " and ErrorText() when a failure is known, else
  // Line: for a line that names the file already.
  std::string ErrorAfter(std::string_view Line) const;
  // A full disk (no space left, or the disk quota used up).
  bool DiskFull() const;
};

}  // namespace platform
