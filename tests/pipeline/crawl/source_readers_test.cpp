// The crawler's reader table: every (category, format) pair the
// configuration offers has the reader its documents need, and the pairs it
// does not offer fall to their category's other-format row or are not read.
#include "pipeline/crawl/source_readers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "pipeline/config/indx_formats.h"

namespace {

using R = TSourceReader;
using Pair = std::pair<int, int>;

// The reader of each pair of the configuration's format rows.
const std::map<Pair, R>& ConfiguredReaders() {
  static const std::map<Pair, R> readers = {
      {{icDocuments, ifWord}, R::Word},
      {{icDocuments, ifExcel}, R::Excel},
      {{icDocuments, ifPlainText}, R::PlainText},
      {{icDocuments, ifHtml}, R::Html},
      {{icDocuments, ifRtf}, R::Rtf},
      {{icDocuments, ifReference}, R::NameOnly},
      {{icDocuments, ifPdf}, R::Pdf},
      {{icMail, ifOutlook}, R::NotRead},
      {{icMail, ifOutlookExpress}, R::NotRead},
      {{icMail, ifThunderbird}, R::NotRead},
      {{icMail, ifTheBat}, R::NotRead},
      {{icMusic, ifMusic}, R::Audio},
      {{icVideo, ifReference}, R::NoDocText},
      {{icPictures, ifReference}, R::NoDocText},
      {{icFavorites, ifIeFavorites}, R::Favorite},
      {{icFavorites, ifFirefoxBookmarks}, R::NameOnly},
      {{icHistory, ifIeHistory}, R::NotRead},
      {{icHistory, ifFirefoxHistory}, R::NotRead},
      {{icContacts, ifAddressBook}, R::NotRead},
      {{icArchives, ifArchive}, R::NotRead},
  };
  return readers;
}

// The reader of a format a category does not offer.
R OtherFormatReader(int category) {
  switch (category) {
    case icDocuments:
    case icMusic:
    case icFavorites:
      return R::NameOnly;
    case icVideo:
    case icPictures:
      return R::NoDocText;
    default:
      return R::NotRead;
  }
}

TEST(SourceReadersTest, EveryConfiguredPairHasItsReader) {
  std::set<Pair> configured;
  for (int c = 1; c <= indx_formats::kCategoryCount; ++c)
    for (int f : indx_formats::CategoryFormats[c])
      if (f != 0) configured.insert({c, f});
  std::set<Pair> listed;
  for (const auto& [pair, reader] : ConfiguredReaders()) listed.insert(pair);
  // A format added to the configuration needs its reader decided here.
  EXPECT_EQ(configured, listed);

  for (const auto& [pair, reader] : ConfiguredReaders()) {
    SCOPED_TRACE(testing::Message() << pair.first << "/" << pair.second);
    EXPECT_EQ(SourceReaderFor(pair.first, pair.second), reader);
  }
}

TEST(SourceReadersTest, PairsOutsideTheConfigurationFallToTheirCategory) {
  // Every pair around the known codes, those just past them and a far one.
  for (int c = 0; c <= kIndxCategoryCount + 1; ++c) {
    for (int f : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 99, 255}) {
      if (ConfiguredReaders().count({c, f}) != 0) continue;
      SCOPED_TRACE(testing::Message() << c << "/" << f);
      const R want = (c == icNone || f == ifNone) ? R::NotRead : OtherFormatReader(c);
      EXPECT_EQ(SourceReaderFor(c, f), want);
    }
  }
  // Codes that a byte would wrap onto a known one are not that one.
  EXPECT_EQ(SourceReaderFor(icDocuments + 256, ifPlainText), R::NotRead);
  EXPECT_EQ(SourceReaderFor(icDocuments, ifPlainText + 256), R::NameOnly);
  EXPECT_EQ(SourceReaderFor(-1, ifPlainText), R::NotRead);
}

TEST(SourceReadersTest, EachCategoryRowForOtherFormatsComesAfterItsOwnFormats) {
  // A row for other formats ahead of a category's own formats would hide
  // them: the lookup takes the first row that matches.
  std::set<int> closed;
  for (const TSourceReaderRow& row : SourceReaderRows()) {
    SCOPED_TRACE(testing::Message() << int{row.Category} << "/" << int{row.Format});
    EXPECT_EQ(closed.count(row.Category), 0u);
    if (row.Format == ifNone) closed.insert(row.Category);
  }
}

}  // namespace
