#include "engine/common/zlib_buffers.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

namespace {

// Grows Buffer so that Used + Room fits: by Step, or to exactly the needed
// size when one step is not enough.
bool EnsureRoom(std::vector<uint8_t>& Buffer, size_t Used, size_t Room, size_t Step) {
  size_t need = Used + Room;
  if (need <= Buffer.size()) return true;
  size_t grown = Buffer.size() + Step;
  try {
    Buffer.resize(grown >= need ? grown : need);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The level of the fastest index for libdeflate: on 3,000-byte text
// fragments its level 1 is over twice as fast as zlib's level 1 and its
// streams are about 3% smaller; the higher levels shrink them by under 2%
// more at nearly twice the time.
constexpr int kFastestLevel = 1;

// The fastest index is written by ISA-L's igzip at its level 0 from this
// many bytes on: on 3,000-byte text fragments it takes about a sixth of
// libdeflate's level 1 time for streams a quarter larger. Below it
// libdeflate writes a stored block in a few nanoseconds, faster than
// igzip's setup. igzip's level 0 keeps no state between calls but its own
// hash table, which every call clears, so the same input gives the same
// stream; its higher levels hash into a caller's buffer whose old contents
// change their matches, and are not used. The bytes may differ between
// processors that run different builds of its match finder (the plain C
// one writes other matches than the SSE4 and AVX ones), never their text.
constexpr size_t kIgzipFromBytes = 64;

// One compressor per thread and level, kept between fragments: libdeflate
// allocates its match finder with the compressor, too much to do for every
// 3,000-byte fragment. Both compressors write ordinary zlib streams (header,
// deflate blocks, Adler-32), which zlib's inflate reads back as before.
struct TCompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

struct TDeflater {
  std::unique_ptr<libdeflate_compressor, TCompressorFree> compressor;
  int level = -1;
  libdeflate_compressor* Get(int lvl) {
    if (compressor && level == lvl) return compressor.get();
    compressor.reset(libdeflate_alloc_compressor(lvl));
    level = compressor ? lvl : -1;
    return compressor.get();
  }
};

// igzip's stream with its level-0 hash table (about 20 KB), one per thread:
// on the heap, since a thread's stack need not hold it.
struct TIgzip {
  std::unique_ptr<isal_zstream> stream;
  // The zlib stream of Source into Out[0, Room), or 0 when it does not fit.
  size_t Compress(const uint8_t* Source, size_t SourceLen, uint8_t* Out, size_t Room) {
    if (SourceLen > UINT32_MAX) return 0;
    Room = std::min<size_t>(Room, UINT32_MAX);
    if (!stream) stream = std::make_unique<isal_zstream>();
    isal_zstream& z = *stream;
    isal_deflate_stateless_init(&z);
    z.next_in = const_cast<uint8_t*>(Source);
    z.avail_in = static_cast<uint32_t>(SourceLen);
    z.next_out = Out;
    z.avail_out = static_cast<uint32_t>(Room);
    z.end_of_stream = 1;
    z.flush = NO_FLUSH;
    z.level = 0;
    z.level_buf = nullptr;
    z.level_buf_size = 0;
    z.gzip_flag = IGZIP_ZLIB;  // the init set the built-in codes and a 32 KB window
    if (isal_deflate_stateless(&z) != COMP_OK || z.avail_in != 0) return 0;
    return z.total_out;
  }
};

struct TDecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

struct TFastInflater {
  std::unique_ptr<libdeflate_decompressor, TDecompressorFree> decompressor;
  libdeflate_decompressor* Get() {
    if (!decompressor) decompressor.reset(libdeflate_alloc_decompressor());
    return decompressor.get();
  }
};

// One zlib inflate state per thread, reset between streams: setting a state
// up allocates and clears memory, too much to do for every fragment.
struct TInflater {
  z_stream zs{};
  bool ready = false;
  ~TInflater() {
    if (ready) inflateEnd(&zs);
  }
  bool Start() {
    if (ready) return inflateReset(&zs) == Z_OK;
    zs = z_stream{};
    ready = inflateInit(&zs) == Z_OK;
    return ready;
  }
};

thread_local TDeflater tls_deflater;
thread_local TIgzip tls_igzip;
thread_local TInflater tls_inflater;
thread_local TFastInflater tls_fast_inflater;

}  // namespace

int ZLevelFromIndex(int LevelIndex) {
  switch (LevelIndex) {
    case 0:
      return 0;
    case 1:
      return kFastestLevel;
    case 3:
      return 9;
    default:
      return 6;
  }
}

bool ZCompressAppend(const uint8_t* Source, size_t SourceLen, size_t GrowthStep, int LevelIndex,
                     size_t& Used, std::vector<uint8_t>& Buffer, size_t& Compressed) {
  Compressed = 0;
  size_t room = (SourceLen + SourceLen / 10 + 267) / 256 * 256;
  if (LevelIndex == 1 && SourceLen >= kIgzipFromBytes) {
    // igzip needs room for its whole stream, at worst stored blocks of the
    // input with their headers: well inside the usual room. A stream that
    // still does not fit goes to libdeflate below.
    if (!EnsureRoom(Buffer, Used, room, GrowthStep)) return false;
    const size_t out =
        tls_igzip.Compress(Source, SourceLen, Buffer.data() + Used, Buffer.size() - Used);
    if (out > 0) {
      Compressed = out;
      Used += out;
      return true;
    }
  }
  libdeflate_compressor* c = tls_deflater.Get(ZLevelFromIndex(LevelIndex));
  if (!c) return false;
  // libdeflate writes the whole stream in one call, so the room must hold
  // its worst case; the usual room is larger still for all but tiny inputs.
  room = std::max(room, libdeflate_zlib_compress_bound(c, SourceLen));
  if (!EnsureRoom(Buffer, Used, room, GrowthStep)) return false;
  const size_t out =
      libdeflate_zlib_compress(c, Source, SourceLen, Buffer.data() + Used, Buffer.size() - Used);
  if (out == 0) return false;  // cannot happen with the bound's room
  Compressed = out;
  Used += out;
  return true;
}

bool ZInflateWhole(const uint8_t* Source, size_t SourceLen, size_t Room,
                   std::vector<uint8_t>& Buffer, size_t GrowthStep, size_t& Length) {
  Length = 0;
  libdeflate_decompressor* d = tls_fast_inflater.Get();
  if (!d || !EnsureRoom(Buffer, 0, Room, GrowthStep)) return false;
  size_t in = 0, out = 0;
  if (libdeflate_zlib_decompress_ex(d, Source, SourceLen, Buffer.data(), Room, &in, &out) !=
      LIBDEFLATE_SUCCESS)
    return false;
  Length = out;
  return true;
}

int64_t ZInflateSteps(const uint8_t* Source, size_t SourceLen, size_t FirstRoom,
                      std::vector<uint8_t>& Buffer, size_t& Length, size_t MaxLen) {
  Length = 0;
  size_t step = (SourceLen + 255) / 256 * 256;
  if (step == 0) step = 256;
  if (MaxLen && FirstRoom > MaxLen) FirstRoom = MaxLen;
  if (!EnsureRoom(Buffer, 0, FirstRoom, step)) return -1;

  if (!tls_inflater.Start()) return -1;
  z_stream& zs = tls_inflater.zs;
  zs.next_in = const_cast<Bytef*>(Source);
  zs.avail_in = static_cast<uInt>(SourceLen);
  size_t out = 0;
  int64_t result = -1;
  for (;;) {
    size_t room = Buffer.size() - out;
    if (MaxLen && out + room > MaxLen) room = MaxLen - out;
    zs.next_out = Buffer.data() + out;
    zs.avail_out = static_cast<uInt>(room);
    size_t in_before = zs.avail_in;
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t produced = room - zs.avail_out;
    out += produced;
    if (rc == Z_STREAM_END) {
      result = static_cast<int64_t>(out);
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;  // corrupt data or no memory
    if (MaxLen && out >= MaxLen) {               // the cap is reached: keep what is out
      result = static_cast<int64_t>(out);
      break;
    }
    // No progress at all means the input ended before the stream did.
    if (produced == 0 && zs.avail_in == in_before) break;
    if (zs.avail_out == 0 && !EnsureRoom(Buffer, out, step, step)) break;
  }
  if (result >= 0) Length = static_cast<size_t>(result);
  return result;
}

int64_t ZDecompressInto(const uint8_t* Source, size_t SourceLen, size_t ExpectedLen,
                        std::vector<uint8_t>& Buffer, size_t& Length, size_t MaxLen) {
  Length = 0;
  size_t step = (SourceLen + 255) / 256 * 256;
  if (step == 0) step = 256;
  size_t first = ExpectedLen ? ExpectedLen : step;
  if (MaxLen && first > MaxLen) first = MaxLen;

  // A stream whose whole output fits the room is inflated by libdeflate in
  // about 60% of zlib's time. The room is at least four times the stream
  // (text fragments shrink to a third or so), never past MaxLen. A stream
  // that does not fit, is damaged or ends early takes zlib's path, which
  // grows the room, keeps what lies before MaxLen and tells a damaged
  // stream from a capped one.
  size_t fast_room = std::max({first, 4 * step, Buffer.size()});
  if (MaxLen && fast_room > MaxLen) fast_room = MaxLen;
  if (ZInflateWhole(Source, SourceLen, fast_room, Buffer, step, Length))
    return static_cast<int64_t>(Length);
  return ZInflateSteps(Source, SourceLen, first, Buffer, Length, MaxLen);
}
