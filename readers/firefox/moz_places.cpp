/*
 * Runs queries on a private copy of a places database and turns the rows into pages and bookmarks.
 * Open must succeed first; the copy and the history statement then live in one TDb until Close.
 * History is stepped row by row across calls, whereas bookmarks are all loaded at once, grouped by
 * parent and walked as a tree, because a bookmark's path needs its folders' names. Failures leave
 * SQLite's message in error_ for the caller.
 */
#include "readers/firefox/moz_places.h"

#include <sqlite3.h>

#include <functional>
#include <map>
#include <unordered_set>

#include "readers/firefox/moz_sqlite_copy.h"

namespace {

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

std::string Column(sqlite3_stmt* s, int i) {
  // The text is fetched before its length, because sqlite3_column_bytes then counts the UTF-8 form
  // just returned. NULL becomes an empty string.
  const unsigned char* text = sqlite3_column_text(s, i);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(s, i)))
              : std::string();
}

}  // namespace

TDateTime MozMicrosToLocal(int64_t Micros) {
  // Whole seconds only: 1500000 becomes second 1, while 999999 becomes 0 and so counts as unknown.
  const int64_t seconds = Micros / 1000000;
  return seconds > 0 ? platform::DateTimeFromUnix(seconds) : 0;
}

// The handle in db is borrowed from copy and is not closed here. The statement is finalized before
// copy is destroyed, since SQLite does not fully close a connection that still has statements.
struct TMozPlaces::TDb {
  TMozSqliteCopy copy;
  sqlite3* db = nullptr;
  Stmt visits;
  ~TDb() { visits.reset(); }
};

TMozPlaces::TMozPlaces() = default;

TMozPlaces::~TMozPlaces() {
  Close();
}

bool TMozPlaces::Open(const std::string& ProfileDir, const std::string& TempDir,
                      const std::string& CopyName) {
  Close();
  error_.clear();
  auto db = std::make_unique<TDb>();
  if (!db->copy.Open(ProfileDir + "/places.sqlite", TempDir + "/" + CopyName)) {
    // An empty text here is read by the callers as no database at all, and any other text as a
    // database that could not be used.
    error_ = db->copy.Error();
    return false;
  }
  db->db = db->copy.Db();
  db_ = std::move(db);
  return true;
}

void TMozPlaces::Close() {
  db_.reset();
}

TMozPlaces::TStep TMozPlaces::NextVisit(std::string& URL, std::string& Title,
                                        TDateTime& LastVisited) {
  if (!db_) return TStep::Failed;
  // The query is prepared on the first call and kept, so each later call goes on from the row
  // after the last one. The inner join leaves out places without a visit, such as pages that are
  // only bookmarked.
  if (!db_->visits) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_->db,
                           "SELECT p.url, p.title, MAX(v.visit_date) FROM moz_places p "
                           "JOIN moz_historyvisits v ON v.place_id = p.id "
                           "GROUP BY p.id ORDER BY p.id",
                           -1, &s, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(db_->db);
      sqlite3_finalize(s);
      return TStep::Failed;
    }
    db_->visits.reset(s);
  }
  for (;;) {
    const int rc = sqlite3_step(db_->visits.get());
    // The caller should stop here or call Close: stepping a finished statement again would start
    // the history over.
    if (rc == SQLITE_DONE) return TStep::End;
    if (rc != SQLITE_ROW) {
      error_ = sqlite3_errmsg(db_->db);
      return TStep::Failed;
    }
    URL = Column(db_->visits.get(), 0);
    if (URL.empty()) continue;
    Title = Column(db_->visits.get(), 1);
    LastVisited = MozMicrosToLocal(sqlite3_column_int64(db_->visits.get(), 2));
    return TStep::Row;
  }
}

