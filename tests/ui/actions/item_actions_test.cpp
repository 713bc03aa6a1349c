/*
 * Checks which command each item action ends in. A test builds an index row and its stored cells,
 * hands both to a TItemActions object with SetDoc, runs an action code with DoAction, and compares
 * the argument lists kept by a recording launcher. SetDoc has to come first, because the action
 * works on the row set last. The launcher gathers commands across calls, so tests that need a
 * fresh record replace it before building the next object. Where an action writes a message,
 * contact or attachment, the test also reads that file back from the temporary folder.
 */
#include "ui/actions/item_actions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/common/indx_types.h"
#include "engine/readback/doc_fields.h"
#include "engine/results/doc_action_value.h"
#include "engine/store/stored_names.h"
#include "platform/mapi/fake_mapi.h"
#include "platform/mapi/mapi_types.h"
#include "platform/mapi/pff_mapi.h"
#include "readers/firefox/moz_fav_data.h"
#include "readers/mail/mime_adapter.h"
#include "readers/outlook/my_mapi.h"
#include "test_support/dbx_builder.h"
#include "test_support/fake_wab.h"
#include "test_support/log_capture.h"
#include "test_support/recording_launcher.h"
#include "test_support/scoped_time_zone.h"
#include "test_support/temp_dir.h"
#include "ui/actions/eml_file.h"

namespace {

using Argv = std::vector<std::string>;

// Fills just the fields that choose an action and its value. Text and Date are left for the test
// to set where an action quotes or dates something.
TDocView Doc(int Category, const std::string& Name, const std::string& Title = "t",
             uint8_t InArchive = 0) {
  TDocView v;
  v.DocRec.Category = static_cast<uint8_t>(Category);
  v.DocRec.Name = Name;
  v.DocRec.Title = Title;
  v.DocRec.InArchive = InArchive;
  return v;
}

// A stored mail name: the mark (0x01 message, 0x02 attachment), the two
// digits of the source, then 0x01 and the key.
std::string MailName(bool Attachment, const char* Source, const std::string& Key) {
  // MailName(true, "07", "512 1") gives 0x02, "07", 0x01, "512 1". The key is joined at run time,
  // so its leading digits cannot be taken into the \x01 escape.
  return std::string(1, Attachment ? '\x02' : '\x01') + Source + "\x01" + Key;
}

// The column constants count from 1 and the array from 0, hence the minus one; a column of 0 would
// wrap to a huge index. Columns not listed keep an empty text, and if one is listed twice the
// later text wins.
CellRecStrArr Cells(std::initializer_list<std::pair<int, std::string>> Values) {
  CellRecStrArr cells{};
  for (const auto& [column, text] : Values) cells[static_cast<size_t>(column - 1)].Text = text;
  return cells;
}

// Each test gets a fixture of its own, so recorded commands, confirmed paths and the prepared
// answer do not carry over from one test to the next.
class ItemActionsTest : public ::testing::Test {
 protected:
  // Fills in the temporary folder just when the test gave none. The returned object holds a
  // callback that captures this fixture, so it must not outlive the test.
  TItemActions Make(TItemActionConf Conf = {}, TLogTo Log = {}) {
    if (Conf.TempDir.empty()) Conf.TempDir = temp_.str() + "TEMP/";
    // The archive resolver inside names the same archive for whatever entry it is asked about, so
    // the archive test can expect /data/box.zip without such a file on disk.
    return TItemActions(
        std::move(Conf),
        [](const TDocView& V, int K, std::string& T, double& N, double& E) {
          GetDocActionValue(V, K, T, N, E, [](std::string_view, std::string& Archive) {
            Archive = "/data/box.zip";
          });
        },
        launcher_,
        [this](const std::string& Path) {
          // The path is recorded before the answer is given, so refused questions count too. The
          // answer is read at the time of the call, which lets a test change confirm_answer_
          // between two actions of one object.
          confirmed_.push_back(Path);
          return confirm_answer_;
        },
        Log);
  }
  // Uses EXPECT because a function that returns a value cannot use ASSERT. With no command at all
  // it returns an empty list, so callers check the size before they index into it.
  Argv Only() {
    auto c = launcher_->Commands();
    EXPECT_EQ(c.size(), 1u);
    return c.empty() ? Argv{} : c.back();
  }

