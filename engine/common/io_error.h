// TIoError: what made a write of a file fail: the file's path and the
// system's error (errno). The file streams keep the first failure they
// meet, and a save keeps the first failure of its files, so that the line
// reporting the failure, and the status line after it, can say which file
// could not be written and why ("/home/u/INDX/1_d: No space left on
// device") instead of guessing.
#pragma once

#include <string>
#include <string_view>

struct TIoError {
  std::string Path;
  int Errno = 0;

  bool Known() const { return Errno != 0; }
  // Keeps the first failure: a later one is the consequence of it.
  void Note(const std::string& FilePath, int Error) {
    if (Errno != 0 || Error == 0) return;
    Path = FilePath;
    Errno = Error;
  }
  void Note(const TIoError& Other) { Note(Other.Path, Other.Errno); }
  // Notes errno of the call that failed just now (EIO when it left none, as
  // a write cut short without an error does).
  void NoteErrno(const std::string& FilePath);
  void Clear() {
    Path.clear();
    Errno = 0;
  }
  // The system's text of the error (strerror); empty when none is known.
  std::string ErrorText() const;
  // "<path>: <error text>"; empty when none is known.
  std::string Text() const;
  // Line followed by ": " and Text() when a failure is known, else Line.
  std::string After(std::string_view Line) const;
  // A full disk (no space left, or the disk quota used up).
  bool DiskFull() const;
};
