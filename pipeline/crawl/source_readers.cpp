/*
 * Chooses how a document is read by scanning a small constant table from the top, where the first
 * row that fits wins. A cached web page has no format of its own at first, so its content type is
 * reduced to a bare type and mapped to one of the table's document formats.
 */
#include "pipeline/crawl/source_readers.h"

#include <array>

namespace {

using R = TSourceReader;

// Order matters: an ifNone row placed before its category's own formats would hide them.
constexpr std::array<TSourceReaderRow, 13> kRows = {{
    {icDocuments, ifWord, R::Word},
    {icDocuments, ifExcel, R::Excel},
    {icDocuments, ifPlainText, R::PlainText},
    {icDocuments, ifHtml, R::Html},
    {icDocuments, ifRtf, R::Rtf},
    {icDocuments, ifPdf, R::Pdf},
    // ifReference and any other format: the document is found by its name.
    {icDocuments, ifNone, R::NameOnly},
    {icMusic, ifMusic, R::Audio},
    {icMusic, ifNone, R::NameOnly},
    {icVideo, ifNone, R::NoDocText},
    {icPictures, ifNone, R::NoDocText},
    {icFavorites, ifIeFavorites, R::Favorite},
    {icFavorites, ifNone, R::NameOnly},
}};

}  // namespace

std::span<const TSourceReaderRow> SourceReaderRows() {
  return kRows;
}

TSourceReader SourceReaderFor(int32_t Category, int32_t Format) {
  // Format ifNone is turned away here, or it would match the rows where ifNone means any other
  // format.
  if (Category == icNone || Format == ifNone) return R::NotRead;
  for (const TSourceReaderRow& row : kRows) {
    if (row.Category != Category) continue;
    // For example, icMusic with ifWord passes the ifMusic row and stops at the next one, NameOnly.
    if (row.Format == Format || row.Format == ifNone) return row.Reader;
  }
  return R::NotRead;
}

TIndxFormat CachedPageFormat(std::string_view ContentType) {
  // Without a ";" find gives npos, and substr then keeps the whole text.
  ContentType = ContentType.substr(0, ContentType.find(';'));
  // The unsigned cast keeps bytes from 0x80 up from comparing as negative and being trimmed as
  // blanks.
  while (!ContentType.empty() && static_cast<unsigned char>(ContentType.front()) <= ' ')
    ContentType.remove_prefix(1);
  while (!ContentType.empty() && static_cast<unsigned char>(ContentType.back()) <= ' ')
    ContentType.remove_suffix(1);
  // Only ContentType is folded to lower case, so Type must be given in lower case: " Text/RTF ;
  // x=1" is trimmed to "Text/RTF" and matches "text/rtf".
  const auto is = [&](std::string_view Type) {
    if (ContentType.size() != Type.size()) return false;
    for (size_t i = 0; i < Type.size(); ++i) {
      char c = ContentType[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != Type[i]) return false;
    }
    return true;
  };
  if (is("application/msword")) return ifWord;
  if (is("application/pdf")) return ifPdf;
  if (is("application/vnd.ms-excel")) return ifExcel;
  if (is("application/rtf") || is("text/rtf")) return ifRtf;
  return ifHtml;
}