  TempDir temp_;
  std::shared_ptr<RecordingLauncher> launcher_ = std::make_shared<RecordingLauncher>();
  // Paths the user was asked about, in order, whatever the answer was.
  std::vector<std::string> confirmed_;
  bool confirm_answer_ = true;
};

// Every value is one argument of its own: blanks, quotes and leading dashes
// pass untouched and never become options.
TEST_F(ItemActionsTest, FileActionsPassThePathAsOneArgument) {
  const std::string path = "/home/u/My \"quoted\" -file 'x'.txt";
  struct Case {
    int32_t Action;
    Argv Expected;
  } cases[] = {
      {iaOpenFile, {"xdg-open", path}},
      {iaGoFolder, {"ShowItems", path}},
      {iaSendByMail, {"xdg-email", "--utf8", "--attach", path}},
  };
  for (const Case& c : cases) {
    // A new launcher for each case, set before Make hands it over; otherwise Only() would see the
    // commands of the earlier cases as well.
    launcher_ = std::make_shared<RecordingLauncher>();
    TItemActions actions = Make();
    actions.SetDoc(Doc(icDocuments, path), {});
    EXPECT_TRUE(actions.DoAction(c.Action)) << c.Action;
    EXPECT_EQ(Only(), c.Expected) << c.Action;
  }
}

TEST_F(ItemActionsTest, GoToFolderOpensTheFolderWhenNoFileManagerAnswers) {
  // The launcher still records the ShowItems attempt when it answers false, so the fallback is the
  // second command, at index 1.
  launcher_->ShowItemsAnswer = false;
  TItemActions actions = Make();
  actions.SetDoc(Doc(icPictures, "/home/u/pics/a b.jpg"), {});
  EXPECT_TRUE(actions.DoAction(iaGoFolder));
  const auto c = launcher_->Commands();
  ASSERT_EQ(c.size(), 2u);
  // The fallback opens the parent folder and not the file: "/home/u/pics/a b.jpg" is cut to
  // "/home/u/pics".
  EXPECT_EQ(c[1], (Argv{"xdg-open", "/home/u/pics"}));
}

TEST_F(ItemActionsTest, ValuesThatCouldBeOptionsAreNotStarted) {
  TItemActions actions = Make();
  // As an argument of its own this would still be read as an option by the started program, so the
  // action has to refuse it. The check at the end covers all three attempts, since they share one
  // launcher.
  actions.SetDoc(Doc(icDocuments, "--version"), {});
  EXPECT_FALSE(actions.DoAction(iaOpenFile));
  EXPECT_FALSE(actions.DoAction(iaSendByMail));
  actions.SetDoc(Doc(icFavorites, "-x http://a"), {});
  EXPECT_FALSE(actions.DoAction(iaOpenLink));
  EXPECT_TRUE(launcher_->Commands().empty());
}

TEST_F(ItemActionsTest, LinksAndSiteHomePages) {
  TItemActions actions = Make();
  actions.SetDoc(Doc(icHistory, "https://example.com/a b/c?q=\"1\""), {});
  EXPECT_TRUE(actions.DoAction(iaOpenLink));
  EXPECT_TRUE(actions.DoAction(iaGoSite));
  const auto c = launcher_->Commands();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], (Argv{"xdg-open", "https://example.com/a b/c?q=\"1\""}));
  // The home page keeps just the host and takes http, even where the stored link has https.
  EXPECT_EQ(c[1], (Argv{"xdg-open", "http://example.com"}));

  const std::pair<const char*, const char*> table[] = {
      {"ftp://host.org/dir/file", "http://host.org"},
      {"www.site.net/page/x", "http://www.site.net"},
      {"https://only.host", "http://only.host"},
      {"plain", "http://plain"},
  };
  for (const auto& [link, home] : table) EXPECT_EQ(SiteHomePage(link), home) << link;
}

// A bookmark whose address was longer than a stored name keeps it cut: Open
// Link opens the whole address while the profile's bookmarks (here an
// exported bookmarks.html, the profile having no database) still hold it,
// else the cut one, saying so in the log.
TEST_F(ItemActionsTest, OpenLinkOfACutAddressOpensTheWholeOneWhileTheBookmarksHoldIt) {
  const std::string profile = temp_.str() + "profile";
  std::filesystem::create_directories(profile);
  std::filesystem::create_directories(temp_.str() + "TEMP");
  // 33 characters before the sevens, 280 sevens and 27 after them make 340, well over the 255 that
  // a stored name keeps.
  const std::string whole =
      "https://shop.example.net/item?id=" + std::string(280, '7') + "&ref=\"mail\"&utm_source=news";
  // In the HTML the ampersands and quotes are written as entities, so the reader has to decode
  // them to give back the whole address. The unnamed stream closes at the end of the statement, so
  // the file is complete before the profile is read.
  std::ofstream(profile + "/bookmarks.html")
      << "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><H3>Shop</H3>\n<DL><p>\n"
         "<DT><A HREF=\"https://shop.example.net/item?id="
      << std::string(280, '7')
      << "&amp;ref=&quot;mail&quot;&amp;utm_source=news\" ADD_DATE=\"1700000000\">Gadget</A>\n"
         "</DL><p>\n</DL><p>\n";
  // The record as the crawl stores the bookmark.
  TMozFavData fav(temp_.str() + "TEMP");
  fav.UseProfile(profile);
  TSpiderFile doc;
  // Takes the first bookmark of the profile. The address is checked before the conversion below,
  // so a failure here points at the reader and not at the cutting.
  ASSERT_TRUE(fav.Start(doc.Url, doc.Path, doc.Date));
  ASSERT_EQ(doc.Url, whole);
  MozBookmarkToSpiderFile(doc);
  TDocView view = Doc(icFavorites, StoredName(doc), StoredTitle(doc, nullptr));
  view.DocRec.Date = doc.Date;
  // The cut falls among the sevens: the name keeps the 33 leading characters and 222 of the 280
  // sevens, and loses the ref and utm_source parts.
  ASSERT_EQ(view.DocRec.Name, whole.substr(0, 255));

  LogCapture log;
  TItemActionConf conf;
  conf.TempDir = temp_.str() + "TEMP/";
  conf.FirefoxProfile = profile;
  // Built without Make, so the temporary folder is set by hand above. The confirmation callback is
  // empty, as opening a link asks nothing.
  TItemActions actions(
      conf,
      [](const TDocView& V, int K, std::string& T, double& N, double& E) {
        GetDocActionValue(V, K, T, N, E);
      },
      launcher_, {}, log.To());
  actions.SetDoc(view, {});
  EXPECT_TRUE(actions.DoAction(iaOpenLink));
  EXPECT_EQ(Only(), (Argv{"xdg-open", whole}));
  EXPECT_TRUE(log.Lines().empty());

  std::filesystem::remove(profile + "/bookmarks.html");
  launcher_ = std::make_shared<RecordingLauncher>();
  // A second object is built after the file is removed, so nothing the first one may have read
  // from the bookmarks can answer for it.
  TItemActions gone(
      conf,
      [](const TDocView& V, int K, std::string& T, double& N, double& E) {
        GetDocActionValue(V, K, T, N, E);
      },
      launcher_, {}, log.To());
  gone.SetDoc(view, {});
  EXPECT_TRUE(gone.DoAction(iaOpenLink));
  // With the bookmarks gone the 255 characters of the stored name are opened as they are, and the
  // action still counts as done.
  EXPECT_EQ(Only(), (Argv{"xdg-open", view.DocRec.Name}));
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("is not found"), std::string::npos) << lines[0];
}