bool TMozPlaces::ReadBookmarks(std::vector<TMozBookmark>& Bookmarks) {
  Bookmarks.clear();
  if (!db_) return false;
  struct Item {
    int64_t id = 0, parent = 0;
    int type = 0;
    std::string title, guid, url;
    int64_t added = 0;
  };
  sqlite3_stmt* raw = nullptr;
  // Databases before the "guid" column tell the roots by title alone.
  for (const char* guid : {"b.guid", "NULL"}) {
    // With "NULL" in place of the column the later columns keep their numbers, and each guid reads
    // as empty, which is what RootFolder tests for.
    const std::string sql = std::string("SELECT b.id, b.type, b.parent, b.title, b.dateAdded, ") +
                            guid +
                            ", p.url, p.title FROM moz_bookmarks b "
                            "LEFT JOIN moz_places p ON p.id = b.fk "
                            "ORDER BY b.parent, b.position, b.id";
    if (sqlite3_prepare_v2(db_->db, sql.c_str(), -1, &raw, nullptr) == SQLITE_OK) break;
    sqlite3_finalize(raw);
    raw = nullptr;
  }
  if (!raw) {
    error_ = sqlite3_errmsg(db_->db);
    return false;
  }
  const Stmt s(raw);
  std::vector<Item> items;
  std::map<int64_t, std::vector<size_t>> children;
  int rc = 0;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    Item item;
    item.id = sqlite3_column_int64(s.get(), 0);
    item.type = sqlite3_column_int(s.get(), 1);
    item.parent = sqlite3_column_int64(s.get(), 2);
    item.title = Column(s.get(), 3);
    item.added = sqlite3_column_int64(s.get(), 4);
    item.guid = Column(s.get(), 5);
    item.url = Column(s.get(), 6);
    // A bookmark without a title takes the page's title, and failing that its address, so its path
    // does not end in a bare separator.
    if (item.title.empty()) item.title = Column(s.get(), 7);
    if (item.title.empty()) item.title = item.url;
    // The index is taken before the item is appended, so it points to that item. Rows arrive
    // sorted by position, which leaves each list in folder order.
    children[item.parent].push_back(items.size());
    items.push_back(std::move(item));
  }
  // After a failed step the rows already read are still walked, but an item appears only if its
  // chain of parents reaches the root.
  const bool complete = rc == SQLITE_DONE;
  if (!complete) error_ = sqlite3_errmsg(db_->db);
  // The roots' children: the menu's items sit directly under "Bookmarks"
  // (as in an exported bookmarks.html), the toolbar, the other and the
  // mobile bookmarks in folders of their usual names; tags are no
  // bookmarks.
  auto RootFolder = [](const Item& Folder, std::string& Name) {
    // An empty Name adds no level: "News" in the menu becomes "Bookmarks\News", and in the toolbar
    // "Bookmarks\Bookmarks Toolbar\News".
    if (Folder.guid == "menu________" ||
        (Folder.guid.empty() && Folder.title == "Bookmarks Menu")) {
      Name.clear();
      return true;
    }
    if (Folder.guid == "tags________" || (Folder.guid.empty() && Folder.title == "Tags"))
      return false;
    if (Folder.guid == "toolbar_____")
      Name = "Bookmarks Toolbar";
    else if (Folder.guid == "unfiled_____")
      Name = "Other Bookmarks";
    else if (Folder.guid == "mobile______")
      Name = "Mobile Bookmarks";
    else
      Name = Folder.title;
    return true;
  };
  // Depth first in folder order, as the bookmarks menu shows them; a folder
  // met twice (a damaged tree with a loop) is walked once.
  std::unordered_set<int64_t> seen;
  std::function<void(int64_t, const std::string&, int)> walk =
      [&](int64_t Folder, const std::string& Path, int Depth) {
        // The depth limit bounds the recursion on a very deep tree, which the seen set alone would
        // not do.
        if (!seen.insert(Folder).second || Depth > 64) return;
        const auto it = children.find(Folder);
        if (it == children.end()) return;
        for (const size_t i : it->second) {
          const Item& item = items[i];
          if (item.type == 1) {
            // A "place:" address is a query inside Firefox and not a page.
            if (item.url.empty() || item.url.rfind("place:", 0) == 0) continue;
            Bookmarks.push_back({item.url, Path + "\\" + item.title, MozMicrosToLocal(item.added)});
          } else if (item.type == 2) {
            std::string name = item.title;
            // Only the root's direct children are at depth 0, so a user's folder named "Tags"
            // further down is kept.
            if (Depth == 0 && !RootFolder(item, name)) continue;
            walk(item.id, name.empty() ? Path : Path + "\\" + name, Depth + 1);
          }
        }
      };
  // The root is the folder without a parent.
  for (const size_t i : children[0])
    if (items[i].type == 2) walk(items[i].id, "Bookmarks", 0);
  return complete;
}
