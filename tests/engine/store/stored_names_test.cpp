/*
 * Checks how a document's text fields are packed into two bounded strings, a stored name and a
 * stored title, and how mail and contact keys are read back from them. The tests fill a
 * TSpiderFile or plain strings, build the stored texts and compare the bytes, often at lengths
 * just around a limit. Bytes 0x01 to 0x04 mark field borders, and long texts are cut between UTF-8
 * characters. A key comes back whole or as an empty string. The tests share constants and helpers
 * but no changing state, so they can run in any order.
 */
#include "engine/store/stored_names.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_types.h"
#include "platform/utf8.h"

namespace {

const std::string kEAcute = "\xC3\xA9";    // 2 bytes
const std::string kEuro = "\xE2\x82\xAC";  // 3 bytes, not a letter
const std::string kCjk = "\xE4\xB8\xAD";   // 3 bytes, a letter

// In the expected texts {1} to {4} stand for the separator bytes 0x01 to 0x04.
std::string Seps(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Anything that is not a complete group from {1} to {4} is copied unchanged. The placeholders
    // also avoid a trap of C++ literals: in "a\x01b" the hex escape would swallow the b and give
    // the single byte 0x1B.
    if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}' && text[i + 1] >= '1' &&
        text[i + 1] <= '4') {
      out.push_back(static_cast<char>(text[i + 1] - '0'));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// --- Mail ---------------------------------------------------------------------

TEST(MailTitle, MarkerTwoDigitSourceAndSubject) {
  // The flag picks the first byte, 0x01 for false and 0x02 for true. The source follows as two
  // digits, padded with a zero as in 06, so the head has a fixed three bytes before the subject.
  EXPECT_EQ(MakeMailTitle(false, ifThunderbird, "S"), Seps("{1}17S"));
  EXPECT_EQ(MakeMailTitle(true, ifThunderbird, "a.pdf"), Seps("{2}17a.pdf"));
  EXPECT_EQ(MakeMailTitle(false, ifOutlook, "Hi"), Seps("{1}06Hi"));
  EXPECT_EQ(MakeMailTitle(true, ifOutlookExpress, ""), Seps("{2}07"));
  EXPECT_EQ(MailSubjectOf(MakeMailTitle(false, ifTheBat, "Lunch?")), "Lunch?");
  EXPECT_EQ(MailSubjectOf(Seps("{1}18")), "");
}

TEST(MailStoredName, ShortSubjectIsTitleSeparatorKey) {
  const std::string title = MakeMailTitle(false, ifThunderbird, "Minutes");
  const std::string name = MailStoredName(title, "48213");
  // The title here already begins with 0x01, so a reader that stopped at the first 0x01 would
  // return "17Minutes" and the rest; the key starts after the later one.
  EXPECT_EQ(name, title + Seps("{1}48213"));
  EXPECT_EQ(MailKeyFromStoredName(name), "48213");
}

struct MailCase {
  const char* what;
  std::string subject;
  std::string key;
};

TEST(MailStoredName, LongSubjectNeverCutsTheKey) {
  // The limit is 255 bytes. A key of 251 fills it exactly with the three-byte head and one
  // separator, leaving nothing of the subject; with 250 bytes of key one subject byte survives.
  const MailCase cases[] = {
      {"ascii subject", std::string(300, 's'), "48213 2"},
      {"multibyte at the cut", std::string(10, 'x') + Repeat(kEuro, 100), "00000000A1B2C3D4E5F6 0"},
      {"key just fits beside the head", "subject", std::string(251, 'K')},
      {"key of 250 bytes", std::string(40, 's'), std::string(250, 'K')},
  };
  for (const MailCase& c : cases) {
    const std::string title = MakeMailTitle(true, ifOutlook, c.subject);
    const std::string name = MailStoredName(title, c.key);
    EXPECT_LE(name.size(), kStoredNameMax) << c.what;
    EXPECT_EQ(name.substr(0, 3), Seps("{2}06")) << c.what;
    EXPECT_EQ(MailKeyFromStoredName(name), c.key) << c.what;
    EXPECT_TRUE(platform::IsValidUtf8(name)) << c.what;
    // The subject keeps as much as the key leaves room for.
    const size_t subject_room = kStoredNameMax - 1 - c.key.size();
    // Both sides count the title's bytes including its three-byte head. The slack of 2 allows for
    // a cut that has to step back inside a 3-byte character. Keys in the table must stay at 252
    // bytes or less, or the unsigned subtraction wraps around.
    EXPECT_GE(name.size() - 1 - c.key.size(), subject_room - 2) << c.what;
  }
}

TEST(MailStoredName, KeyTooLongToFitIsLeftOutNotCut) {
  const std::string title = MakeMailTitle(false, ifOutlook, "Budget");
  const std::string name = MailStoredName(title, std::string(252, 'K'));
  // Head, separator and key would need 3 + 1 + 252 = 256 bytes, one too many. The separator is
  // still written, so the reader finds nothing after it and returns an empty key, not part of the
  // subject.
  EXPECT_EQ(name, title + Seps("{1}"));
  EXPECT_EQ(MailKeyFromStoredName(name), "");
}

TEST(MailStoredName, SeparatorInTheSubjectDoesNotMoveTheKey) {
  const std::string title = MakeMailTitle(false, ifThunderbird, Seps("a{1}b"));
  const std::string name = MailStoredName(title, "77");
  // The 0x01 inside the subject comes out as a blank, which leaves the marker and the key's
  // separator as the two 0x01 bytes of the name.
  EXPECT_EQ(name, Seps("{1}17a b{1}77"));
  EXPECT_EQ(MailKeyFromStoredName(name), "77");
}

TEST(MailStoredTitle, SenderAddressRecipientsFolder) {
  TSpiderFile doc;
  doc.Category = icMail;
  doc.SenderName = "Ann";
  doc.SenderAddress = "ann@example.org";
  doc.Recipients = "bob@example.org";
  doc.MailFolder = "Inbox";
  EXPECT_EQ(StoredTitle(doc, nullptr), Seps("Ann{1}ann@example.org{2}bob@example.org{3}Inbox"));
  doc.Recipients = std::string(200, 'r');
  EXPECT_EQ(StoredTitle(doc, nullptr).size(), kStoredTitleMax);
}

// --- Music ----------------------------------------------------------------------

TEST(MusicStoredTitle, TagsAndDuration) {
  // Milliseconds are dropped, not rounded, so 59999 gives 59 seconds. A negative duration counts
  // as zero, and the hours wrap after a day: 25 hours show as 1:00:00.
  const std::pair<int64_t, const char*> durations[] = {
      {3661000, "1:01:01"}, {59999, "0:00:59"},          {0, "0:00:00"},
      {-1, "0:00:00"},      {25 * 3600000LL, "1:00:00"}, {600000, "0:10:00"},
  };
  for (const auto& [ms, text] : durations) EXPECT_EQ(FormatDuration(ms), text) << ms;

  TSpiderFile doc;
  doc.Category = icMusic;
  doc.Path = "/music/a.mp3";
  doc.AudioTitle = "Song";
  doc.AudioArtist = "Band";
  doc.AudioAlbum = "Album";
  doc.AudioGenre = "Rock";
  doc.Duration = 245000;
  EXPECT_EQ(StoredTitle(doc, nullptr), Seps("Song{1}Band{2}Album{3}Rock{4}0:04:05"));
  EXPECT_EQ(StoredName(doc), "/music/a.mp3");
}

// --- Links ------------------------------------------------------------------------

TEST(FavoriteStoredTitle, StartsAtTheFavoritesFolder) {
  TIndxConfBase conf;
  conf.FavoritesParentDir = "/home/u/";
  TSpiderFile doc;
  doc.Category = icFavorites;
  doc.Format = ifIeFavorites;
  doc.Path = "/home/u/Favorites/News/site.url";
  doc.Url = "http://example.org/";
  // The title is the path without its first 8 bytes, "/home/u/", so it starts with the folder
  // name. The address goes into the name instead.
  EXPECT_EQ(StoredTitle(doc, &conf), "Favorites/News/site.url");
  EXPECT_EQ(StoredName(doc), "http://example.org/");
  // Not below the parent folder, or no configuration: the whole path.
  doc.Path = "/elsewhere/site.url";
  EXPECT_EQ(StoredTitle(doc, &conf), "/elsewhere/site.url");
  doc.Path = "/home/u/Favorites/site.url";
  EXPECT_EQ(StoredTitle(doc, nullptr), "/home/u/Favorites/site.url");
  // A Firefox bookmark keeps its path (title and folder path + ".url").
  doc.Format = ifFirefoxBookmarks;
  doc.Path = "/home/u/Toolbar/Example.url";
  // This path does lie below the parent folder and conf is given, yet nothing is stripped: the
  // format decides, not the location.
  EXPECT_EQ(StoredTitle(doc, &conf), "/home/u/Toolbar/Example.url");
}

TEST(HistoryStoredNames, UrlAndPageTitle) {
  TSpiderFile doc;
  doc.Category = icHistory;
  doc.Url = "https://example.org/" + std::string(300, 'p');
  doc.HistoryTitle = "Example";
  EXPECT_EQ(StoredName(doc).size(), kStoredNameMax);
  EXPECT_EQ(StoredTitle(doc, nullptr), "Example");
}

// Only a file's path too long for the record keeps its document out: a cut
// path would name another file. A favourite's or a history page's address
// is cut, at a character boundary, and the item is indexed.
TEST(StoredNameTooLong, OnlyAPathRefusesTheDocumentAnAddressIsCut) {
  // 29 bytes, then 3-byte characters: byte 255 falls inside the 76th.
  const std::string euros = "https://example.org/search?q=" + Repeat(kEuro, 100);
  ASSERT_EQ(euros.size(), 329u);
  const std::string ascii255 = "https://example.org/" + std::string(235, 'a');
  // NameBytes is not read in rows with TooLong set, so it is 0 there. Lengths count bytes, not
  // characters: the archive path has 151 characters but 301 bytes and is refused. For the euro
  // addresses 75 whole characters fit, and 29 + 225 gives 254.
  struct Case {
    uint8_t Category;
    uint8_t Format;
    std::string Path;
    std::string Url;
    bool TooLong;
    size_t NameBytes;
  } cases[] = {
      {icDocuments, ifPlainText, "/" + std::string(255, 'd'), "", true, 0},
      {icDocuments, ifPlainText, "/" + std::string(254, 'd'), "", false, 255},
      {icMusic, ifMusic, "/" + std::string(255, 'm'), "", true, 0},
      {icArchives, ifArchive, "/" + Repeat(kEAcute, 150), "", true, 0},
      {icHistory, ifFirefoxHistory, "", euros, false, 254},
      {icHistory, ifFirefoxHistory, "", ascii255, false, 255},
      {icFavorites, ifFirefoxBookmarks, "Bookmarks\\Daily\\Long.url", euros, false, 254},
      {icFavorites, ifIeFavorites, "/home/u/Favorites/Long.url", euros + euros, false, 254},
  };
  for (const Case& c : cases) {
    TSpiderFile doc;
    doc.Category = c.Category;
    doc.Format = c.Format;
    doc.Path = c.Path;
    doc.Url = c.Url;
    const std::string what = std::to_string(c.Category) + " " + c.Path + c.Url;
    EXPECT_EQ(StoredNameTooLong(doc), c.TooLong) << what;
    if (c.TooLong) continue;
    const std::string name = StoredName(doc);
    EXPECT_EQ(name.size(), c.NameBytes) << what;
    EXPECT_TRUE(platform::IsValidUtf8(name)) << what;
    // Where a row has both a path and an address, the name must come from the address. The prefix
    // check then shows that bytes were lost at the end and nowhere else.
    const std::string& source = c.Url.empty() ? c.Path : c.Url;
    EXPECT_TRUE(source.starts_with(name)) << what;
  }
}

TEST(FileStoredNames, PathAndNoTitle) {
  for (uint8_t category : {icDocuments, icVideo, icPictures, icArchives}) {
    TSpiderFile doc;
    doc.Category = category;
    doc.Path = "/home/u/a.jpg";
    // A leftover title must not reach the stored title, because for these categories the path in
    // the name is the whole record.
    doc.Title = "left from an earlier mail";
    EXPECT_EQ(StoredName(doc), "/home/u/a.jpg");
    EXPECT_EQ(StoredTitle(doc, nullptr), "");
  }
}

// --- Contacts ---------------------------------------------------------------------

TSpiderFile Contact(size_t key_bytes) {
  TSpiderFile doc;
  doc.Category = icContacts;
  doc.ContactName = "Ann Smith";
  doc.ContactCompany = "Acme";
  doc.ContactEmail = "ann@acme.org";  // 12
  doc.ContactBusinessPhone = "111";   // 3
  doc.ContactHomePhone = "222";       // 3
  doc.ContactMobilePhone = "333";     // 3
  // 12 + 3 + 3 + 3 + 4 separators = 25 bytes before the key
  for (size_t i = 0; i < key_bytes; ++i) doc.Key += "0123456789ABCDEF"[i % 16];
  return doc;
}

// This must equal the fields and separators that Contact puts before the key. The tests derive key
// lengths from it, and the ASSERT on built.size() stops them if the two drift apart.
constexpr size_t kContactPrefix = 25;

TEST(ContactStoredNames, NameAndTitleLayout) {
  const TSpiderFile doc = Contact(8);
  EXPECT_EQ(StoredName(doc), Seps("ann@acme.org{1}111{2}222{3}333{4}01234567"));
  EXPECT_EQ(StoredTitle(doc, nullptr), Seps("Ann Smith{1}Acme{2}"));
}

TEST(ContactStoredNames, OverflowMovesTheKeysTailIntoTheTitle) {
  const std::string head = Seps("Ann Smith{1}Acme{2}");
  // The lengths sit on both sides of the 255-byte limit. At 256 one key byte is missing from the
  // name, and the title takes the key's last two: the missing byte and the one before it,
  // repeated.
  for (size_t length : {255u, 256u, 257u, 300u}) {
    const TSpiderFile doc = Contact(length - kContactPrefix);
    const std::string built = Seps("ann@acme.org{1}111{2}222{3}333{4}") + doc.Key;
    ASSERT_EQ(built.size(), length);
    const TContactStoredNames s = ContactStoredNames(doc);
    EXPECT_EQ(s.Name, built.substr(0, 255)) << length;
    if (length <= 255) {
      EXPECT_EQ(s.Title, head) << length;
    } else {
      // The last L - 254 bytes of the key, overlapping the name's end by one.
      EXPECT_EQ(s.Title, head + doc.Key.substr(doc.Key.size() - (length - 254))) << length;
    }
    EXPECT_EQ(ContactKeyFromStored(s.Name, s.Title), doc.Key) << length;
  }
  // 300 bytes: the first 255 in the name and the key's last 46 in the title.
  const TContactStoredNames s = ContactStoredNames(Contact(300 - kContactPrefix));
  // The name holds 255 - 25 = 230 of the key's 275 bytes. Adding the 46 in the title and taking
  // off the repeated one gives 275 again.
  EXPECT_EQ(s.Title.size(), head.size() + 46);
}

TEST(ContactStoredNames, OverflowAtAMultibyteCharacterStillJoins) {
  TSpiderFile doc = Contact(0);
  // A plain cut at 255 would leave half of the character in the name. The name therefore stops at
  // 254, and joining must still give that character exactly once.
  doc.Key = std::string(229, 'k') + kEAcute + "tail";  // the 2-byte character spans bytes 254-255
  const TContactStoredNames s = ContactStoredNames(doc);
  EXPECT_EQ(s.Name.size(), 254u);
  EXPECT_TRUE(platform::IsValidUtf8(s.Name));
  EXPECT_TRUE(platform::IsValidUtf8(s.Title));
  EXPECT_EQ(ContactKeyFromStored(s.Name, s.Title), doc.Key);
}

TEST(ContactStoredNames, LongFieldsBeforeTheKeyAreCutFirst) {
  TSpiderFile doc = Contact(10);
  doc.ContactEmail = std::string(400, 'e');
  const TContactStoredNames s = ContactStoredNames(doc);
  // The address alone fills the name, so no separator and no key byte get in, and the whole key
  // has to come from the title.
  EXPECT_EQ(s.Name, std::string(255, 'e'));
  EXPECT_EQ(ContactKeyFromStored(s.Name, s.Title), doc.Key);
}

TEST(ContactStoredNames, AKeyWhoseTailFindsNoRoomInTheTitleIsNoKey) {
  // Name and company leave the title little or no room for the key's tail:
  // the reader gives no key rather than a cut one.
  struct Case {
    // With a 200-byte address, 213 bytes precede the key, so an 80-byte key makes 293 and its tail
    // is 293 - 254 = 39 bytes. A name and company of 40 bytes each take 82 with their separators,
    // and 82 + 39 = 121 is one byte too many; at 20 each the sum is 81 and fits.
    size_t email_bytes, name_bytes, company_bytes, key_bytes;
    bool whole;  // the key can be read back whole
  } cases[] = {
      {200, 60, 60, 80, false},  // no room even for the separator after the company
      {200, 60, 57, 80, false},  // room for the separator and one byte
      {200, 40, 40, 80, false},  // all but the key's last byte fit
      {200, 20, 20, 80, true},   // the whole tail fits
      {200, 60, 60, 20, true},   // no overflow: the key is in the name
      {12, 60, 60, 80, true},
  };
  for (const Case& k : cases) {
    TSpiderFile doc = Contact(k.key_bytes);
    doc.ContactEmail = std::string(k.email_bytes, 'e');
    doc.ContactName = std::string(k.name_bytes, 'n');
    doc.ContactCompany = std::string(k.company_bytes, 'c');
    const TContactStoredNames s = ContactStoredNames(doc);
    const std::string key = ContactKeyFromStored(s.Name, s.Title);
    const std::string label = std::to_string(k.email_bytes) + "/" + std::to_string(k.name_bytes) +
                              "/" + std::to_string(k.company_bytes) + "/" +
                              std::to_string(k.key_bytes);
    if (k.whole) {
      EXPECT_EQ(key, doc.Key) << label;
    } else {
      EXPECT_EQ(key, "") << label;
    }
  }
  // A tail that does not repeat the name's last character is not this
  // name's tail.
  const TContactStoredNames s = ContactStoredNames(Contact(300 - kContactPrefix));
  std::string title = s.Title;
  // The first byte after 0x02 repeats the name's last byte, here the key's '5' at index 229. Keys
  // from Contact hold hex digits, so 'z' can never match and the reader must refuse to join.
  title[title.find('\x02') + 1] = 'z';
  EXPECT_EQ(ContactKeyFromStored(s.Name, title), "");
}

TEST(ContactStoredNames, WithoutOverflowTheKeyIsInTheName) {
  EXPECT_EQ(ContactKeyFromStored(Seps("a{1}b{2}c{3}d{4}KEY"), Seps("Ann{1}Acme{2}")), "KEY");
}

// --- First line ---------------------------------------------------------------

struct TitleCase {
  const char* what;
  std::string text;
  std::string title;
};

TEST(FirstLineTitle, TitleRules) {
  const std::string letters150(150, 'w');
  // A title normally starts at the first word character and ends at a line end, at the ninth
  // separator in a row, or at a separator at least 121 bytes past the start. The 150 letters end
  // at the blank behind them and are then cut to 120 bytes. Without a start or an end the text's
  // own beginning is used, which is why "-- hello" keeps its dashes.
  const TitleCase cases[] = {
      {"one short line without line end", "Hello world ", "Hello world"},
      {"ten blanks then a word", "          Word and more ", "Word and more"},
      {"ended by CR LF", "First line\r\nSecond line ", "First line"},
      {"ended by LF", "First\nSecond ", "First"},
      {"eight separators do not end it", "abc        def\nmore ", "abc        def"},
      {"the ninth separator ends it", "abc         def\nmore ", "abc"},
      {"121 past the start", letters150 + " more ", letters150.substr(0, 120)},
      {"no start: text before the CR", "-- !!\r\n++ ", "-- !!"},
      {"no start, CR first: first 121 bytes", "\r!!!", "!!!"},
      {"no start: text before the LF", "== ==\n## ", "== =="},
      {"no end: first 121 bytes from the text's start", "-- hello ", "-- hello"},
      {"empty text", " ", ""},
      {"unicode letters", "  \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 world\n",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 world"},
  };
  for (const TitleCase& c : cases) EXPECT_EQ(FirstLineTitle(c.text), c.title) << c.what;
}

TEST(FirstLineTitle, EndPositionsOfTheScanner) {
  // Separators at 60 and 121: the one 121 bytes past the start ends the title.
  std::string text = std::string(60, 'a') + " " + std::string(60, 'b') + " cc\n";
  TFirstLineScanner scanner;
  for (size_t i = 0; i < text.size(); ++i)
    scanner.Feed(i, text[i] != ' ' && text[i] != '\n', static_cast<unsigned char>(text[i]));
  EXPECT_EQ(scanner.Start(), 0u);
  EXPECT_EQ(scanner.End(), 121u);
  // One byte shorter: the separator at 120 does not, the LF at 123 does.
  text = std::string(60, 'a') + " " + std::string(59, 'b') + " cc\n";
  scanner.Reset();
  for (size_t i = 0; i < text.size(); ++i)
    scanner.Feed(i, text[i] != ' ' && text[i] != '\n', static_cast<unsigned char>(text[i]));
  // The separators are at 60 and 120, and the two letters at 121 and 122, so the line feed at 123
  // is the first byte that can end the title.
  EXPECT_EQ(scanner.End(), 123u);
}

TEST(FirstLineTitle, LongMultibyteLineIsCutAtACharacterBoundary) {
  const std::string text = kEAcute + Repeat(kCjk, 50) + " rest\n";  // 152 bytes of letters first
  const std::string title = FirstLineTitle(text);
  EXPECT_TRUE(platform::IsValidUtf8(title));
  EXPECT_LE(title.size(), kStoredTitleMax);
  // The 2-byte letter and 39 characters of 3 bytes make 119 bytes; a 40th would make 122 and pass
  // the limit.
  EXPECT_EQ(title.size(), 2u + 3 * 39);
  EXPECT_EQ(title, text.substr(0, title.size()));
}

}  // namespace
