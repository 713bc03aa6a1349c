// The address-book reader over an address book held in memory: the
// contact's fields from the table's columns, the entry id, the property
// texts, distribution lists and damaged rows passed over, the address book
// file named in the registry.
#include "readers/wab/my_wab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "test_support/fake_wab.h"
#include "test_support/scoped_time_zone.h"
#include "test_support/temp_dir.h"

using namespace platform::wab;

namespace {

// A registry store of the test's own.
class WabTest : public ::testing::Test {
 protected:
  // The old value is copied into a string before setenv, which may invalidate the pointer from
  // getenv. The optional keeps an unset variable apart from an empty one, so TearDown can restore
  // either state. The caches are dropped after the variable changes, so that the next lookup uses
  // the test's own store.
  void SetUp() override {
    const char* v = std::getenv("DESKSEEK_REGISTRY");
    saved_ = v ? std::optional<std::string>(v) : std::nullopt;
    setenv("DESKSEEK_REGISTRY", (tmp_.str() + "registry").c_str(), 1);
    platform::ResetRegistryCaches();
    wab_ = std::make_shared<FakeWab>();
  }
  void TearDown() override {
    if (saved_)
      setenv("DESKSEEK_REGISTRY", saved_->c_str(), 1);
    else
      unsetenv("DESKSEEK_REGISTRY");
    // This must follow the restoring of the variable; otherwise later tests could still get values
    // cached from this test's store.
    platform::ResetRegistryCaches();
  }

  // Taking the reader from outside lets a test query its state after the pass, or run a second
  // pass with the same reader, as Start begins anew.
  std::vector<TMyContact> ReadAll(TMyWAB& Reader) {
    std::vector<TMyContact> out;
    TMyContact c;
    for (bool more = Reader.Start(c); more; more = Reader.GoNext(c)) out.push_back(c);
    return out;
  }
  std::vector<TMyContact> ReadAll() {
    TMyWAB reader(wab_);
    return ReadAll(reader);
  }

