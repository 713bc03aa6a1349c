/*
 * Opens a workbook through libgsf and serves its bytes by position. OpenFile makes the file itself
 * the stream; OpenStorageStream starts from OpenFile, lays a compound-file reader over it and
 * switches stream_ to the workbook's element. Size, Position, Read and Seek work on stream_ alone,
 * so they need an object that one of the two has returned. On failure both return null, and the
 * destructor frees what was opened so far.
 */
#include "readers/excel/xls_input.h"

#include <fcntl.h>
#include <gsf/gsf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

void InitGsfOnce() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

constexpr uint8_t kStorageSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

}  // namespace

TXLSInput::~TXLSInput() {
  // For a bare file stream_ and file_ are one object with one reference, so it is released once,
  // through file_.
  if (stream_ && stream_ != file_) g_object_unref(stream_);
  if (storage_) g_object_unref(storage_);
  if (file_) g_object_unref(file_);
}

bool TXLSInput::IsStorageFile(const std::string& Path) {
  auto in = OpenFile(Path);
  if (!in) return false;
  uint8_t head[8];
  return in->Read(head, 8) == 8 && std::memcmp(head, kStorageSignature, 8) == 0;
}

std::unique_ptr<TXLSInput> TXLSInput::OpenFile(const std::string& Path) {
  InitGsfOnce();
  // Opened here (close-on-exec, regular files only: a FIFO would block the
  // read) and handed to libgsf, which closes it with its input object.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  FILE* stream = ::fdopen(fd, "rb");
  if (!stream) {
    ::close(fd);
    return nullptr;
  }
  GsfInput* file = gsf_input_stdio_new_FILE(Path.c_str(), stream, FALSE);
  if (!file) {
    std::fclose(stream);
    return nullptr;
  }
  std::unique_ptr<TXLSInput> in(new TXLSInput());
  in->file_ = file;
  in->stream_ = file;
  return in;
}

std::unique_ptr<TXLSInput> TXLSInput::OpenStorageStream(const std::string& Path, std::string& Name,
                                                        std::string& Error) {
  Error.clear();
  std::unique_ptr<TXLSInput> in = OpenFile(Path);
  if (!in) return nullptr;
  GError* err = nullptr;
  in->storage_ = gsf_infile_msole_new(in->file_, &err);
  if (err) g_error_free(err);
  if (!in->storage_) return nullptr;
  // Dropped so that stream_ stands for the workbook's element or nothing; the destructor passes
  // over null and still releases file_.
  in->stream_ = nullptr;
  const int count = gsf_infile_num_children(in->storage_);
  for (int i = 0; i < count; ++i) {
    const char* name = gsf_infile_name_by_index(in->storage_, i);
    if (!name || (std::strcmp(name, "Book") != 0 && std::strcmp(name, "Workbook") != 0)) continue;
    Name = name;
    in->stream_ = gsf_infile_child_by_index(in->storage_, i);
    if (!in->stream_) {
      Error = "Cannot open the workbook stream";
      return nullptr;
    }
    return in;
  }
  Error = "File is not a Excel Workbook";
  return nullptr;
}

uint64_t TXLSInput::Size() const {
  return static_cast<uint64_t>(gsf_input_size(stream_));
}

uint64_t TXLSInput::Position() const {
  return static_cast<uint64_t>(gsf_input_tell(stream_));
}

size_t TXLSInput::Read(uint8_t* Buffer, size_t N) {
  const gsf_off_t left = gsf_input_remaining(stream_);
  if (left <= 0 || N == 0) return 0;
  // N is cut to what is left because gsf_input_read fails as a whole when asked for more.
  if (static_cast<uint64_t>(left) < N) N = static_cast<size_t>(left);
  return gsf_input_read(stream_, N, Buffer) ? N : 0;
}

bool TXLSInput::Seek(uint64_t Position) {
  // The end of the stream itself is a valid position.
  if (Position > Size()) return false;
  // gsf_input_seek returns TRUE on an error, hence the negation.
  return !gsf_input_seek(stream_, static_cast<gsf_off_t>(Position), G_SEEK_SET);
}
