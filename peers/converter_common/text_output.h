// The text file a converter leaves at the caller's text path.
//
// The file is created (mode 0600: it holds a copy of a private document's
// text) or emptied before the conversion starts, so after every call it holds
// either the whole converted text or nothing: a failed conversion leaves an
// empty file, never a part of the text or a stale earlier content. A text
// path that cannot be opened for writing fails the call before any parsing.
#pragma once

#include <string>

namespace peers {

class TextOutput {
 public:
  TextOutput() = default;
  ~TextOutput();
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Creates or truncates path for writing; false when it cannot.
  bool Open(const char* path);
  int fd() const { return fd_; }
  // Empties the file again after a failed conversion.
  void Discard();

 private:
  int fd_ = -1;
};

}  // namespace peers
