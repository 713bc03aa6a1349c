// The criteria a search of the main window makes from its fields: the order
// and kinds of the entries, the type, size and importance codes, the folder
// text, the source filter and what suppresses it, the date type and range,
// the filled-field count and the check-only pass.
#include "ui/criteria/search_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/search/date_ranges.h"

namespace {

using Entries = std::vector<std::pair<std::string, int32_t>>;

Entries Of(const TSearchCriteriaResult& R) {
  Entries e;
  for (int32_t k = 0; k < R.Count; ++k)
    e.emplace_back(R.Criterias[static_cast<size_t>(k)].Text,
                   R.Criterias[static_cast<size_t>(k)].Kind);
  return e;
}

// A fixed moment: 15 March 2024, noon.
const TDateTime kNow = 45366.5;

// Source and Panels are set independently: nothing here derives the shown panels from the source,
// so each case has to name them itself. Fields that are not set keep their defaults.
TSearchFieldValues ForSource(int32_t Source, std::vector<TCriteriaPanel> Panels) {
  TSearchFieldValues f;
  f.Source = Source;
  for (TCriteriaPanel p : Panels) f.PanelVisible[p] = true;
  return f;
}

// The filled count is not the length of the entries: the main text and the source filter (kind 2)
// each add an entry without being counted. A file name and a size under Documents give three
// entries but a count of 2.
struct CriteriaCase {
  const char* name;
  TSearchFieldValues fields;
  Entries entries;
  int32_t filled;
};

class CriteriaTable : public ::testing::TestWithParam<CriteriaCase> {};

TEST_P(CriteriaTable, GivesTheEntriesInOrder) {
  const CriteriaCase& c = GetParam();
  const TSearchCriteriaResult r = GetSearchCriterias(c.fields, false, kNow);
  EXPECT_EQ(Of(r), c.entries) << c.name;
  EXPECT_EQ(r.FilledCount, c.filled) << c.name;
}

std::vector<CriteriaCase> Cases() {
  std::vector<CriteriaCase> v;
  {
    auto f = ForSource(ssAll, {cpDate});
    f.Main = "report";
    v.push_back({"main_text_all_sources", f, {{"report", 0}}, 0});
  }
  {
    auto f = ForSource(ssEmails, {cpDate, cpMail});
    f.Main = "budget";
    f.MailSender = "anna";
    v.push_back({"emails_with_a_sender_have_no_filter", f, {{"budget", 0}, {"anna", 5}}, 1});
  }
  {
    auto f = ForSource(ssEmails, {cpDate, cpMail});
    v.push_back({"emails_without_mail_fields_filter", f, {{"2", 2}}, 0});
  }
  {
    auto f = ForSource(ssEmails, {cpDate, cpMail});
    // The combo's index is turned into a code: index 3 gives the text "0" under kind 8. A code of
    // zero still counts as a filled field.
    f.Importance = 3;  // "Low"
    v.push_back({"importance_low_is_0_and_suppresses_the_filter", f, {{"0", 8}}, 1});
  }
  {
    auto f = ForSource(ssDocuments, {cpDate, cpDocTypes, cpFolderFile});
    f.DocType = 7;  // "PDF documents"
    v.push_back({"pdf_type_has_no_filter", f, {{"14", 14}}, 1});
  }
  {
    auto f = ForSource(ssDocuments, {cpDate, cpDocTypes, cpFolderFile});
    f.FileName = "notes";
    f.Size = 6;
    v.push_back({"file_name_and_size_keep_the_documents_filter",
                 f,
                 {{"notes", 6}, {"6", 15}, {"1", 2}},
                 2});
  }
  {
    auto f = ForSource(ssDocuments, {cpDate, cpDocTypes, cpFolderFile});
    f.Folder = "/Data/Reports";
    v.push_back({"folder_gets_a_trailing_separator", f, {{"/Data/Reports/", 3}, {"1", 2}}, 1});
  }
  {
    auto f = ForSource(ssMusic, {cpDate, cpAudio, cpFolderFile});
    // The genre is set before the title, yet the title's entry is expected first: the order comes
    // from GetSearchCriterias and follows neither these assignments nor the kind numbers, as 12
    // precedes 11.
    f.AudioGenre = "jazz";
    f.AudioTitle = "blue";
    v.push_back({"audio_fields_in_their_order", f, {{"blue", 12}, {"jazz", 11}}, 2});
  }
  {
    auto f = ForSource(ssContacts, {cpContacts});
    f.ContactCompany = "acme";
    v.push_back({"contacts_company", f, {{"acme", 17}}, 1});
  }
  {
    auto f = ForSource(ssPictures, {cpDate, cpFolderFile});
    f.Main = "holiday";
    v.push_back({"pictures_always_filter", f, {{"holiday", 0}, {"5", 2}}, 0});
  }
  {
    // Fields of hidden panels are not read.
    auto f = ForSource(ssAll, {cpDate});
    f.MailSender = "anna";
    f.FileName = "x";
    v.push_back({"hidden_panels_are_not_read", f, {}, 0});
  }
  return v;
}

// googletest makes this name part of the test's name, so each case needs a unique one made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Table, CriteriaTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CriteriaCase>& i) {
                           return std::string(i.param.name);
                         });

