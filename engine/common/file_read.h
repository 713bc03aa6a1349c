// Whole-file readers used by the readers, the archive and mail sources and
// the configuration. Only regular files are read: a FIFO, device or folder
// counts as a file that cannot be opened, and opening never blocks. Bytes are
// taken as they are (no conversion, zero bytes kept). Safe from any thread;
// each call uses its own descriptor. Log lines go to Conf's log when a
// configuration is given.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/common/indx_conf_base.h"
#include "engine/common/memory_stream.h"

// Raised by MyLoadFromFile when the file cannot be opened; what() names the
// file and the system's error.
class EFOpenError : public std::runtime_error {
 public:
  explicit EFOpenError(const std::string& FileName, int Errno)
      : std::runtime_error(Describe(FileName, Errno)), Errno_(Errno) {}
  int Errno() const { return Errno_; }

 private:
  // "Cannot open file <FileName>", with ": " and the system's text of Errno
  // when one is known.
  static std::string Describe(const std::string& FileName, int Errno);

  int Errno_;
};

// Replaces Stream's content with the whole file (opened for reading; others
// may read and write it), position 0. A file that cannot be opened raises
// EFOpenError (Stream is then unchanged). An error while reading the opened
// file is logged as "Exception MyLoadFromFile filename=<FileName>: <error>"
// and Stream keeps the bytes read before it.
void MyLoadFromFile(TIndxConfBase* Conf, TMemoryStream& Stream, const std::string& FileName);

// Text := every byte of Stream when one is given (Stream's position is not
// moved), else every byte of the file. False on any failure (file missing,
// locked or unreadable, out of memory), logged as
// "Exception ReadFileToString filename=<FileName>: " and what failed (a file
// that cannot be opened: EFOpenError's text); Text is then unchanged.
// Never throws.
bool ReadFileToString(TIndxConfBase* Conf, const std::string& FileName, const TMemoryStream* Stream,
                      std::string& Text);