TEST_F(ItemActionsTest, SiteHomePageOfAnExistingFileOpensNothing) {
  const std::string file = temp_.str() + "bookmark.url";
  // The file has to exist: the test above shows that a bare word such as "plain" would be taken as
  // a host and get a home page.
  std::ofstream(file) << "x";
  TItemActions actions = Make();
  actions.SetDoc(Doc(icFavorites, file), {});
  EXPECT_FALSE(actions.DoAction(iaGoSite));
  EXPECT_TRUE(launcher_->Commands().empty());
}

TEST_F(ItemActionsTest, ReplyAndForwardComposeFromTheStoredFields) {
  TItemActions actions = Make();
  TDocView mail = Doc(icMail, MailName(false, "17", "4711"));
  // The second line begins with a dash and the line break is CRLF, so the quoting is checked on
  // both.
  mail.Text = "line one\r\n-line two";
  actions.SetDoc(
      mail, Cells({{kColumnTitle, "Hi \"you\" --all"}, {kColumnFrom, "Bob <-bob@example.com>"}}));
  EXPECT_TRUE(actions.DoAction(iaReply));
  EXPECT_TRUE(actions.DoAction(iaForward));
  const auto c = launcher_->Commands();
  ASSERT_EQ(c.size(), 2u);
  // The body starts with an empty line, each line of the text gets "> " in front, and a CRLF ends
  // the last one although the stored text has none.
  const std::string body = "\r\n> line one\r\n> -line two\r\n";
  // The address is taken from between the angle brackets, and the mailto: prefix keeps its leading
  // dash from opening the argument. The dashes in the subject stay inside the value that follows
  // --subject.
  EXPECT_EQ(c[0], (Argv{"xdg-email", "--utf8", "--subject", "Re: Hi \"you\" --all", "--body", body,
                        "mailto:-bob@example.com"}));
  // A forward has the same quoted body but no mailto argument, since the recipient is still to be
  // chosen.
  EXPECT_EQ(c[1],
            (Argv{"xdg-email", "--utf8", "--subject", "Fw: Hi \"you\" --all", "--body", body}));
}

TEST_F(ItemActionsTest, OutlookExpressReplyQuotesTheOriginalHeader) {
  TItemActions actions = Make();
  // Source 07 gets a block of header lines before the quoted text, where source 17 in the test
  // above gets the quoted text alone.
  TDocView mail = Doc(icMail, MailName(false, "07", "512"));
  mail.Text = "text";
  actions.SetDoc(mail, Cells({{kColumnTitle, "S"},
                              {kColumnFrom, "a@b.c"},
                              {kColumnTo, "d@e.f"},
                              {kColumnDate, "01-02-2024 10:00:00"}}));
  EXPECT_TRUE(actions.DoAction(iaReply));
  const Argv argv = Only();
  // The seven are the program, --utf8, --subject and its value, --body and its value, and the
  // address, so the body is at index 5 and the address at index 6.
  ASSERT_EQ(argv.size(), 7u);
  EXPECT_EQ(argv[5],
            "\r\n----- Original Message -----\r\nFrom: a@b.c\r\nTo: d@e.f\r\nSent: 01-02-2024 "
            "10:00:00\r\n"
            "Subject: S\r\n> text\r\n");
  EXPECT_EQ(argv[6], "mailto:a@b.c");
}

TEST_F(ItemActionsTest, ReplyToAThunderbirdAttachmentRowDoesNothing) {
  TItemActions actions = Make();
  // The sender is present and would do for a reply; it is the attachment mark in the name that
  // stops the action.
  actions.SetDoc(Doc(icMail, MailName(true, "17", "4711 2")), Cells({{kColumnFrom, "a@b.c"}}));
  EXPECT_FALSE(actions.DoAction(iaReply));
  EXPECT_TRUE(launcher_->Commands().empty());
}

TEST_F(ItemActionsTest, ContactMailUsesTheAddressOnly) {
  TItemActions actions = Make();
  actions.SetDoc(Doc(icContacts, "n\x04id"), Cells({{kColumnFrom, "Ann Lee <ann&co@x.org>"}}));
  EXPECT_TRUE(actions.DoAction(iaMailContact));
  // An ampersand in a mailto address would begin a new field, so it is written as %26. The display
  // name is left out.
  EXPECT_EQ(Only(), (Argv{"xdg-email", "--utf8", "mailto:ann%26co@x.org"}));
  launcher_ = std::make_shared<RecordingLauncher>();
  TItemActions empty = Make();
  // No cells, so no address: the action reports false and does not open an empty message.
  empty.SetDoc(Doc(icContacts, "n"), {});
  EXPECT_FALSE(empty.DoAction(iaMailContact));
  EXPECT_TRUE(launcher_->Commands().empty());
}

