// index_records_fuzz: arbitrary bytes through the fixed-size record decoders
// of the index files, called directly: the 416-byte document record of "_d"
// (ReadFrom and the damage check DocRecordDamage), the 24-byte entry of
// "_sd" and the 20-byte dictionary record of "_w". Inputs shorter than a
// record are padded with zeros. A record the damage check passes must be
// read without complaint and written back byte for byte; the two small
// records must come back unchanged (but the ignored padding of "_sd"). Any
// crash or a round trip that differs is a finding.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/store/index_files_format.h"
#include "engine/store/index_format.h"
#include "engine/store/indx_doc_rec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<uint8_t, kDocRecSize> in{};
  std::memcpy(in.data(), data, std::min(size, in.size()));

  TIndxDocRec rec;
  const bool read = rec.ReadFrom(in.data());
  if (DocRecordDamage(in.data(), rec.DocId) == nullptr) {
    if (!read) std::abort();
    std::array<uint8_t, kDocRecSize> out{};
    rec.WriteTo(out.data());
    if (out != in) std::abort();
  }

  uint8_t out[kSearchDocRecSize];
  TSearchDocRec::Decode(in.data()).Encode(out);
  if (std::memcmp(out, in.data(), 4) != 0 ||
      std::memcmp(out + 8, in.data() + 8, kSearchDocRecSize - 8) != 0)
    std::abort();
  TIndxWordRec::Decode(in.data()).Encode(out);
  if (std::memcmp(out, in.data(), kWordRecSize) != 0) std::abort();
  return 0;
}
