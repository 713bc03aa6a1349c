#include "engine/common/file_env.h"

#include <unistd.h>

#include <cerrno>

#include "engine/common/replace_file.h"

namespace {

void NoteHandle(const platform::FileHandle& File, TIoError* Error) {
  if (Error) Error->Note(File.Failure());
}

}  // namespace

platform::FileHandle TFileEnv::Open(const std::string& Path, int Flags, mode_t Mode,
                                    TIoError* Error) {
  platform::FileHandle h = platform::FileHandle::Open(Path, Flags, Mode);
  if (!h.Valid()) NoteHandle(h, Error);
  return h;
}

int64_t TFileEnv::ReadAt(platform::FileHandle& File, void* Buffer, size_t Count, int64_t Offset,
                         TIoError* Error) {
  const int64_t n = File.ReadAt(Buffer, Count, Offset);
  if (n < 0) NoteHandle(File, Error);
  return n;
}

int64_t TFileEnv::Write(platform::FileHandle& File, const void* Data, size_t Count,
                        TIoError* Error) {
  errno = 0;
  const int64_t n = File.Write(Data, Count);
  if (n < 0 || static_cast<size_t>(n) != Count) NoteHandle(File, Error);
  return n;
}

bool TFileEnv::Sync(platform::FileHandle& File, TIoError* Error) {
  if (File.Sync()) return true;
  NoteHandle(File, Error);
  return false;
}

bool TFileEnv::Rename(const std::string& From, const std::string& To, TIoError* Error) {
  errno = 0;
  if (RenameIndexFile(From, To, nullptr)) return true;
  if (Error) Error->NoteErrno(To, "rename");
  return false;
}

bool TFileEnv::Remove(const std::string& Path, TIoError* Error) {
  if (::unlink(Path.c_str()) == 0 || errno == ENOENT) return true;
  if (Error) Error->NoteErrno(Path, "remove");
  return false;
}

int64_t TFileEnv::Size(platform::FileHandle& File, TIoError* Error) {
  const int64_t n = File.Size();
  if (n < 0) NoteHandle(File, Error);
  return n;
}

TFileEnv& TFileEnv::Platform() {
  static TFileEnv env;
  return env;
}