// Open on a contact writes the contact's fields, found again in the address
// book by the entry id, as a vCard in the temporary folder and opens it; a
// contact no longer there is written from its stored fields.
TEST_F(ItemActionsTest, ContactOpenWritesAVCardOfTheAddressBooksFieldsAndOpensIt) {
  auto book = std::make_shared<FakeWab>();
  using namespace platform::wab;
  // A first entry that must not be picked: taking the first contact instead of looking for the
  // entry id would give a card for "Other".
  book->AddMailUser({{PR_DISPLAY_NAME, "Other"}}, book->PabId + "u1");
  book->AddMailUser({{PR_DISPLAY_NAME, "AC/DC; Fan"},
                     {PR_EMAIL_ADDRESS, "fan@example.org"},
                     {PR_COMPANY_NAME, "Rock, Inc."},
                     {PR_STREET_ADDRESS, "1 Main St"},
                     {PR_LOCALITY, "Town"},
                     {PR_MOBILE_TELEPHONE_NUMBER, "+1 555"}},
                    book->PabId + "u2");
  TItemActionConf conf;
  conf.AddressBook = book;
  // Runs the action on a fresh launcher and returns the text of the written card. If the command
  // is not the expected one it returns an empty string, which the comparison outside then reports,
  // without indexing into a short list.
  const auto open_and_read = [&](const std::string& Name, const CellRecStrArr& Stored) {
    launcher_ = std::make_shared<RecordingLauncher>();
    TItemActions actions = Make(conf);
    actions.SetDoc(Doc(icContacts, Name), Stored);
    EXPECT_TRUE(actions.DoAction(iaOpenContact));
    const Argv argv = Only();
    if (argv.size() != 2 || argv[0] != "xdg-open") return std::string();
    // rfind with position 0 looks at the start alone, so this tests that the path begins with the
    // temporary folder.
    EXPECT_EQ(argv[1].rfind(temp_.str() + "TEMP/", 0), 0u) << argv[1];
    // The expected ending is 15 characters long. The slash of "AC/DC" would split the file name
    // and becomes an underscore, while the semicolon and the blank stay.
    EXPECT_EQ(argv[1].substr(argv[1].size() - 15), "_AC_DC; Fan.vcf") << argv[1];
    std::ifstream in(argv[1], std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // A contact's stored name is followed by 0x04 and the hex of the entry id, here "7532" for "u2".
  // The id in the book carries the PabId in front, so the lookup has to match without it.
  const std::string stored_id = "n\x04" + platform::mapi::BytesToHex("u2");
  // The stored title "stale" must not show up, as the address book goes before the index.
  // Semicolons and commas inside values are escaped with a backslash, and the street and the
  // locality share one component of ADR.
  EXPECT_EQ(open_and_read(stored_id, Cells({{kColumnTitle, "stale"}})),
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:AC/DC\\; Fan\r\nEMAIL:fan@example.org\r\n"
            "ORG:Rock\\, Inc.\r\nTEL;TYPE=cell:+1 555\r\nADR;TYPE=work:;;1 Main St Town;;;;\r\n"
            "END:VCARD\r\n");
  // Takes out the entry added last, which is u2. The configuration shares this same book, so the
  // next object no longer finds the contact and turns to the stored cells.
  book->Rows.pop_back();
  EXPECT_EQ(open_and_read(stored_id, Cells({{kColumnTitle, "AC/DC; Fan"},
                                            {kColumnFrom, "fan@example.org"},
                                            {kColumnWorkPhone, "42"}})),
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:AC/DC\\; Fan\r\nEMAIL:fan@example.org\r\n"
            "TEL;TYPE=work:42\r\nEND:VCARD\r\n");
  // No entry id: nothing is written or opened.
  launcher_ = std::make_shared<RecordingLauncher>();
  TItemActions actions = Make(conf);
  actions.SetDoc(Doc(icContacts, "n"), Cells({{kColumnTitle, "x"}}));
  EXPECT_FALSE(actions.DoAction(iaOpenContact));
  EXPECT_TRUE(launcher_->Commands().empty());
}

TEST_F(ItemActionsTest, DeleteAsksNamingTheRealPathThenMovesToTheTrash) {
  TItemActions actions = Make();
  actions.SetDoc(Doc(icDocuments, "/home/u/report 2024.odt"), {});
  // The refused attempt goes first and leaves the launcher empty, so the single command expected
  // at the end can come from nothing but the confirmed one.
  confirm_answer_ = false;
  EXPECT_FALSE(actions.DoAction(iaDeleteFile));
  EXPECT_TRUE(launcher_->Commands().empty());
  confirm_answer_ = true;
  EXPECT_TRUE(actions.DoAction(iaDeleteFile));
  // Asked once for the refusal and once for the confirmed attempt; an earlier answer is not
  // remembered.
  EXPECT_EQ(confirmed_,
            (std::vector<std::string>{"/home/u/report 2024.odt", "/home/u/report 2024.odt"}));
  EXPECT_EQ(Only(), (Argv{"MoveToTrash", "/home/u/report 2024.odt"}));
}

// An entry of an archive resolves to the archive's own path: it gets no
// Delete button, and the action refuses it.
TEST_F(ItemActionsTest, ArchiveEntriesAreNeverDeleted) {
  TItemActions actions = Make();
  const TDocView entry = Doc(icDocuments, "/data/box.zip/inner.txt", "t", 1);
  actions.SetDoc(entry, {});
  EXPECT_EQ(ActionKind(entry, {}), 1);
  // The second argument says that the row lies in an archive. True leaves out the delete action,
  // so three remain of the four that kind 1 has with false.
  EXPECT_EQ(ActionsOfKind(1, true), (std::vector<int32_t>{iaOpenFile, iaGoFolder, iaSendByMail}));
  EXPECT_FALSE(actions.DoAction(iaDeleteFile));
  // The refusal comes before the question, so the user is not asked about a file that would not be
  // deleted.
  EXPECT_TRUE(confirmed_.empty());
  EXPECT_TRUE(launcher_->Commands().empty());
  // Opening it opens the archive.
  EXPECT_TRUE(actions.DoAction(iaOpenFile));
  // The command gets the path given by the resolver in Make, not the entry's own path with
  // inner.txt.
  EXPECT_EQ(Only(), (Argv{"xdg-open", "/data/box.zip"}));
}

TEST_F(ItemActionsTest, ActionKindsAndDefaultActions) {
  // No archive resolver here, unlike in Make, as none of the rows below is marked as an archive
  // entry.
  const TDocActionValueFn value = [](const TDocView& V, int K, std::string& T, double& N,
                                     double& E) { GetDocActionValue(V, K, T, N, E); };
  struct Case {
    TDocView View;
    int32_t Kind;
    int32_t Default;
  } cases[] = {
      {Doc(icDocuments, "/a"), 1, iaOpenFile},
      {Doc(icMusic, "/a.mp3"), 1, iaOpenFile},
      {Doc(icMail, MailName(false, "06", "AB")), 2, iaOpenMail},
      {Doc(icMail, MailName(true, "07", "12 1")), 3, iaOpenMail},
      {Doc(icMail, MailName(false, "18", "9")), 4, iaOpenMail},
      {Doc(icMail, MailName(true, "17", "9 1")), 5, iaOpenMail},
      {Doc(icHistory, "http://a"), 6, iaOpenLink},
      {Doc(icFavorites, "http://a"), 7, iaOpenLink},
      {Doc(icContacts, "c"), 8, iaOpenContact},
      {Doc(icArchives, "/x.zip/a"), 0, iaOpenFile},
  };
  // For mail the kind depends on both source and mark: 06 and 07 give 2 for a message and 3 for an
  // attachment, 17 and 18 give 4 and 5. The default action sees just the category, so an
  // attachment row also defaults to opening its mail. Archives have a default action though their
  // kind is 0, which has no buttons.
  for (const Case& c : cases) {
    EXPECT_EQ(ActionKind(c.View, value), c.Kind) << int(c.View.DocRec.Category);
    EXPECT_EQ(DefaultActionOfCategory(c.View.DocRec.Category), c.Default);
  }
  // Written as bare numbers, so a changed action code fails here as well as a changed order. The
  // order matters: kind 3 starts with 4, then 2.
  EXPECT_EQ(ActionsOfKind(1, false), (std::vector<int32_t>{1, 3, 6, 12}));
  EXPECT_EQ(ActionsOfKind(3, false), (std::vector<int32_t>{4, 2, 5, 9}));
  EXPECT_EQ(ActionsOfKind(8, false), (std::vector<int32_t>{10, 11}));
  EXPECT_TRUE(ActionsOfKind(0, false).empty());
}

std::string ReadFile(const std::string& Path) {
  // Binary mode keeps the CRLF pairs that the tests look for. A file that cannot be opened gives
  // an empty string.
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The message copy holds no header line that came from a stored value.
TEST_F(ItemActionsTest, OpenMailWritesTheCopyWithoutInjectedHeaderLines) {
  // One hour ahead of UTC in winter and two in summer. It has to be set before the message is
  // written, because the offset in the Date line comes from it.
  const deskseek::test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  TItemActions actions = Make();
  TDocView mail = Doc(icMail, MailName(false, "07", "512"));
  mail.Text = "body";
  // Days since 30 December 1899, with the time as a fraction: 45000 is 15 March 2023 and .5 is
  // noon. Summer time starts on the last Sunday of March, so the offset is still +0100.
  mail.DocRec.Date = 45000.5;
  // One field each with CRLF, a lone LF and a trailing CR, so every form of line break is tried on
  // a header.
  actions.SetDoc(mail, Cells({{kColumnTitle, "Hello\r\nBcc: victim@x.org"},
                              {kColumnFrom, "a@b.c\nX-Evil: 1"},
                              {kColumnTo, "d@e.f\r"}}));
  EXPECT_TRUE(actions.DoAction(iaOpenMail));
  const Argv argv = Only();
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_EQ(argv[0], "xdg-open");
  EXPECT_EQ(argv[1].rfind(temp_.str() + "TEMP/", 0), 0u);
  const std::string eml = ReadFile(argv[1]);
  EXPECT_NE(eml.find("Subject: Hello Bcc: victim@x.org\r\n"), std::string::npos) << eml;
  EXPECT_NE(eml.find("From: a@b.c X-Evil: 1\r\n"), std::string::npos);
  EXPECT_NE(eml.find("To: d@e.f\r\n"), std::string::npos);
  // The text itself stays in the subject; what must not occur is a line that begins with it, hence
  // the newline in the search.
  EXPECT_EQ(eml.find("\nBcc:"), std::string::npos);
  EXPECT_EQ(eml.find("\nX-Evil:"), std::string::npos);
  // The local time with its offset, so that a viewer shows the same hour.
  EXPECT_NE(eml.find("Date: Wed, 15 Mar 2023 12:00:00 +0100\r\n"), std::string::npos) << eml;
  // The empty line ends the headers, and the body follows in base64: "body" is Ym9keQ==.
  EXPECT_NE(eml.find("\r\n\r\nYm9keQ==\r\n"), std::string::npos);
}

TEST(EmlFileTest, HeaderBreaksAndEncodedWords) {
  // A break together with the blank after it shrinks to one blank, and a lone LF or CR gives one
  // blank as well. A value made of nothing but breaks becomes empty instead of a blank.
  EXPECT_EQ(StripHeaderBreaks("a\r\n b\nc\rd"), "a b c d");
  EXPECT_EQ(StripHeaderBreaks("\r\n"), "");
  CellRecStrArr cells = Cells({{kColumnTitle, "Grüße\r\nBcc: x"}});
  const std::string m = ComposeEmlMessage(TDocView(), cells);
  // Letters outside ASCII turn the subject into an encoded word in UTF-8 and base64. The breaks
  // must not come through that way either, which the next check covers.
  EXPECT_NE(m.find("Subject: =?UTF-8?B?"), std::string::npos);
  EXPECT_EQ(m.find("\nBcc:"), std::string::npos);
}

// An attachment of an Outlook Express message is saved under its own last
// name component inside the temporary folder, whatever path the mail gives.
class DbxAttachmentTest : public ItemActionsTest {
 protected:
  // Writes a store with one message whose attachment has the given name, and returns the folder.
  // It also sets key_, so it has to run before a row name is made from key_. A further call
  // replaces Inbox.dbx. The name goes unescaped into a quoted header value, so a backslash must be
  // given doubled.
  std::string Store(const std::string& AttachName) {
    const std::string store = temp_.str() + "store/";
    std::filesystem::create_directories(store);
    const std::string raw =
        "From: a@b.c\r\nTo: d@e.f\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
        "--XX\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
        "--XX\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
        "filename=\"" +
        AttachName + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n--XX--\r\n";
    std::vector<int32_t> offsets;
    DbxBuilder::Messages({{"s", "a", "a@b.c", "d@e.f", 0, 0, raw}}, &offsets)
        .Save(store + "Inbox.dbx");
    // The key of an Outlook Express message is its offset in the store file, in decimal.
    key_ = std::to_string(offsets.at(0));
    return store;
  }
  std::string key_;
};

TEST_F(DbxAttachmentTest, AttachmentNamesCannotLeaveTheTemporaryFolder) {
  const std::string temp = temp_.str() + "TEMP/";
  // Each name has a path in front, in relative, drive and absolute form. What may remain is the
  // last component, placed after an underscore that ends the prefix of the temporary file name.
  const std::pair<const char*, const char*> table[] = {
      {"../../../evil.sh", "_evil.sh"},
      {"C:\\\\Windows\\\\x.bat", "_x.bat"},
      {"/etc/passwd", "_passwd"},
  };
  for (const auto& [name, suffix] : table) {
    launcher_ = std::make_shared<RecordingLauncher>();
    TItemActionConf conf;
    conf.OEStoreRoot = Store(name);
    TItemActions actions = Make(conf);
    // An attachment row's key is the message key, a blank and the attachment's number, here 1 for
    // the single attachment. The folder cell tells which store file to open.
    actions.SetDoc(Doc(icMail, MailName(true, "07", key_ + " 1")),
                   Cells({{kColumnFolder, "Inbox"}}));
    ASSERT_TRUE(actions.DoAction(iaOpenAttachment)) << name;
    const Argv argv = Only();
    ASSERT_EQ(argv.size(), 2u);
    const std::filesystem::path file(argv[1]);
    // Compares the whole parent folder, so a file in a subfolder of the temporary folder would
    // fail as well.
    EXPECT_EQ(file.parent_path().string() + "/", temp) << name;
    const std::string leaf = file.filename().string();
    EXPECT_EQ(leaf.substr(leaf.size() - std::string(suffix).size()), suffix) << name;
    EXPECT_EQ(ReadFile(argv[1]), "hello");
  }
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "evil.sh"));
}

TEST_F(DbxAttachmentTest, UnusableAttachmentNamesOpenNothing) {
  // After the path is cut off, these leave "..", ".", ".." again and nothing at all, none of which
  // can name a file.
  for (const char* name : {"..", ".", "a/..", "dir/"}) {
    launcher_ = std::make_shared<RecordingLauncher>();
    TItemActionConf conf;
    conf.OEStoreRoot = Store(name);
    TItemActions actions = Make(conf);
    actions.SetDoc(Doc(icMail, MailName(true, "07", key_ + " 1")),
                   Cells({{kColumnFolder, "Inbox"}}));
    EXPECT_FALSE(actions.DoAction(iaOpenAttachment)) << name;
    EXPECT_TRUE(launcher_->Commands().empty()) << name;
  }
}

TEST_F(DbxAttachmentTest, TheMessageOfAnAttachmentRowOpensWhole) {
  TItemActionConf conf;
  conf.OEStoreRoot = Store("a.txt");
  TItemActions actions = Make(conf);
  actions.SetDoc(Doc(icMail, MailName(true, "07", key_ + " 1")), Cells({{kColumnFolder, "Inbox"}}));
  ASSERT_TRUE(actions.DoAction(iaOpenMail));
  const Argv argv = Only();
  ASSERT_EQ(argv.size(), 2u);
  // The attachment's own header is found in the opened file, so the row led to the complete
  // message and not to the attachment's content.
  EXPECT_NE(ReadFile(argv[1]).find("Content-Disposition: attachment; filename=\"a.txt\""),
            std::string::npos);
  // A folder name that leaves the store is refused.
  actions.SetDoc(Doc(icMail, MailName(true, "07", key_ + " 1")),
                 Cells({{kColumnFolder, "../store/Inbox"}}));
  // "../store/Inbox" leads back to the very file that was just opened, so the refusal comes from
  // the folder name and not from a missing file.
  EXPECT_FALSE(actions.DoAction(iaOpenMail));
}

// Outlook mail: the actions open the message by its entry id in the data
// file; when the file is gone they fall back on the index's copy (a
// message opens as rebuilt from the index, a reply or forward is composed
// from the stored fields, an attachment opens nothing).
class OutlookItemActionsTest : public ItemActionsTest {
 protected:
  static constexpr int64_t kDelivered = 1729992600;  // 2024-10-27 01:30:00 UTC
  // Prepares two providers: found_ holds one message with two attachments, gone_ points at a data
  // file that does not exist. Both are used with the same key, so a test switches between the
  // normal path and the fallback by the provider alone.
  void SetUp() override {
    platform::mapi::FakeMessage m;
    // Message times count in units of 100 nanoseconds from 1601. 11644473600 is the number of
    // seconds from there to 1970, and the factor turns seconds into those units.
    m.Props = platform::mapi::FakeMessageProps("Plans", "Ann", "ann@example.com",
                                               (kDelivered + 11644473600ll) * 10000000ull, 1);
    m.Body = "the plans";
    m.Attachments.push_back(platform::mapi::FakeFileAttachment("plan.odt", "odt bytes"));
    // A name with a path in it; the tests expect it to arrive as plain notes.txt.
    m.Attachments.push_back(platform::mapi::FakeFileAttachment("../notes.txt", "notes"));
    platform::mapi::FakeFolder inbox;
    inbox.Name = "Inbox";
    inbox.Messages.push_back(m);
    platform::mapi::FakeMapiData data;
    data.Stores.emplace_back();
    data.Stores[0].Root.Name = "Top";
    data.Stores[0].Root.SubFolders.push_back(inbox);
    auto provider = std::make_shared<platform::mapi::FakeMapiProvider>(std::move(data));
    // The test gives the message no entry id of its own, so the id is read back from the data held
    // by the provider. The local data object has been moved from by then.
    key_ = platform::mapi::BytesToHex(
        provider->Data().Stores[0].Root.SubFolders[0].Messages[0].EntryId);
    found_ = provider;
    platform::mapi::PstMapiOptions gone;
    gone.DataFiles = {temp_.str() + "removed.pst"};
    gone.Log = [](const std::string&) {};
    gone_ = platform::mapi::MakePstMapiProvider(gone);
  }
  // An empty Row makes a message row, and " 0" or " 1" makes the row of that attachment, counted
  // from 0. The mark in the name follows from whether Row is empty.
  TItemActions Outlook(std::shared_ptr<platform::mapi::MapiProvider> Provider,
                       const std::string& Row, TLogTo Log = {}) {
    TItemActionConf conf;
    conf.OutlookProvider = std::move(Provider);
    TItemActions actions = Make(conf, Log);
    TDocView mail = Doc(icMail, MailName(!Row.empty(), "06", key_ + Row));
    mail.DocRec.Date = platform::DateTimeFromUnix(kDelivered);
    // Differs from the body "the plans" in the data file, so the result shows which of the two an
    // action used.
    mail.Text = "the stored text";
    actions.SetDoc(mail, Cells({{kColumnTitle, "Plans"}, {kColumnFrom, "ann@example.com"}}));
    return actions;
  }
  // The files given to the compose command with --attach, as name=content.
  static std::vector<std::string> Attached(const Argv& A) {
    std::vector<std::string> files;
    // Stops one before the end, so an --attach without a value after it is not followed past the
    // list.
    for (size_t i = 0; i + 1 < A.size(); ++i)
      if (A[i] == "--attach") {
        // Cuts the prefix up to the first underscore. Without an underscore, find gives npos, npos
        // + 1 is 0, and the whole name is kept.
        const std::string leaf = std::filesystem::path(A[i + 1]).filename().string();
        files.push_back(leaf.substr(leaf.find('_') + 1) + "=" + ReadFile(A[i + 1]));
      }
    return files;
  }

  // Being a member, it is set before SetUp runs and stays until the fixture goes, so a message is
  // written and parsed back in the same zone.
  const deskseek::test::ScopedTimeZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
  std::string key_;
  std::shared_ptr<platform::mapi::MapiProvider> found_, gone_;
};

TEST_F(OutlookItemActionsTest, AnAttachmentRowOpensItsAttachmentFromTheDataFile) {
  const std::string temp = temp_.str() + "TEMP/";
  const std::pair<const char*, const char*> rows[] = {{" 0", "plan.odt=odt bytes"},
                                                      {" 1", "notes.txt=notes"}};
  for (const auto& [row, expected] : rows) {
    launcher_ = std::make_shared<RecordingLauncher>();
    TItemActions actions = Outlook(found_, row);
    ASSERT_TRUE(actions.DoAction(iaOpenAttachment)) << row;
    const Argv argv = Only();
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[0], "xdg-open");
    const std::filesystem::path file(argv[1]);
    EXPECT_EQ(file.parent_path().string() + "/", temp) << row;
    const std::string leaf = file.filename().string();
    EXPECT_EQ(leaf.substr(leaf.find('_') + 1) + "=" + ReadFile(argv[1]), expected) << row;
  }
  // With two attachments, 2 is the first number past the end and 7 lies well beyond it.
  for (const char* row : {" 2", " 7"}) {
    launcher_ = std::make_shared<RecordingLauncher>();
    EXPECT_FALSE(Outlook(found_, row).DoAction(iaOpenAttachment)) << row;
    EXPECT_TRUE(launcher_->Commands().empty()) << row;
  }
  launcher_ = std::make_shared<RecordingLauncher>();
  // The index holds no copy of an attachment's content, so there is nothing to open in its place.
  EXPECT_FALSE(Outlook(gone_, " 0").DoAction(iaOpenAttachment));
  EXPECT_TRUE(launcher_->Commands().empty());
}

