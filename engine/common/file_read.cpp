#include "engine/common/file_read.h"

#include <cerrno>
#include <new>

#include "engine/common/big_file_stream.h"

void MyLoadFromFile(TIndxConfBase* Conf, TMemoryStream& Stream, const std::string& FileName) {
  int err = 0;
  platform::FileHandle file = OpenFileByMode(FileName, kFileModeReadShared, &err);
  if (!file.Valid()) throw EFOpenError(FileName, err);

  std::string bytes;
  bool failed = false;
  try {
    failed = !file.ReadToEnd(bytes);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  Stream.Assign(std::move(bytes));
  if (failed) ConfLog(Conf, "Exception MyLoadFromFile filename=" + FileName);
}

bool ReadFileToString(TIndxConfBase* Conf, const std::string& FileName, const TMemoryStream* Stream,
                      std::string& Text) {
  try {
    if (Stream) {
      Text = Stream->Bytes();
      return true;
    }
    TMemoryStream loaded;
    MyLoadFromFile(Conf, loaded, FileName);
    Text = loaded.TakeBytes();
    return true;
  } catch (...) {
    try {
      ConfLog(Conf, "Exception ReadFileToString filename=" + FileName);
    } catch (...) {
      // Out of memory even for the log line: the result still says it failed.
    }
    return false;
  }
}
