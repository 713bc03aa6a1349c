// abook_fuzz: arbitrary bytes through Thunderbird's address book reader. The
// first byte picks how the rest is used:
//   0  vCard text, parsed directly (every property's value unescaped and
//      split into components), then taken as a card's "_vCard" for the 11
//      contact fields; the vCard written from those fields must parse again
//      with one FN, the contact's name.
//   1  rows of an abook.sqlite: one row a line, its fields split at tabs,
//      the first field naming the table ("p" properties: card, name, value;
//      "l" lists: uid, name, nickName, description; "c" list_cards: list,
//      card; fields missing are NULL, "\n" in a field a line feed). They are
//      written with SQLite into a file of Thunderbird's schema in a
//      per-process temporary folder, which is read as the program does.
//   2  the abook.sqlite file itself, read as the program does.
// "As the program does": HOME is a per-process temporary folder whose
// Thunderbird profile holds the file, read through the address book library
// and TMyWAB, every contact to the end, from a copy. A crash, a hang, a
// runaway allocation, more contacts than the file has cards and lists, or a
// damaged file reported as whole is a finding.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "readers/wab/moz_abook.h"
#include "readers/wab/my_wab.h"
#include "readers/wab/vcard.h"

namespace fs = std::filesystem;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Folders {
  std::string root, file, temp;
};

Folders& Dirs() {
  static Folders f;
  return f;
}

void RemoveFolders() {
  std::error_code ec;
  if (!Dirs().root.empty()) fs::remove_all(Dirs().root, ec);
}

void VCardText(std::string_view Text) {
  for (const TVCardProperty& p : ParseVCard(Text)) {
    Check(p.Pref >= 1 && p.Pref <= 101);
    (void)VCardUnescape(p.Value);
    Check(!VCardComponents(p.Value).empty());
  }
  TMozAbookCard card;
  card.Uid = "fuzz";
  card.Properties.emplace_back("_vCard", std::string(Text));
  TMyContact contact;
  MozCardToContact(card, contact);
  // The name comes back from the vCard written of the contact: line breaks
  // as line feeds, other control characters dropped.
  std::string name;
  const std::string& shown = contact.DisplayName;
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    if (c == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
    if (c == '\r' || c == '\n')
      name += '\n';
    else if (c >= 0x20 && c != 0x7F)
      name += shown[i];
  }
  size_t names = 0;
  for (const TVCardProperty& p : ParseVCard(ComposeVCard(contact))) {
    if (p.Name != "fn") continue;
    Check(VCardUnescape(p.Value) == name);
    ++names;
  }
  Check(names == 1);
}

// One field of a row: "\n" (backslash, n) is a line feed.
std::string Field(std::string_view Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\\' && i + 1 < Text.size() && Text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += Text[i];
    }
  }
  return out;
}

std::vector<std::string_view> Split(std::string_view Text, char At) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= Text.size(); ++i) {
    if (i < Text.size() && Text[i] != At) continue;
    parts.push_back(Text.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

// Writes the rows of Text into a new abook.sqlite at File; the number of
// rows written into properties and lists.
size_t WriteRows(std::string_view Text, const std::string& File) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(File.c_str(), &db) == SQLITE_OK);
  sqlite3_exec(db,
               "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA page_size=1024;"
               "CREATE TABLE properties (card TEXT, name TEXT, value TEXT);"
               "CREATE TABLE lists (uid TEXT PRIMARY KEY, name TEXT, nickName TEXT,"
               " description TEXT);"
               "CREATE TABLE list_cards (list TEXT, card TEXT, PRIMARY KEY(list, card));"
               "CREATE INDEX properties_card ON properties(card);"
               "CREATE INDEX properties_name ON properties(name);"
               "BEGIN;",
               nullptr, nullptr, nullptr);
  size_t rows = 0;
  for (std::string_view line : Split(Text, '\n')) {
    std::vector<std::string_view> fields = Split(line, '\t');
    const char* sql = nullptr;
    int columns = 0;
    if (fields[0] == "p") {
      sql = "INSERT INTO properties VALUES (?, ?, ?)";
      columns = 3;
    } else if (fields[0] == "l") {
      sql = "INSERT INTO lists VALUES (?, ?, ?, ?)";
      columns = 4;
    } else if (fields[0] == "c") {
      sql = "INSERT INTO list_cards VALUES (?, ?)";
      columns = 2;
    } else {
      continue;
    }
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK);
    for (int i = 0; i < columns; ++i) {
      if (static_cast<size_t>(i) + 1 < fields.size()) {
        const std::string value = Field(fields[static_cast<size_t>(i) + 1]);
        sqlite3_bind_text(s, i + 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
      }
    }
    // A list whose uid is taken already is not written (its primary key).
    if (sqlite3_step(s) == SQLITE_DONE && columns != 2) ++rows;
    sqlite3_finalize(s);
  }
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  Check(sqlite3_close(db) == SQLITE_OK);
  return rows;
}

// Reads the profile's file as the program does; Rows is the most contacts
// it may hold.
void ReadBook(size_t Rows) {
  TMyWAB reader(MozAddressBookLibrary(Dirs().temp, "fuzz_abook.sqlite"));
  TMyContact contact;
  size_t contacts = 0;
  for (bool more = reader.Start(contact); more; more = reader.GoNext(contact))
    Check(++contacts <= Rows);
  // The copy is gone once the file is read.
  std::error_code ec;
  Check(!fs::exists(Dirs().temp + "/fuzz_abook.sqlite", ec));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string root = (fs::temp_directory_path() / "abook_fuzz_XXXXXX").string();
  Check(mkdtemp(root.data()) != nullptr);
  Dirs().root = root;
  const std::string profile = root + "/home/.thunderbird/f.default-esr";
  Dirs().file = profile + "/abook.sqlite";
  Dirs().temp = root + "/temp";
  fs::create_directories(Dirs().temp);
  fs::create_directories(profile);
  std::ofstream(root + "/home/.thunderbird/profiles.ini")
      << "[Profile0]\nName=default-esr\nIsRelative=1\nPath=f.default-esr\n\n"
         "[InstallFDC34C9F024745EB]\nDefault=f.default-esr\nLocked=1\n\n"
         "[General]\nStartWithLastProfile=1\nVersion=2\n";
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("DESKSEEK_REGISTRY", (root + "/registry").c_str(), 1);
  std::atexit(RemoveFolders);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::error_code ec;
  fs::remove(Dirs().file, ec);
  switch (data[0] % 3) {
    case 0:
      VCardText(input);
      break;
    case 1: {
      const size_t rows = WriteRows(input, Dirs().file);
      ReadBook(rows);
      // A file SQLite wrote whole is read whole.
      std::vector<TMozAbookCard> cards;
      std::vector<TMozAbookList> lists;
      std::string error;
      const TMozAbookRead read =
          ReadMozAbook(Dirs().file, Dirs().temp + "/fuzz_abook.sqlite", cards, lists, error);
      Check(read == TMozAbookRead::Complete && cards.size() + lists.size() <= rows);
      break;
    }
    case 2: {
      std::ofstream(Dirs().file, std::ios::binary)
          .write(input.data(), static_cast<std::streamsize>(input.size()));
      // A file of N bytes holds fewer than N rows.
      ReadBook(input.size());
      break;
    }
  }
  return 0;
}