// What the Outlook action cannot do reaches the log as the item actions'
// line.
TEST_F(OutlookItemActionsTest, AnAttachmentThatIsNotThereIsLoggedAsAnItemActionsLine) {
  LogCapture log;
  EXPECT_FALSE(Outlook(found_, " 7", log.To()).DoAction(iaOpenAttachment));
  // The row counts attachments from 0 and the log line from 1, so row number 7 is reported as
  // attachment 8.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"[ITEM_ACTION] the Outlook message " + key_ +
                                                   " has no attachment 8"}));
}

TEST_F(OutlookItemActionsTest, ForwardCarriesTheAttachmentsUnlessTheDataFileIsGone) {
  // The action object is gone at the end of this statement, while Attached reads the files after
  // it. The files written for the mail program therefore have to outlive the object.
  ASSERT_TRUE(Outlook(found_, "").DoAction(iaForward));
  const Argv forward = Only();
  EXPECT_EQ(Attached(forward), (std::vector<std::string>{"plan.odt=odt bytes", "notes.txt=notes"}));
  // The quoted text is the body from the data file, not the stored one.
  EXPECT_NE(std::find(forward.begin(), forward.end(), "\r\n> the plans\r\n"), forward.end());

  launcher_ = std::make_shared<RecordingLauncher>();
  ASSERT_TRUE(Outlook(gone_, "").DoAction(iaForward));
  const Argv fallback = Only();
  EXPECT_TRUE(Attached(fallback).empty());
  // Comparing the complete list also shows that the fallback adds no --attach.
  EXPECT_EQ(fallback, (Argv{"xdg-email", "--utf8", "--subject", "Fw: Plans", "--body",
                            "\r\n> the stored text\r\n"}));
  // An attachment row has no stored message to fall back on.
  launcher_ = std::make_shared<RecordingLauncher>();
  EXPECT_FALSE(Outlook(gone_, " 0").DoAction(iaReply));
  EXPECT_TRUE(launcher_->Commands().empty());
}