  TempDir tmp_;
  std::optional<std::string> saved_;
  // Shared with the reader, so a test can set up failures beforehand and look at what was opened
  // afterwards.
  std::shared_ptr<FakeWab> wab_;
};

TEST_F(WabTest, FillsTheElevenFieldsFromTheColumns) {
  // The blanks around the name are there to be trimmed. The entry id is PabId plus three bytes,
  // and only those three appear in the result, as AB01FF.
  wab_->AddMailUser({{PR_DISPLAY_NAME, "  Ann Smith "},
                     {PR_EMAIL_ADDRESS, "ann@example.org"},
                     {PR_COMPANY_NAME, "Acme"},
                     {PR_PERSONAL_HOME_PAGE, "http://ann.example.org"},
                     {PR_BUSINESS_HOME_PAGE, "http://acme.example.org"},
                     {PR_HOME_ADDRESS_STREET, "1 Home Road"},
                     {PR_HOME_ADDRESS_CITY, "Hometown"},
                     {PR_HOME_ADDRESS_STATE_OR_PROVINCE, "HS"},
                     {PR_HOME_ADDRESS_COUNTRY, "Homeland"},
                     {PR_STREET_ADDRESS, "2 Work Street"},
                     {PR_LOCALITY, "Worktown"},
                     {PR_STATE_OR_PROVINCE, "WS"},
                     {PR_COUNTRY, "Workland"},
                     {PR_HOME_TELEPHONE_NUMBER, "111"},
                     {PR_BUSINESS_TELEPHONE_NUMBER, "222"},
                     {PR_MOBILE_TELEPHONE_NUMBER, "333"}},
                    wab_->PabId + std::string("\xAB\x01\xFF", 3));
  const std::vector<TMyContact> got = ReadAll();
  ASSERT_EQ(got.size(), 1u);
  TMyContact c = got[0];
  // The entries are in the index order of Field. Index 4 stays empty although sixteen columns are
  // set, and both home pages share index 3, separated by a blank.
  const char* expected[TMyContact::kFieldCount] = {"Ann Smith",
                                                   "ann@example.org",
                                                   "Acme",
                                                   "http://ann.example.org http://acme.example.org",
                                                   "",
                                                   "222",
                                                   "2 Work Street Worktown WS Workland",
                                                   "333",
                                                   "111",
                                                   "1 Home Road Hometown HS Homeland",
                                                   "AB01FF"};
  for (int i = 0; i < TMyContact::kFieldCount; ++i) EXPECT_EQ(c.Field(i), expected[i]) << i;
  // The text holds the pages and both addresses but no name, e-mail, company, phone or entry id.
  // The two blanks after the pages are part of the expected result.
  EXPECT_EQ(c.DocumentText(),
            "http://ann.example.org http://acme.example.org  2 Work Street "
            "Worktown WS Workland 1 Home Road Hometown HS Homeland");
}

TEST_F(WabTest, AppendedPartsLeaveNoStrayBlanks) {
  // Street and city only; only a business home page; a city without street.
  wab_->AddMailUser({{PR_STREET_ADDRESS, "2 Work Street"},
                     {PR_LOCALITY, "Worktown"},
                     {PR_BUSINESS_HOME_PAGE, " http://acme.example.org"},
                     {PR_HOME_ADDRESS_CITY, "Hometown"},
                     {PR_HOME_ADDRESS_COUNTRY, "Homeland"}},
                    wab_->PabId + "\x01");
  const std::vector<TMyContact> got = ReadAll();
  ASSERT_EQ(got.size(), 1u);
  // State and country are missing here, and no blank is left at the end for them.
  EXPECT_EQ(got[0].BusinessAddress, "2 Work Street Worktown");
  EXPECT_EQ(got[0].HomePages, "http://acme.example.org");
  // With no street the city comes first, without a leading blank, and the missing state between
  // city and country leaves a single blank.
  EXPECT_EQ(got[0].HomeAddress, "Hometown Homeland");
  EXPECT_EQ(got[0].DisplayName, "");
}

// An id longer than PabId loses as many leading bytes as PabId has: with four, 10 20 30 40 05 06
// becomes 0506. An id of equal length is kept whole, since cutting it would leave nothing to
// identify the contact by.
TEST_F(WabTest, EntryIdsNotLongerThanThePabIdAreTakenWhole) {
  wab_->PabId = std::string("\x10\x20\x30\x40", 4);
  wab_->AddMailUser({{PR_DISPLAY_NAME, "Longer"}}, std::string("\x10\x20\x30\x40\x05\x06", 6));
  wab_->AddMailUser({{PR_DISPLAY_NAME, "Equal"}}, std::string("\x0A\x0B\x0C\x0D", 4));
  wab_->AddMailUser({{PR_DISPLAY_NAME, "Shorter"}}, std::string("\x0E", 1));
  TMyWAB reader(wab_);
  const std::vector<TMyContact> got = ReadAll(reader);
  ASSERT_EQ(got.size(), 3u);
  // The size is checked after the pass because the reader takes it from the opened address book,
  // not from its constructor.
  EXPECT_EQ(reader.PabIdSize, 4u);
  EXPECT_EQ(got[0].EntryId, "0506");
  EXPECT_EQ(got[1].EntryId, "0A0B0C0D");
  EXPECT_EQ(got[2].EntryId, "0E");
}

TEST_F(WabTest, DistributionListsAreSkippedAndDamagedRowsLoggedAndPassedOver) {
  wab_->AddMailUser({{PR_DISPLAY_NAME, "First"}}, wab_->PabId + "\x01");
  wab_->AddDistList("Team");
  wab_->AddMailUser({{PR_DISPLAY_NAME, "Damaged"}}, wab_->PabId + "\x02");
  wab_->AddMailUser({{PR_DISPLAY_NAME, "Last"}}, wab_->PabId + "\x03");
  // Rows count from zero and the distribution list takes one as well: First is 0, Team 1, Damaged
  // 2 and Last 3.
  wab_->DamagedRows = {2};
  TMyWAB reader(wab_);
  const std::vector<TMyContact> got = ReadAll(reader);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].DisplayName, "First");
  EXPECT_EQ(got[1].DisplayName, "Last");
  // A single bad row does not make the reading incomplete; compare the failing query in the next
  // test.
  EXPECT_FALSE(reader.EndedIncomplete());
}

TEST_F(WabTest, AFailingQueryEndsTheReadingAsIncomplete) {
  wab_->AddMailUser({{PR_DISPLAY_NAME, "First"}}, wab_->PabId + "\x01");
  wab_->AddMailUser({{PR_DISPLAY_NAME, "Second"}}, wab_->PabId + "\x02");
  // The query delivers one row and then fails. The contact already read is kept, and only
  // EndedIncomplete tells this result from a book with one entry.
  wab_->FailAfterRows = 1;
  TMyWAB reader(wab_);
  EXPECT_EQ(ReadAll(reader).size(), 1u);
  EXPECT_TRUE(reader.EndedIncomplete());
}

