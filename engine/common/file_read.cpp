/*
 * Loads whole files into memory, as a stream or as a string. ReadFileToString uses MyLoadFromFile
 * when it is given no stream, and turns the exceptions that raises into a log line and false.
 */
#include "engine/common/file_read.h"

#include <cerrno>
#include <exception>
#include <new>

#include "engine/common/big_file_stream.h"
#include "engine/common/indx_conf_base.h"

// Runs while the base class is being built, before Errno_ is set, so the error number has to come
// in as a parameter.
std::string EFOpenError::Describe(const std::string& FileName, int Errno) {
  platform::IoError failure;
  failure.Note(FileName, Errno, "open");
  return failure.ErrorAfter("Cannot open file " + FileName);
}

void MyLoadFromFile(TIndxConfBase* Conf, TMemoryStream& Stream, const std::string& FileName) {
  int err = 0;
  platform::FileHandle file = OpenFileByMode(FileName, kFileModeReadShared, &err);
  if (!file.Valid()) throw EFOpenError(FileName, err);

  std::string bytes;
  bool failed = false;
  try {
    failed = !file.ReadToEnd(bytes);
  } catch (const std::bad_alloc&) {
    // Running out of memory is handled like a read error, not passed on to the caller.
    failed = true;
  }
  // Stored before the log line is built, so Stream has its bytes even if logging throws.
  Stream.Assign(std::move(bytes));
  if (failed)
    ConfLogOf(Conf)(
        [&] { return file.Failure().ErrorAfter("Exception MyLoadFromFile filename=" + FileName); },
        TIndxLog::kError);
}

bool ReadFileToString(TIndxConfBase* Conf, const std::string& FileName, const TMemoryStream* Stream,
                      std::string& Text) {
  try {
    if (Stream) {
      Text = Stream->Bytes();
      return true;
    }
    // Loading into a local stream leaves Text alone until the load has returned.
    TMemoryStream loaded;
    MyLoadFromFile(Conf, loaded, FileName);
    Text = loaded.TakeBytes();
    return true;
  } catch (const std::exception& e) {
    try {
      ConfLogOf(Conf)(
          [&] { return "Exception ReadFileToString filename=" + FileName + ": " + e.what(); },
          TIndxLog::kError);
    } catch (...) {
      // Out of memory even for the log line: the result still says it failed.
    }
    return false;
  } catch (...) {
    try {
      ConfLogOf(Conf)([&] { return "Exception ReadFileToString filename=" + FileName; },
                      TIndxLog::kError);
    } catch (...) {
      // Out of memory even for the log line: the result still says it failed.
    }
    return false;
  }
}
