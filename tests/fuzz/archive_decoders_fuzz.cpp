// archive_decoders_fuzz: the decoders of the own archive readers over raw
// packed bytes. The first byte picks the decoder and what is checked, the
// next two bytes the size asked for (up to 65,535 bytes; ZOO and ARC heads
// hold sizes of up to 4 GB, bounded by the container reader's caps), the
// rest is the packed stream:
//   0 ZOO's LZW, 1 ZOO's LZH (-lh5-), 2 ARJ's static Huffman, 3-5 ARC's old
//   crunch (methods 5, 6 and 7), over the stream as it stands: the output
//   never passes the size asked for;
//   6-9 round trips: the stream is the data, written by the test writers
//   as ZOO LZW or ARC methods 5 to 7 and read back through the readers,
//   which must give it back exactly.
// Any crash, hang, runaway allocation or failed check is a finding. Seeds:
// tests/fuzz/corpus/archive_decoders/ (a stream of each kind).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "readers/archive/arc_old_crunch.h"
#include "readers/archive/arc_reader.h"
#include "readers/archive/lzh_huffman.h"
#include "readers/archive/zoo_lzw.h"
#include "readers/archive/zoo_reader.h"
#include "tests/test_support/old_archive_writers.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void RoundTrip(int Kind, std::string_view Data) {
  using namespace old_archive;
  const std::string data(Data);
  std::string archive;
  if (Kind == 6) {
    archive = ZooArchive({{"d.bin", "", data, 1, false, ZooLzwEncode(data)}});
  } else {
    const int method = Kind - 2;  // 5, 6 or 7
    const std::string packed = method == 5 ? ArcOldCrunch(data, false)
                                           : ArcOldCrunch(ArcRunLengthEncode(data), method == 7);
    archive =
        ArcEntry(method, "d.bin", packed, static_cast<uint32_t>(data.size()), Crc16Arc(data)) +
        kArcEnd;
  }
  TZooReader zoo(archive);
  TArcReader arc(archive);
  TOwnArchive& reader = Kind == 6 ? static_cast<TOwnArchive&>(zoo) : arc;
  TOwnArchiveEntry entry;
  Check(reader.Next(entry));
  std::string out;
  Check(reader.Unpack(entry, 1 << 20, out) == TUnpackResult::Ok);
  Check(out == data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int kind = data[0] % 10;
  const uint64_t asked = data[1] | (static_cast<uint64_t>(data[2]) << 8);
  const std::string_view in(reinterpret_cast<const char*>(data) + 3, size - 3);
  if (kind >= 6) {
    RoundTrip(kind, in);
    return 0;
  }
  std::string out;
  switch (kind) {
    case 0:
      ZooDecodeLzw(in, asked, out);
      break;
    case 1:
      LzhDecodeHuffman(in, asked, kLh5, out);
      break;
    case 2:
      LzhDecodeHuffman(in, asked, kArjLzh, out);
      break;
    default: {
      TArcRunLength sink(out, asked, kind != 3);
      ArcDecodeOldCrunch(in, kind == 5, sink);
      break;
    }
  }
  Check(out.size() <= asked);
  return 0;
}