TEST_F(WabTest, OpensTheFileTheRegistryNamesOrTheDefaultStore) {
  TMyWAB reader(wab_);
  ReadAll(reader);
  // Without a registry value the file name passed on is empty, which stands for the default store.
  EXPECT_EQ(wab_->OpenedFile, "");
  EXPECT_EQ(wab_->OpenedSize, 32u);

  auto key = platform::RegKey::Open(platform::RegRoot::CurrentUser,
                                    "Software\\Microsoft\\Windows\\WAB\\WAB4",
                                    platform::RegAccess::Create);
  ASSERT_TRUE(key && key->WriteString("Wab File Name", "/home/u/ann.wab"));
  // The same reader is used again, which shows that the registry is consulted on each start and
  // not once per reader.
  ReadAll(reader);
  EXPECT_EQ(wab_->OpenedFile, "/home/u/ann.wab");
}

TEST_F(WabTest, NoStoreAndTheSystemLibraryGiveNothing) {
  wab_->NoStore = true;
  // A contact is added so that the empty result comes from the missing store and not from an empty
  // book.
  wab_->AddMailUser({{PR_DISPLAY_NAME, "First"}}, wab_->PabId + "\x01");
  EXPECT_TRUE(ReadAll().empty());
  TMyWAB system;
  // The default constructor uses the system library: connecting succeeds, yet there are no
  // contacts, and that counts as a complete reading.
  EXPECT_TRUE(system.connect());
  EXPECT_TRUE(ReadAll(system).empty());
  EXPECT_FALSE(system.EndedIncomplete());
}

TEST(WabPropText, GivesEachTypeItsText) {
  struct Case {
    PropValue Value;
    const char* Text;
  };
  // The low 16 bits of a tag are the type and decide the text. A 16-bit integer uses only the low
  // half of its value, so 0x18000 becomes 0x8000, which is -32768. Doubles show at most 15
  // significant digits. Four binary bytes are also shown as a little-endian number, 78 56 34 12
  // giving 12345678, while three bytes get only their size. Unknown types appear in lower-case hex
  // without a prefix.
  const Case cases[] = {
      {PropValue::Long(0x00010002, -2), "-2"},
      {PropValue::Long(0x00010002, 0x18000), "-32768"},
      {PropValue::Long(0x00010003, -70000), "-70000"},
      {RealValue(0x00010004, 1.5), "1.5"},
      {RealValue(0x00010005, 0.1), "0.1"},
      {RealValue(0x00010005, 1234567890123456789.0), "1.23456789012346e+18"},
      {PropValue::Missing(0x00010003), ""},
      {PropValue::Long(0x0001000B, 1), "1"},
      {PropValue::Text(0x0001001E, "text"), "text"},
      {PropValue::Text(0x00010102, std::string("\x01\x02\x03", 3)), "[Binary - Size: 3 bytes]"},
      {PropValue::Text(0x00010102, std::string("\x78\x56\x34\x12", 4)),
       "[Binary - Size: 4 bytes] (12345678)"},
      {PropValue::Text(0x00010102, ""), "[Binary - Size: 0 bytes]"},
      {PropValue::Long(0x00010048, 0), "[Unknown type 48]"},
      {PropValue::Long(0x0001101e, 0), "[Unknown type 101e]"},
  };
  // The tag is printed in hex so that a failing row can be found in the table above.
  for (const Case& c : cases) EXPECT_EQ(WabPropText(c.Value), c.Text) << std::hex << c.Value.Tag;
}

TEST(WabPropText, SysTimeIsShownInLocalTime) {
  // Local time three hours east of UTC, so that local and UTC dates differ.
  const deskseek::test::ScopedTimeZone zone("XST-3");
  // 1 January 2006 00:00 UTC.
  const uint64_t filetime = (1136073600ull + 11'644'473'600ull) * 10'000'000ull;
  // The value counts 100-nanosecond steps from 1601, and 11,644,473,600 seconds lie between 1601
  // and 1970. In a POSIX zone string the minus sign means east, so midnight UTC is shown as 03:00.
  EXPECT_EQ(WabPropText(PropValue::Time(0x00010040, filetime)), "2006-01-01 03:00:00");
}

}  // namespace
