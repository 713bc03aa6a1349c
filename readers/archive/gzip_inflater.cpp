#include "readers/archive/gzip_inflater.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

constexpr unsigned char kGzipMark0 = 0x1f;
constexpr int kGzipWindowBits = 15 + 16;  // a gzip wrapper only

}  // namespace

TGzipInflater::TGzipInflater(int Fd) : fd_(Fd) {
  ready_ = inflateInit2(&z_, kGzipWindowBits) == Z_OK;
}

TGzipInflater::~TGzipInflater() {
  if (ready_) inflateEnd(&z_);
}

bool TGzipInflater::Refill() {
  for (;;) {
    const ssize_t got = ::read(fd_, in_.data(), in_.size());
    if (got > 0) {
      z_.next_in = in_.data();
      z_.avail_in = static_cast<uInt>(got);
      return true;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    read_errno_ = errno;
    return false;
  }
}

ssize_t TGzipInflater::Read(char* Out, size_t Room) {
  if (read_errno_ != 0) {
    errno = read_errno_;
    return -1;
  }
  if (!ready_) {
    errno = ENOMEM;
    return -1;
  }
  if (ended_ || Room == 0) return 0;
  const uInt room = static_cast<uInt>(std::min<size_t>(Room, UINT_MAX));
  z_.next_out = reinterpret_cast<Bytef*>(Out);
  z_.avail_out = room;
  while (z_.avail_out > 0 && !ended_) {
    if (z_.avail_in == 0 && !Refill()) {
      if (read_errno_ != 0) break;
      // The end of the file: whole between members, cut short inside one.
      if (in_member_) fault_ = "the gzip stream is cut short";
      ended_ = true;
      break;
    }
    in_member_ = true;
    const int rc = inflate(&z_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      in_member_ = false;
      ++members_;
      // Another member follows only when its mark does; anything else ends
      // the stream, as gzip ignores it.
      if (z_.avail_in == 0 && !Refill()) {
        ended_ = read_errno_ == 0;
        break;
      }
      if (z_.next_in[0] != kGzipMark0) {
        ended_ = true;
        break;
      }
      inflateReset(&z_);
      continue;
    }
    if (rc == Z_OK || rc == Z_BUF_ERROR) continue;  // more input, or the output is full
    // Bytes after a whole member that are no member's head end the stream
    // without a fault; a member that fails after its head is damaged.
    if (members_ == 0 || z_.total_out > 0)
      fault_ = std::string("damaged gzip data (") + (z_.msg ? z_.msg : "inflate error") + ")";
    ended_ = true;
  }
  const size_t produced = room - z_.avail_out;
  inflated_ += static_cast<int64_t>(produced);
  if (produced == 0 && read_errno_ != 0) {
    errno = read_errno_;
    return -1;
  }
  return static_cast<ssize_t>(produced);
}
