// TGzipInflater: the bytes a gzip file inflates to, given in pieces, for the
// container reader (readers/archive/my_arch_spider.h), which hands them to
// libarchive in place of libarchive's own gzip filter. That filter fails a
// file cut short before its first few blocks have inflated, and gives no
// byte of it; this reader gives every byte that inflated before the cut and
// then the end, and Fault says what happened, so that the tar entries before
// the cut, or the text of a plain gzip file up to it, can still be read.
//
// Member after member is inflated (a file of several gzip members gives their
// bytes joined); zlib checks each member's CRC and length. Bytes after a
// member that do not begin another member end the stream, as gzip ignores
// them. A damaged member ends it too, with Fault set. Reads the file
// descriptor from its current position; the descriptor is not owned. One
// thread at a time.
#pragma once

#include <zlib.h>

#include <sys/types.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class TGzipInflater {
 public:
  explicit TGzipInflater(int Fd);
  ~TGzipInflater();
  TGzipInflater(const TGzipInflater&) = delete;
  TGzipInflater& operator=(const TGzipInflater&) = delete;

  // Inflates up to Room bytes into Out: the count given, 0 at the end of the
  // stream (also once a fault ended it), -1 when the file cannot be read
  // (errno set).
  ssize_t Read(char* Out, size_t Room);

  // Why the stream ended early ("the gzip stream is cut short", "damaged
  // gzip data (<zlib's reason>)"); empty while it is whole.
  const std::string& Fault() const { return fault_; }
  // The bytes inflated so far.
  int64_t Inflated() const { return inflated_; }

 private:
  // Refills the input when it is used up; false at the end of the file or
  // on a read error (read_errno_ set).
  bool Refill();

  int fd_;
  z_stream z_{};
  bool ready_ = false;      // inflateInit2 succeeded
  bool ended_ = false;      // Read gives 0 from now on
  bool in_member_ = false;  // a member's bytes have begun and it has not ended
  int members_ = 0;         // the members inflated whole
  int read_errno_ = 0;
  std::string fault_;
  int64_t inflated_ = 0;
  std::array<unsigned char, 64 * 1024> in_{};
};
