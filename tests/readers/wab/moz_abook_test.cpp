// Thunderbird's address book through the address-book reader: the fields of
// a card written by Thunderbird (its _vCard and plain properties), of a card
// that is only a _vCard and of an old card of plain properties, the mailing
// list passed over, the profile's file never written, and a damaged or
// missing file.
#include "readers/wab/moz_abook.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mapi/mapi_types.h"
#include "readers/wab/my_wab.h"
#include "test_support/mail_store_builders.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The fixture itself is only read. Each test that needs it writes its bytes to a file under its
// own temporary directory, so damaging or extending a copy cannot affect the next test.
const fs::path kFixture = fs::path(DESKSEEK_FIXTURES) / "abook/abook.sqlite";

// Binary mode keeps the database bytes as they are. A file that cannot be opened gives an empty
// string and no error, so a caller that depends on the content has to check its size.
std::string ReadBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MozAbookTest : public ::testing::Test {
 protected:
  // The initialisers run in the order the members are declared: home_ needs tmp_, and env_ and
  // profile_ need home_.
  MozAbookTest()
      : home_(tmp_.str() + "home"),
        env_(home_, tmp_.str() + "registry"),
        profile_(home_ + "/.thunderbird/x1y2z3.default-esr"),
        temp_(tmp_.str() + "temp") {
    // Path and Default name the directory that profile_ points to. The three must stay equal, or
    // UseAbook would write into a directory that is not the default profile.
    WriteTestFile(home_ + "/.thunderbird/profiles.ini",
                  "[Profile0]\nName=default-esr\nIsRelative=1\nPath=x1y2z3.default-esr\n\n"
                  "[InstallFDC34C9F024745EB]\nDefault=x1y2z3.default-esr\nLocked=1\n\n"
                  "[General]\nStartWithLastProfile=1\nVersion=2\n");
    // The directory must exist before the tests look into it, because fs::is_empty throws for a
    // missing path.
    fs::create_directories(temp_);
  }

  void UseAbook(const std::string& Bytes) { WriteTestFile(profile_ + "/abook.sqlite", Bytes); }

  // The loop stops both at the end of the book and on a failure, so callers ask EndedIncomplete
  // afterwards to tell the two apart.
  std::vector<TMyContact> ReadAll(TMyWAB& Reader) {
    std::vector<TMyContact> out;
    TMyContact c;
    for (bool more = Reader.Start(c); more; more = Reader.GoNext(c)) out.push_back(c);
    return out;
  }

  TempDir tmp_;
  std::string home_;
  MailEnvGuard env_;
  std::string profile_;
  std::string temp_;
};

