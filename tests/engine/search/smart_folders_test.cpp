// The smart-folder list: reading sf.txt (sections listed but missing, date
// types and bad dates, keys in file order, priority and out-of-range
// criteria, at most 20 criteria), saving and reading back (the dates as
// written, whatever the locale), names the file could not give back, a
// failed save that keeps the old file, and the lookups under the lock.
#include "engine/search/smart_folders.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/search/date_ranges.h"
#include "platform/date_time.h"
#include "test_support/temp_dir.h"

namespace {

void WriteText(const std::string& Path, const std::string& Text) {
  // Binary mode writes the line ends as given, and truncation drops whatever the file held before.
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << Text;
}

std::string ReadText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only the date parts are set; a test that needs a time of day adds a fraction, such as 0.5 for
// noon.
double Day(int Year, int Month, int DayOfMonth) {
  platform::DateParts p;
  p.year = Year;
  p.month = Month;
  p.day = DayOfMonth;
  return platform::EncodeDateTime(p);
}

// A failed lookup is reported with its index but does not stop the test, and the folder returned
// is then a default one.
TSmartFolder Folder(const TSmartFolders& List, int Index) {
  TSmartFolder f;
  EXPECT_TRUE(List.GetFolder(Index, true, f)) << Index;
  return f;
}

TEST(SmartFolders, ReadsFoldersAsTheFileHoldsThem) {
  TempDir dir;
  const std::string file = dir.str() + "sf.txt";
  // The folders section gives the names and their order; each name then points to a section of its
  // own. The name "missing" has none.
  WriteText(file,
            "[folders]\nmissing=\nrange12=\nbad=\norder=\nprio=\nkinds=\n"
            "[range12]\nd=12\nd_1=01/02/2005\nd_2=03/04/2005\n"
            "[bad]\nd=10\nd_2=not a date\nd_1=01/02/2005\n"
            "[order]\nd_1=13/01/2005\nD=10\nc_n=0\nD_2=20/01/2005\n"
            "[prio]\n8=high\n8=2\n0=report\n"
            "[kinds]\n-1=raw\n19=last\n20=beyond\n-2=below\n");
  const TSmartFolders list(file);
  ASSERT_EQ(list.Size(), 6u);

  const TSmartFolder missing = Folder(list, 0);
  EXPECT_EQ(missing.Name, "missing");
  // A listed name without a section still takes its place in the list, so the folders after it
  // keep their indexes.
  EXPECT_EQ(missing.Count, 0);
  EXPECT_FALSE(missing.DateRange.Active);

  const TSmartFolder range12 = Folder(list, 1);
  // Type 12 is not accepted: it falls back to 0, and the two valid dates beside it do not make the
  // range active.
  EXPECT_EQ(range12.DateType, 0);
  EXPECT_FALSE(range12.DateRange.Active);

  const TSmartFolder bad = Folder(list, 2);
  EXPECT_FALSE(bad.DateRange.Active);
  // The bad d_2 stands before a valid d_1, yet From stays at -1, so a date that follows an
  // unreadable one is not taken up.
  EXPECT_EQ(bad.DateRange.From, -1.0);

  const TSmartFolder order = Folder(list, 3);
  // Keys match whatever their case (D, D_2), and d_1 counts although it comes before the type.
  // 13/01/2005 can only be read with the day first.
  EXPECT_EQ(order.DateType, 10);
  EXPECT_EQ(order.DateRange.From, Day(2005, 1, 13));
  EXPECT_EQ(order.DateRange.To, Day(2005, 1, 20));
  EXPECT_TRUE(order.DateRange.Active);

  const TSmartFolder prio = Folder(list, 4);
  // Three lines give two criteria: the text "high" does not survive for kind 8, so "2" is in slot
  // 0 and "report" in slot 1.
  ASSERT_EQ(prio.Count, 2);
  EXPECT_EQ(prio.Criteria[0].Kind, 8);
  EXPECT_EQ(prio.Criteria[0].Text, "2");
  EXPECT_EQ(prio.Criteria[1].Kind, 0);
  EXPECT_EQ(prio.Criteria[1].Text, "report");

  const TSmartFolder kinds = Folder(list, 5);
  // Kinds -1 and 19 are the outermost ones kept; the lines for 20 and -2 leave no criterion.
  ASSERT_EQ(kinds.Count, 2);
  EXPECT_EQ(kinds.Criteria[0].Kind, -1);
  EXPECT_EQ(kinds.Criteria[1].Kind, 19);

  TSmartFolder none;
  // Six folders have indexes 0 to 5, so 6 is the first one past the end.
  EXPECT_FALSE(list.GetFolder(6, true, none));
  EXPECT_FALSE(list.GetFolder(-1, false, none));
}

TEST(SmartFolders, KeepsAtMostTwentyCriteria) {
  TempDir dir;
  const std::string file = dir.str() + "sf.txt";
  std::string text = "[folders]\nmany=\n[many]\n";
  // The lines run from word0 to word24. The first twenty are kept, so slot 19 holds word19 and the
  // last five are dropped.
  for (int k = 0; k < 25; ++k) text += "0=word" + std::to_string(k) + "\n";
  WriteText(file, text);
  const TSmartFolders list(file);
  const TSmartFolder many = Folder(list, 0);
  EXPECT_EQ(many.Count, 20);
  EXPECT_EQ(many.Criteria[19].Text, "word19");
}

TEST(SmartFolders, MissingOrUnreadableFileGivesAnEmptyList) {
  TempDir dir;
  EXPECT_EQ(TSmartFolders(dir.str() + "absent.txt").Size(), 0u);
  // The path is the directory itself, which cannot be read as a file and must give the same result
  // as an absent one.
  EXPECT_EQ(TSmartFolders(dir.str()).Size(), 0u);
}

TEST(SmartFolders, SavedFoldersReadBackWithTheirDates) {
  TempDir dir;
  const std::string file = dir.str() + "sf.txt";
  TSearchCriterias criteria{};
  criteria[0] = {"annual report", 0};
  criteria[1] = {"2", 8};
  criteria[2] = {"size:big", kRawQueryKind};
  {
    TSmartFolders list(file);
    // The fractions put a time of day on both ends, which the file does not keep: it holds whole
    // days only.
    TSearchDateRange between{Day(2006, 3, 25) + 0.5, Day(2006, 4, 13) + 0.25, true};
    TSearchDateRange on{-1.0, Day(2007, 12, 31), true};
    TSearchDateRange today{0.0, 0.0, true};
    TSearchDateRange off{0.0, 0.0, false};
    ASSERT_TRUE(list.Add("Between", criteria, 3, between, 10, true, false));
    ASSERT_TRUE(list.Add("On a day", criteria, 1, on, 7, true, false));
    ASSERT_TRUE(list.Add("Today", criteria, 0, today, 2, true, false));
    // Only this call passes true last, which writes the whole list, including the three folders
    // added before it.
    ASSERT_TRUE(list.Add("No range", criteria, 2, off, 5, true, true));
  }
  const std::string text = ReadText(file);
  // The text is checked as well as the values read back, because a save and a load that shared a
  // wrong date order would still agree with each other.
  EXPECT_NE(text.find("d_1=25/03/2006"), std::string::npos) << text;
  EXPECT_NE(text.find("d_2=13/04/2006"), std::string::npos) << text;

  const TSmartFolders back(file);
  ASSERT_EQ(back.Size(), 4u);
  const TSmartFolder between = Folder(back, 0);
  EXPECT_EQ(between.Name, "Between");
  ASSERT_EQ(between.Count, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(between.Criteria[static_cast<size_t>(k)].Text, criteria[static_cast<size_t>(k)].Text);
    EXPECT_EQ(between.Criteria[static_cast<size_t>(k)].Kind, criteria[static_cast<size_t>(k)].Kind);
  }
  EXPECT_EQ(between.DateType, 10);
  EXPECT_TRUE(between.DateRange.Active);
  EXPECT_EQ(between.DateRange.From, Day(2006, 3, 25));
  EXPECT_EQ(between.DateRange.To, Day(2006, 4, 13));

  const TSmartFolder on = Folder(back, 1);
  EXPECT_EQ(on.DateType, 7);
  EXPECT_TRUE(on.DateRange.Active);
  // A From of -1 comes back as -1 beside a real To, so one end of an active range can stay without
  // a date.
  EXPECT_EQ(on.DateRange.From, -1.0);
  EXPECT_EQ(on.DateRange.To, Day(2007, 12, 31));

  const TSmartFolder today = Folder(back, 2);
  EXPECT_EQ(today.DateType, 2);
  EXPECT_TRUE(today.DateRange.Active);

  const TSmartFolder no_range = Folder(back, 3);
  EXPECT_EQ(no_range.Name, "No range");
  // The folder was added with type 5 but an inactive range; the type is not kept without a range
  // and reads back as 0.
  EXPECT_EQ(no_range.DateType, 0);
  EXPECT_FALSE(no_range.DateRange.Active);
}

TEST(SmartFolders, RefusesNamesTheFileCannotGiveBack) {
  TempDir dir;
  TSmartFolders list(dir.str() + "sf.txt");
  const TSearchCriterias criteria{};
  const TSearchDateRange range{};
  ASSERT_TRUE(list.Add("Reports", criteria, 0, range, 0, true, false));
  // A name is written both as a key and as a section header, so "=" would split the key and "]"
  // would end the header early. "folders" would clash with the section that lists the names, and
  // "reports" repeats "Reports" in another case.
  const char* refused[] = {"",       "folders", "FOLDERS", "reports", "a]b",   "a=b",
                           "two\nl", "cr\rx",   " lead",   "trail ",  ";note", "[x"};
  for (const char* name : refused)
    EXPECT_FALSE(list.Add(name, criteria, 0, range, 0, true, false)) << "[" << name << "]";
  EXPECT_EQ(list.Size(), 1u);
  TSearchCriterias broken{};
  // A line break in a criterion would spill its text onto a second line of the file, so the whole
  // folder is refused.
  broken[0] = {"line\nbreak", 0};
  EXPECT_FALSE(list.Add("Broken", broken, 1, range, 0, true, false));
  EXPECT_FALSE(list.Add("Mail [2005]", criteria, 0, range, 0, true, false));
  EXPECT_TRUE(list.Add("Mail 2005", criteria, 0, range, 0, true, true));
  const TSmartFolders back(dir.str() + "sf.txt");
  // The save wrote just the two accepted names; no refused one left a trace in the list or the
  // file.
  ASSERT_EQ(back.Size(), 2u);
  EXPECT_EQ(Folder(back, 1).Name, "Mail 2005");
}

TEST(SmartFolders, AFailedSaveKeepsTheOldFile) {
  TempDir dir;
  const std::string file = dir.str() + "sf.txt";
  const std::string old_text = "[folders]\nOld=\n[Old]\nc_n=1\n0=kept\n";
  WriteText(file, old_text);
  TSmartFolders list(file);
  ASSERT_EQ(list.Size(), 1u);
  TSearchCriterias criteria{};
  // With 4096 characters the new text is far above the child's 64-byte limit.
  criteria[0] = {std::string(4096, 'x'), 0};
  ASSERT_TRUE(list.Add("Long", criteria, 1, TSearchDateRange{}, 0, true, false));
  // A child whose files may not grow past 64 bytes: the save cannot write
  // the new text.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of this signal would kill the child at the limit. Ignored, it lets the
    // write fail with an error that Save can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Exit code 0 means that Save returned false, as it should. _exit skips the exit handlers and
    // the buffered output copied from the parent.
    _exit(list.Save() ? 1 : 0);
  }
  int status = 0;
  // The child must have ended before the file is read, or the check could run ahead of its save.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reported success";
  EXPECT_EQ(ReadText(file), old_text);
  // Without the limit the save replaces the file.
  ASSERT_TRUE(list.Save());
  // The child worked on its own copy of the list, so the parent still holds both Old and Long to
  // write.
  EXPECT_EQ(TSmartFolders(file).Size(), 2u);
}

TEST(SmartFolders, AddsAndLooksUpUnderTheLock) {
  TempDir dir;
  TSmartFolders list(dir.str() + "sf.txt");
  const TSearchCriterias criteria{};
  const TSearchDateRange range{};
  std::thread writer([&] {
    for (int k = 0; k < 200; ++k)
      ASSERT_TRUE(list.Add("F" + std::to_string(k), criteria, 0, range, 0, true, false));
  });
  int seen = 0;
  while (seen < 200) {
    TSmartFolder f;
    // The lookup fails until the writer has added this index, so the loop simply asks again.
    // Folders are appended in order, which is why index 57 must hold "F57".
    if (list.GetFolder(seen, true, f)) {
      EXPECT_EQ(f.Name, "F" + std::to_string(seen));
      ++seen;
    }
  }
  // The thread has to be joined before it and the list it uses go out of scope.
  writer.join();
  EXPECT_EQ(list.Size(), 200u);
}

}  // namespace