// In the cases tried the date type is the combo's index plus one: index 0 gives type 1 without a
// range, index 1 gives type 2 with one. The contacts source has no date panel shown, so its index
// 1 is ignored and the type is 0.
TEST(SearchCriteriasTest, DateTypeComesFromTheComboWhenTheDatePanelIsShown) {
  auto f = ForSource(ssAll, {cpDate});
  const TSearchCriteriaResult any = GetSearchCriterias(f, false, kNow);
  EXPECT_EQ(any.DateType, 1);
  EXPECT_FALSE(any.DateRange.Active);
  EXPECT_EQ(any.FilledCount, 0);

  f.DateIndex = 1;  // "Today"
  const TSearchCriteriaResult today = GetSearchCriterias(f, false, kNow);
  // The expected range comes from GetDateRangeAt with the same kNow, so this checks that the type
  // and the moment are passed on, not the date arithmetic itself.
  TSearchDateRange expected;
  GetDateRangeAt(2, expected, f.DateFrom, f.DateTo, kNow);
  EXPECT_EQ(today.DateType, 2);
  EXPECT_TRUE(today.DateRange.Active);
  EXPECT_DOUBLE_EQ(today.DateRange.From, expected.From);
  EXPECT_DOUBLE_EQ(today.DateRange.To, expected.To);
  EXPECT_EQ(today.FilledCount, 1);
  // A date counts as a filled field but travels in DateRange, so it adds no entry.
  EXPECT_EQ(today.Count, 0);

  auto contacts = ForSource(ssContacts, {cpContacts});
  contacts.DateIndex = 1;
  EXPECT_EQ(GetSearchCriterias(contacts, false, kNow).DateType, 0);
  EXPECT_FALSE(GetSearchCriterias(contacts, false, kNow).DateRange.Active);
}

// Two mail fields are filled, yet the count stops at 1 and no entry is made, not even for the main
// text. In this mode FilledCount tells only whether some criterion besides the main text is set.
TEST(SearchCriteriasTest, CheckOnlyStopsAtTheFirstCountedField) {
  auto f = ForSource(ssEmails, {cpDate, cpMail});
  f.Main = "ignored";
  f.MailSubject = "a";
  f.MailSender = "b";
  const TSearchCriteriaResult r = GetSearchCriterias(f, true, kNow);
  EXPECT_EQ(r.FilledCount, 1);
  EXPECT_EQ(r.Count, 0);
  auto empty = ForSource(ssEmails, {cpDate, cpMail});
  empty.Main = "only the main box";
  EXPECT_EQ(GetSearchCriterias(empty, true, kNow).FilledCount, 0);
}

}  // namespace