TEST_F(MozAbookTest, GivesTheFieldsOfEveryCardOfTheDefaultProfileAndPassesTheListOver) {
  const std::string original = ReadBytes(kFixture.string());
  ASSERT_FALSE(original.empty()) << kFixture;
  UseAbook(original);
  TMyWAB reader(MozAddressBookLibrary(temp_, "moz_abook.sqlite"));
  const std::vector<TMyContact> got = ReadAll(reader);
  EXPECT_FALSE(reader.EndedIncomplete());
  // This has to stop the test on a mismatch, since the loop below indexes expected, which has
  // three rows, by the position in got.
  ASSERT_EQ(got.size(), 3u);
  // Each row follows the index of Field: name, e-mail, company, pages, an empty field, business
  // phone, business address, mobile phone, home phone, home address, entry id. The entry id is the
  // card's textual id with each character written as hex, so "fc57" becomes 66633537.
  const std::vector<std::vector<std::string>> expected = {
      // Written by Thunderbird: company, phones, addresses and pages are in
      // the _vCard only.
      {"Zebulon Quackenbush", "zeb@example.org", "Acme, Widgets",
       "https://zeb.example https://acme.example/zeb", "", "+1 555 0100",
       "12 Loom Street Springfield Oregon USA", "+1 555 0102", "+1 555 0101",
       "3 Elm Road Shelbyville",
       platform::mapi::BytesToHex("fc57f1c2-c3f1-4a71-8fb6-0ea51023f928")},
      // Nothing but the _vCard.
      {"Ottilie Marchbanks", "ottilie@example.net", "Marchbanks & Daughters", "", "", "", "",
       "0170 99 88 77", "", "", platform::mapi::BytesToHex("ac883d36-486f-4ad5-9116-8eba866e645f")},
      // An old card: plain properties only.
      {"Hildegard Pfefferkorn", "hilde@example.com", "Pfefferkorn GmbH",
       "https://pfefferkorn.example", "", "+49 30 1234", "Hauptstr. 1 Berlin", "+49 170 9999",
       "+49 30 5678", "", platform::mapi::BytesToHex("3b2a1c0d-0000-4000-8000-00000000legacy")},
  };
  for (size_t i = 0; i < got.size(); ++i) {
    TMyContact c = got[i];
    for (int f = 0; f < TMyContact::kFieldCount; ++f)
      EXPECT_EQ(c.Field(f), expected[i][static_cast<size_t>(f)]) << "card " << i << " field " << f;
  }
  // The profile's file is read through a copy that is gone afterwards.
  EXPECT_EQ(ReadBytes(profile_ + "/abook.sqlite"), original);
  // SQLite puts these two files beside a database it opens in WAL mode, so finding one would mean
  // the profile's own file had been opened.
  EXPECT_FALSE(fs::exists(profile_ + "/abook.sqlite-wal"));
  EXPECT_FALSE(fs::exists(profile_ + "/abook.sqlite-shm"));
  EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(MozAbookTest, CardFieldsComeFromTheVCardBeforeThePlainProperties) {
  // The plain properties all contradict the _vCard, so a value taken from the wrong source shows
  // up in the checks.
  const TMozAbookCard card{
      "u1",
      {{"DisplayName", "Old Name"},
       {"PrimaryEmail", "old@example.org"},
       {"WorkPhone", "1"},
       {"_vCard",
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:New\r\n  Name\r\nitem1.EMAIL:second@example.org\r\n"
        "EMAIL;PREF=1:first@example.org\r\nTEL;VALUE=uri;TYPE=\"work,voice\":tel:+1-555\r\n"
        "URL:https://untyped.example\r\nADR;TYPE=home:PO 7;Flat 2;1 Main St;Town;;;Land\r\n"
        "END:VCARD\r\n"}}};
  TMyContact c;
  MozCardToContact(card, c);
  // Unfolding removes the line break and one blank; the second blank stays and separates the
  // words.
  EXPECT_EQ(c.DisplayName, "New Name");
  // PREF=1 wins over the address that comes first but has no preference.
  EXPECT_EQ(c.EmailAddress, "first@example.org");
  EXPECT_EQ(c.BusinessPhone, "+1-555");
  EXPECT_EQ(c.HomePages, "https://untyped.example");
  // The post box is left out, the street goes before the flat, and the empty region and postal
  // code add no blanks.
  EXPECT_EQ(c.HomeAddress, "1 Main St Flat 2 Town Land");
}

TEST_F(MozAbookTest, ACardWhoseValuesEndInABackslashIsReadWithEveryOtherCard) {
  const std::string file = tmp_.str() + "abook.sqlite";
  WriteTestFile(file, ReadBytes(kFixture.string()));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO properties VALUES ('slash-1', '_vCard', 'BEGIN:VCARD\r\n"
                         "VERSION:4.0\r\nFN:Bo Slash\r\nORG:Backslash Works\\\r\n"
                         "ADR;TYPE=work:;;1 Root Road;Share\\\r\nEND:VCARD\r\n')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closing first ensures that the inserted row is in the file whose bytes are read next, not in a
  // log beside it.
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
  UseAbook(ReadBytes(file));
  TMyWAB reader(MozAddressBookLibrary(temp_, "moz_abook.sqlite"));
  const std::vector<TMyContact> got = ReadAll(reader);
  EXPECT_FALSE(reader.EndedIncomplete());
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].DisplayName, "Zebulon Quackenbush");
  EXPECT_EQ(got[3].DisplayName, "Bo Slash");
  EXPECT_EQ(got[3].CompanyName, "Backslash Works\\");
  // The address stops after the town, and the missing components are taken as empty. The final
  // backslash escapes nothing and is kept.
  EXPECT_EQ(got[3].BusinessAddress, "1 Root Road Share\\");
}

TEST_F(MozAbookTest, ADamagedFileEndsTheContactsIncompleteAndAMissingOneDoesNot) {
  const std::string original = ReadBytes(kFixture.string());
  // The size must exceed both cut points below, 2048 and 3000, or those variants would equal the
  // original and prove nothing.
  ASSERT_GT(original.size(), 4096u);
  std::string garbage_header = original;
  garbage_header.replace(0, 100, std::string(100, 'x'));
  std::string broken_pages = original;
  // Every page after the schema overwritten: the tables cannot be read.
  for (size_t at = 2048; at < broken_pages.size(); ++at) broken_pages[at] = '\xA5';
  for (const std::string& bytes : {garbage_header, broken_pages, original.substr(0, 3000)}) {
    UseAbook(bytes);
    TMyWAB reader(MozAddressBookLibrary(temp_, "moz_abook.sqlite"));
    const std::vector<TMyContact> got = ReadAll(reader);
    EXPECT_TRUE(reader.EndedIncomplete()) << got.size() << " contacts";
    // The reader still exists here, so the copy is removed when reading ends, even in failure, and
    // not only by the destructor.
    EXPECT_TRUE(fs::is_empty(temp_));
  }
  fs::remove(profile_ + "/abook.sqlite");
  TMyWAB reader(MozAddressBookLibrary(temp_, "moz_abook.sqlite"));
  TMyContact c;
  // A profile without an address book counts as an empty one: no contact, but a complete reading.
  EXPECT_FALSE(reader.Start(c));
  EXPECT_FALSE(reader.EndedIncomplete());
}

}  // namespace
