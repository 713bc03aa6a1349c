/*
 * Open records the copy's name and reserves its four file names before any byte is written, then
 * copies the database, then its log, and opens the result. Both later failures return through
 * Close, which is also the destructor's work, so one path removes whatever was made.
 */
#include "readers/firefox/moz_sqlite_copy.h"

#include <sqlite3.h>
#include <unistd.h>

#include "engine/common/temp_names_in_use.h"
#include "readers/firefox/moz_files.h"

namespace {

constexpr const char* kCopySuffixes[] = {"", "-wal", "-shm", "-journal"};

}  // namespace

TMozSqliteCopy::TMozSqliteCopy() = default;

TMozSqliteCopy::~TMozSqliteCopy() {
  Close();
}

bool TMozSqliteCopy::Open(const std::string& Source, const std::string& Copy) {
  Close();
  error_.clear();
  if (mozfiles::RegularFileSize(Source) <= 0) return false;
  copy_ = Copy;
  for (const char* suffix : kCopySuffixes)
    in_use_.push_back(std::make_unique<TTempNameInUse>(copy_ + suffix));
  if (!mozfiles::CopyRegularFile(Source, copy_)) {
    error_ = "cannot copy " + Source;
    Close();
    return false;
  }
  if (mozfiles::RegularFileSize(Source + "-wal") > 0)
    mozfiles::CopyRegularFile(Source + "-wal", copy_ + "-wal");
  if (sqlite3_open_v2(copy_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // The message belongs to the handle, which a failed open can still leave behind, so it is
    // taken before Close frees it.
    error_ = db_ ? sqlite3_errmsg(db_) : "cannot open the copy";
    Close();
    return false;
  }
  sqlite3_busy_timeout(db_, 1000);
  return true;
}

void TMozSqliteCopy::Close() {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  if (!copy_.empty()) {
    for (const char* suffix : kCopySuffixes) ::unlink((copy_ + suffix).c_str());
    copy_.clear();
  }
  in_use_.clear();
}
