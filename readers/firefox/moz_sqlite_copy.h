// A Mozilla profile's SQLite database opened from a copy: the database and
// its write-ahead log ("-wal", the changes the program has not yet moved into
// the database) are copied to a name in the temporary folder and the copy is
// opened read-only, so that a profile the program may have open is never
// locked or written. The copy's files are kept from the TEMP cleanup while
// open and deleted when closed. Not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct sqlite3;
class TTempNameInUse;

class TMozSqliteCopy {
 public:
  TMozSqliteCopy();
  ~TMozSqliteCopy();
  TMozSqliteCopy(const TMozSqliteCopy&) = delete;
  TMozSqliteCopy& operator=(const TMozSqliteCopy&) = delete;

  // Copies Source to Copy and opens the copy; false when Source is no
  // regular file with content (Error() empty) or when the copy cannot be
  // made or opened (Error() says why).
  bool Open(const std::string& Source, const std::string& Copy);
  // Closes the copy and deletes its files.
  void Close();
  // The open copy, or null.
  sqlite3* Db() const { return db_; }
  const std::string& Error() const { return error_; }

 private:
  sqlite3* db_ = nullptr;
  std::string copy_;
  std::vector<std::unique_ptr<TTempNameInUse>> in_use_;
  std::string error_;
};