TEST_F(OutlookItemActionsTest, OpenShowsTheMessageOfTheDataFileElseTheIndexCopy) {
  struct Case {
    const char* name;
    std::shared_ptr<platform::mapi::MapiProvider> provider;
    std::string row;
    std::string body;
    size_t attachments;
  } cases[] = {
      {"message", found_, "", "the plans", 2},
      {"attachment row", found_, " 1", "the plans", 2},
      {"data file gone", gone_, "", "the stored text", 0},
  };
  for (const Case& c : cases) {
    launcher_ = std::make_shared<RecordingLauncher>();
    // Each case opens a message, the attachment row included: there the action goes to the message
    // that the attachment belongs to.
    ASSERT_TRUE(Outlook(c.provider, c.row).DoAction(iaOpenMail)) << c.name;
    const Argv argv = Only();
    ASSERT_EQ(argv.size(), 2u);
    TMimeMessage mime;
    ASSERT_TRUE(mime.Parse(ReadFile(argv[1]))) << c.name;
    EXPECT_EQ(mime.Header.Subject, "Plans") << c.name;
    // 02:30 of the hour that comes twice, the second time (winter time).
    EXPECT_DOUBLE_EQ(mime.Header.Date, platform::EncodeDateTime({2024, 10, 27, 2, 30, 0}))
        << c.name;
    // With attachments the text is the first part and the attachments follow it. The copy rebuilt
    // from the index has no parts, and its text is the root itself.
    const TMimePart& body = mime.HasSubParts() ? mime.Root.SubParts[0] : mime.Root;
    EXPECT_EQ(body.Decoded, c.body) << c.name;
    // One is taken off for the text part. The check on HasSubParts keeps the subtraction from
    // wrapping when there are no parts.
    EXPECT_EQ(mime.HasSubParts() ? mime.Root.SubParts.size() - 1 : 0, c.attachments) << c.name;
  }
}

