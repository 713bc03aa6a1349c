/*
 * Drives the bound CHM functions as a cursor: Start opens and delivers the first page, GoNext
 * advances, and Read exports the current page through a temporary file. ChmMode_ records whether a
 * file is open and guards the calls that need one.
 */
#include "readers/chm/chm_pages.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/common/temp_names_in_use.h"
#include "platform/date_time.h"
#include "platform/io_error.h"

void TChmPages::FillDoc(const char* EntryPath, int32_t Size, TSpiderFile& Doc) const {
  Doc.Size = Size;
  Doc.Path = ContainerPath_ + EntryPath;
  Doc.Date = ContainerDate_;
}

bool TChmPages::Start(const std::string& FileName, const std::vector<std::string>& Extensions,
                      TSpiderFile& Doc) {
  // Closes a file left open by an earlier Start before the shared module is used again.
  Finish();
  if (!Conf_ || !Conf_->ChmModule) return false;
  ContainerPath_ = FileName;
  ContainerDate_ = kDefaultDate;
  struct stat st {};
  if (::stat(FileName.c_str(), &st) == 0)
    ContainerDate_ = platform::DateTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  if (Extensions.empty()) return false;

  // Each extension ends with a comma, the last included: "….js,.chm," for a caller's ".chm".
  std::string list = std::string(kPageExts) + ",";
  for (const std::string& ext : Extensions) list += ext + ",";
  int32_t size = 0;
  const char* first =
      Conf_->ChmStart(Conf_->TempDir.c_str(), list.c_str(), FileName.c_str(), &size);
  if (!first || !*first) {
    // Called directly because ChmMode_ is still false here, and Finish would return without
    // closing anything.
    Conf_->ChmFinish();
    return false;
  }
  ChmMode_ = true;
  FillDoc(first, size, Doc);
  return true;
}

bool TChmPages::GoNext(TSpiderFile& Doc) {
  if (!ChmMode_) return false;
  int32_t size = 0;
  const char* next = Conf_->ChmGoNext(&size);
  if (!next || !*next) {
    Finish();
    return false;
  }
  FillDoc(next, size, Doc);
  return true;
}

bool TChmPages::Read(TMemoryStream& Stream) {
  Stream.Clear();
  if (!ChmMode_) return false;
  std::string name;
  Conf_->GetTempFileName(name);
  const TTempNameInUse in_use(name);
  const bool written = Conf_->ChmRead(name.c_str()) != 0;
  bool loaded = false;
  if (written) {
    platform::IoError failure;
    loaded = Stream.LoadFromFile(name, &failure);
    if (!loaded)
      LogLine([&] { return failure.After("Exception TChmPages.Read filename=" + ContainerPath_); },
              TIndxLog::kNotice);
  }
  // The page is in memory now (or lost); its file is never kept.
  ::unlink(name.c_str());
  return loaded;
}

void TChmPages::Finish() {
  if (!ChmMode_) return;
  // Cleared first, so a repeated Finish, such as the destructor's after GoNext reached the end,
  // does nothing.
  ChmMode_ = false;
  Conf_->ChmFinish();
}
