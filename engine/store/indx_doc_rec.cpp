/*
 * Converts a document record between TIndxDocRec and its 416 stored bytes, and checks such bytes
 * for damage. WriteTo and ReadFrom use the same offsets, so a layout change must reach both, and
 * DocRecordDamage too. ReadFrom is lenient: it clamps a bad length and ignores padding.
 * DocRecordDamage therefore tests the raw bytes, where those faults still show.
 */
#include "engine/store/indx_doc_rec.h"

#include <bit>
#include <cstring>

#include "platform/little_endian.h"
#include "platform/utf8.h"

namespace {

using platform::le::Get16;
using platform::le::Get32;
using platform::le::Get64;
using platform::le::Put16;
using platform::le::Put32;
using platform::le::Put64;

// Short string: length byte, the text, zeros up to max bytes of text.
void PutShortString(uint8_t* p, std::string_view s, size_t max) {
  // The cut length must not exceed max: it has to fit the length byte, and max - n below is
  // unsigned.
  const size_t n = platform::CutPointAtCharBoundary(s, max);
  p[0] = static_cast<uint8_t>(n);
  // An empty view may have a null data pointer, which memcpy must not get even for zero bytes.
  if (n) std::memcpy(p + 1, s.data(), n);
  std::memset(p + 1 + n, 0, max - n);
}

bool GetShortString(const uint8_t* p, size_t max, std::string& out) {
  size_t n = p[0];
  const bool ok = n <= max;
  // A title length byte of 200 is read as 120 bytes, so the copy stays inside the field.
  if (!ok) n = max;
  out.assign(reinterpret_cast<const char*>(p + 1), n);
  return ok;
}

}  // namespace

void TIndxDocRec::SetTitle(std::string_view title) {
  Title = platform::CutAtCharBoundary(title, kDocRecTitleMax);
}

void TIndxDocRec::SetName(std::string_view name) {
  Name = platform::CutAtCharBoundary(name, kDocRecNameMax);
}

void TIndxDocRec::WriteTo(uint8_t* out) const {
  Put32(out + kDocRecDocIdOffset, static_cast<uint32_t>(DocId));
  std::memset(out + kDocRecPadding1Offset, 0, kDocRecPadding1Size);
  Put64(out + kDocRecDateOffset, std::bit_cast<uint64_t>(Date));
  out[kDocRecCategoryOffset] = Category;
  out[kDocRecInArchiveOffset] = InArchive;
  Put16(out + kDocRecLastBlockOffset, LastBlock);
  Put32(out + kDocRecBinOffsetOffset, BinOffset);
  Put32(out + kDocRecTextLengthOffset, TextLength);
  Put32(out + kDocRecFragmentBytesOffset, FragmentBytes);
  Put32(out + kDocRecCoordBytesOffset, CoordBytes);
  Put16(out + kDocRecSizeKBOffset, SizeKB);
  PutShortString(out + kDocRecTitleOffset, Title, kDocRecTitleMax);
  PutShortString(out + kDocRecNameOffset, Name, kDocRecNameMax);
  out[kDocRecPadding2Offset] = 0;
}

std::array<uint8_t, kDocRecSize> TIndxDocRec::ToBytes() const {
  // Left uninitialized because WriteTo sets every byte.
  std::array<uint8_t, kDocRecSize> bytes;
  WriteTo(bytes.data());
  return bytes;
}

bool TIndxDocRec::ReadFrom(const uint8_t* in) {
  DocId = static_cast<int32_t>(Get32(in + kDocRecDocIdOffset));
  Date = std::bit_cast<double>(Get64(in + kDocRecDateOffset));
  Category = in[kDocRecCategoryOffset];
  InArchive = in[kDocRecInArchiveOffset];
  LastBlock = Get16(in + kDocRecLastBlockOffset);
  BinOffset = Get32(in + kDocRecBinOffsetOffset);
  TextLength = Get32(in + kDocRecTextLengthOffset);
  FragmentBytes = Get32(in + kDocRecFragmentBytesOffset);
  CoordBytes = Get32(in + kDocRecCoordBytesOffset);
  SizeKB = Get16(in + kDocRecSizeKBOffset);
  // Both strings are read before the results are combined, so a bad title does not leave Name
  // unfilled.
  const bool title_ok = GetShortString(in + kDocRecTitleOffset, kDocRecTitleMax, Title);
  const bool name_ok = GetShortString(in + kDocRecNameOffset, kDocRecNameMax, Name);
  return title_ok && name_ok;
}

const char* DocRecordDamage(const uint8_t* In, int32_t DocId) {
  if (static_cast<int32_t>(Get32(In + kDocRecDocIdOffset)) != DocId) return "wrong document id";
  auto all_zero = [In](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (In[i] != 0) return false;
    return true;
  };
  if (!all_zero(kDocRecPadding1Offset, kDocRecPadding1Offset + kDocRecPadding1Size) ||
      In[kDocRecPadding2Offset] != 0)
    return "padding not zero";
  const size_t title = In[kDocRecTitleOffset];
  // The room test is needed: a length above 120 gives the zero scan an empty range, which passes.
  if (title > kDocRecTitleMax ||
      !all_zero(kDocRecTitleOffset + 1 + title, kDocRecTitleOffset + 1 + kDocRecTitleMax))
    return "title length does not match its bytes";
  const size_t name = In[kDocRecNameOffset];
  // No room test here, as a length byte cannot exceed 255.
  if (!all_zero(kDocRecNameOffset + 1 + name, kDocRecNameOffset + 1 + kDocRecNameMax))
    return "name length does not match its bytes";
  for (size_t i = kDocRecNameOffset + 1; i < kDocRecNameOffset + 1 + name; ++i)
    if (In[i] == 0) return "name length does not match its bytes";
  const uint32_t text = Get32(In + kDocRecTextLengthOffset);
  const uint32_t frags = Get32(In + kDocRecFragmentBytesOffset);
  const uint32_t coords = Get32(In + kDocRecCoordBytesOffset);
  // The fragment count is rounded up: 7,000 bytes of text allow 3 fragments, so at most 12 offset
  // bytes. Fewer pass, since the last fragment may be longer. The sum is 64-bit so that a text
  // length near the 32-bit limit does not wrap.
  if (coords % kBinCoordSize != 0 || (coords == 0) != (frags == 0) ||
      coords / kBinCoordSize > (static_cast<uint64_t>(text) + kFragmentChars - 1) / kFragmentChars)
    return "text sizes do not agree";
  return nullptr;
}
