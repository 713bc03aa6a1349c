#include "pipeline/crawl/source_readers.h"

#include <array>

namespace {

using R = TSourceReader;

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
  if (Category == icNone || Format == ifNone) return R::NotRead;
  for (const TSourceReaderRow& row : kRows) {
    if (row.Category != Category) continue;
    if (row.Format == Format || row.Format == ifNone) return row.Reader;
  }
  return R::NotRead;
}
