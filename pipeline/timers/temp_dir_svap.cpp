// TempDirSvap: list, test each file, delete the old ones not in use.
#include "pipeline/timers/temp_dir_svap.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>

#include "engine/common/temp_names_in_use.h"
#include "pipeline/crawl/spider_helpers.h"
#include "platform/date_time.h"
#include "platform/log.h"

int TempDirSvap(const std::string& TempDir, double Now, TLogTo Log) {
  if (TempDir.empty()) return 0;
  // Owning the handle here closes the folder on every way out, an exception included.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(TempDir.c_str()), &::closedir);
  if (!dir) return 0;
  int deleted = 0;
  while (const struct dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = TempDir + name;
    // The try block sits inside the loop, so an exception over one file costs only that file and
    // the pass goes on with the next entry.
    try {
      struct stat st {};
      // Only regular files: a link is never followed, a folder never entered.
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (TTempNamesInUse::Instance().Contains(path)) continue;
      if (!CanFileRead(path, /*Exclusive=*/true)) continue;
      const double modified = platform::DateTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
      // The age in days becomes milliseconds and must exceed the limit: a file changed 9 minutes
      // ago gives 540,000 and stays, one of 11 minutes gives 660,000 and goes. A modification time
      // after Now gives a negative age, so that file stays too.
      if ((Now - modified) * 24.0 * 60.0 * 60.0 * 1000.0 <= kTempFileMaxAgeMs) continue;
      if (::unlink(path.c_str()) == 0) ++deleted;
    } catch (const std::exception& e) {
      Log([&] { return std::string("Exception TINDX.TempDirSvap ") + e.what() + " " + path; },
          TIndxLog::kError);
    }
  }
  return deleted;
}
