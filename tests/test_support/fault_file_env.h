// FaultFileEnv: a file system for the store (TFileEnv) that fails one chosen
// call of one chosen file, and passes every other call to the platform's.
// A fault names the operation, the file's name in its folder ("1_i.new",
// "1_tt") and either an errno to fail with or a short read (the call gives
// half the bytes asked, as a file cut under a reader does). The fault fires
// on the first matching call after Arm, and on every one after it until
// Disarm; Hits() counts the calls it failed. A rename matches on the name it
// renames to. Read covers reads at the position and at an offset, Write
// every kind of write and a truncation, Sync a file's and its folder's
// flush (the folder matched by the file's name).
#pragma once

#include <cerrno>
#include <filesystem>
#include <string>

#include "engine/common/file_env.h"

namespace deskseek::test {

class FaultFileEnv : public TFileEnv {
 public:
  enum class Op { Open, Read, Write, Sync, Rename, Remove, Size };

  struct Fault {
    Op op = Op::Read;
    std::string file;
    int error = EIO;
    bool short_read = false;
  };

  void Arm(Fault f) {
    fault_ = std::move(f);
    armed_ = true;
  }
  void Disarm() { armed_ = false; }
  int Hits() const { return hits_; }

  platform::FileHandle Open(const std::string& Path, int Flags, mode_t Mode,
                            TIoError* Error) override {
    if (Fires(Op::Open, Path)) {
      if (Error) Error->Note(Path, fault_.error, "open");
      errno = fault_.error;
      return platform::FileHandle();
    }
    return TFileEnv::Open(Path, Flags, Mode, Error);
  }
  int64_t ReadAt(platform::FileHandle& File, void* Buffer, size_t Count, int64_t Offset,
                 TIoError* Error) override {
    if (Fires(Op::Read, File.Path())) {
      if (fault_.short_read) return TFileEnv::ReadAt(File, Buffer, Count / 2, Offset, Error);
      return Fail(File.Path(), "read", Error);
    }
    return TFileEnv::ReadAt(File, Buffer, Count, Offset, Error);
  }
  int64_t Read(platform::FileHandle& File, void* Buffer, size_t Count, TIoError* Error) override {
    if (Fires(Op::Read, File.Path())) {
      if (fault_.short_read) return TFileEnv::Read(File, Buffer, Count / 2, Error);
      return Fail(File.Path(), "read", Error);
    }
    return TFileEnv::Read(File, Buffer, Count, Error);
  }
  int64_t WriteAt(platform::FileHandle& File, const void* Data, size_t Count, int64_t Offset,
                  TIoError* Error) override {
    if (Fires(Op::Write, File.Path())) return Fail(File.Path(), "write", Error);
    return TFileEnv::WriteAt(File, Data, Count, Offset, Error);
  }
  int64_t WriteGathered(platform::FileHandle& File, const struct iovec* Pieces, int Count,
                        TIoError* Error) override {
    if (Fires(Op::Write, File.Path())) return Fail(File.Path(), "write", Error);
    return TFileEnv::WriteGathered(File, Pieces, Count, Error);
  }
  bool Truncate(platform::FileHandle& File, int64_t Size, TIoError* Error) override {
    if (Fires(Op::Write, File.Path())) return Fail(File.Path(), "truncate", Error) == 0;
    return TFileEnv::Truncate(File, Size, Error);
  }
  bool SyncFolder(const std::string& Path, TIoError* Error) override {
    if (Fires(Op::Sync, Path)) return Fail(Path, "sync", Error) == 0;
    return TFileEnv::SyncFolder(Path, Error);
  }
  int64_t Write(platform::FileHandle& File, const void* Data, size_t Count,
                TIoError* Error) override {
    if (Fires(Op::Write, File.Path())) return Fail(File.Path(), "write", Error);
    return TFileEnv::Write(File, Data, Count, Error);
  }
  bool Sync(platform::FileHandle& File, TIoError* Error) override {
    if (Fires(Op::Sync, File.Path())) return Fail(File.Path(), "sync", Error) == 0;
    return TFileEnv::Sync(File, Error);
  }
  bool Rename(const std::string& From, const std::string& To, TIoError* Error) override {
    if (Fires(Op::Rename, To)) return Fail(To, "rename", Error) == 0;
    return TFileEnv::Rename(From, To, Error);
  }
  bool Remove(const std::string& Path, TIoError* Error) override {
    if (Fires(Op::Remove, Path)) return Fail(Path, "remove", Error) == 0;
    return TFileEnv::Remove(Path, Error);
  }
  int64_t Size(platform::FileHandle& File, TIoError* Error) override {
    if (Fires(Op::Size, File.Path())) return Fail(File.Path(), "size", Error);
    return TFileEnv::Size(File, Error);
  }

 private:
  bool Fires(Op op, const std::string& Path) {
    if (!armed_ || op != fault_.op || std::filesystem::path(Path).filename() != fault_.file)
      return false;
    ++hits_;
    return true;
  }
  int64_t Fail(const std::string& Path, std::string_view op, TIoError* Error) {
    if (Error) Error->Note(Path, fault_.error, op);
    errno = fault_.error;
    return -1;
  }

  Fault fault_;
  bool armed_ = false;
  int hits_ = 0;
};

}  // namespace deskseek::test