// The PST fixture as a user's data file: found, its message opens from it;
// removed, the index's copy opens.
TEST_F(OutlookItemActionsTest, TheSampleDataFileAndItsRemoval) {
  const std::string sample = std::string(DESKSEEK_SHARED_FIXTURES) + "/mail/sample.pst";
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "no PST fixture at " << sample;
  const std::string pst = temp_.str() + "mine.pst";
  // Works on a copy, as the test deletes the data file further down and the fixture must stay.
  std::filesystem::copy_file(sample, pst);
  platform::mapi::PstMapiOptions options;
  options.DataFiles = {pst};
  TMyMessage msg;
  {
    // Reads the first message just for its key and date. The inner scope ends the reader before
    // the actions open the file and before it is removed.
    TMyMapi mapi(nullptr, platform::mapi::MakePstMapiProvider(options));
    ASSERT_TRUE(mapi.Start(msg));
  }
  auto run = [&] {
    launcher_ = std::make_shared<RecordingLauncher>();
    TItemActionConf conf;
    // A new provider on each run, so the second run has to look for the file again and finds it
    // gone.
    conf.OutlookProvider = platform::mapi::MakePstMapiProvider(options);
    TItemActions actions = Make(conf);
    TDocView mail = Doc(icMail, MailName(false, "06", msg.MsgKey));
    mail.DocRec.Date = msg.MsgDate;
    mail.Text = "stored copy";
    actions.SetDoc(mail, Cells({{kColumnTitle, "test"}}));
    EXPECT_TRUE(actions.DoAction(iaOpenMail));
    TMimeMessage mime;
    const Argv argv = Only();
    // An empty result matches neither expected text, so a wrong command or an unreadable message
    // fails in the comparison.
    if (argv.size() != 2 || !mime.Parse(ReadFile(argv[1]))) return std::string();
    return mime.Root.Decoded;
  };
  // Three characters of three bytes each in UTF-8 make the nine bytes compared here.
  EXPECT_EQ(run().substr(0, 9), "テスト");
  std::filesystem::remove(pst);
  EXPECT_EQ(run(), "stored copy");
}

}  // namespace
