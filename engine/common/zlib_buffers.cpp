#include "engine/common/zlib_buffers.h"

#include <zlib.h>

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

// One deflate and one inflate state per thread, reset between streams:
// setting a state up allocates and clears a few hundred KB, too much to do
// for every 3,000-byte fragment. The deflate hash is sized for fragments
// (4,096 chains instead of 32,768): a reset clears the whole hash table, and
// at the default size that clearing cost as much as compressing the
// fragment. The streams stay ordinary zlib streams.
// zlib memLevel: a hash of 1 << (memLevel + 7) chains.
constexpr int kFragmentMemLevel = 5;

struct TDeflater {
  z_stream zs{};
  int level = 0;
  bool ready = false;
  ~TDeflater() {
    if (ready) deflateEnd(&zs);
  }
  bool Start(int lvl) {
    if (ready && level == lvl) return deflateReset(&zs) == Z_OK;
    if (ready) deflateEnd(&zs);
    zs = z_stream{};
    ready = deflateInit2(&zs, lvl, Z_DEFLATED, MAX_WBITS, kFragmentMemLevel, Z_DEFAULT_STRATEGY) ==
            Z_OK;
    level = lvl;
    return ready;
  }
};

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
thread_local TInflater tls_inflater;

}  // namespace

int ZLevelFromIndex(int LevelIndex) {
  switch (LevelIndex) {
    case 0: return Z_NO_COMPRESSION;
    case 1: return Z_BEST_SPEED;
    case 3: return Z_BEST_COMPRESSION;
    default: return Z_DEFAULT_COMPRESSION;
  }
}

bool ZCompressAppend(const uint8_t* Source, size_t SourceLen, size_t GrowthStep, int LevelIndex,
                     size_t& Used, std::vector<uint8_t>& Buffer, size_t& Compressed) {
  Compressed = 0;
  size_t room = (SourceLen + SourceLen / 10 + 267) / 256 * 256;
  if (!EnsureRoom(Buffer, Used, room, GrowthStep)) return false;

  if (!tls_deflater.Start(ZLevelFromIndex(LevelIndex))) return false;
  z_stream& zs = tls_deflater.zs;
  zs.next_in = const_cast<Bytef*>(Source);
  zs.avail_in = static_cast<uInt>(SourceLen);
  size_t out = 0;
  for (;;) {
    zs.next_out = Buffer.data() + Used + out;
    zs.avail_out = static_cast<uInt>(Buffer.size() - Used - out);
    size_t before = zs.avail_out;
    int rc = deflate(&zs, Z_FINISH);
    out += before - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    if (!EnsureRoom(Buffer, Used + out, 256, GrowthStep)) return false;
  }
  Compressed = out;
  Used += out;
  return true;
}

int64_t ZDecompressInto(const uint8_t* Source, size_t SourceLen, size_t ExpectedLen,
                        std::vector<uint8_t>& Buffer, size_t& Length, size_t MaxLen) {
  Length = 0;
  size_t step = (SourceLen + 255) / 256 * 256;
  if (step == 0) step = 256;
  size_t first = ExpectedLen ? ExpectedLen : step;
  if (MaxLen && first > MaxLen) first = MaxLen;
  if (!EnsureRoom(Buffer, 0, first, step)) return -1;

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
    if (MaxLen && out >= MaxLen) {  // the cap is reached: keep what is out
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
