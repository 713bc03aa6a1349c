// TChmPages: the pages of one compiled help file (CHM) as a cursor of
// sub-files, through the four functions of libchmplain.so that the
// configuration binds (TReaderConf::ChmStart .. ChmFinish). It is the CHM kind
// of the walker's container reader: Start gives the first wanted page,
// GoNext each further one, Read the current page's bytes, Finish closes the
// file. Each page fills Doc's Size, Path (the container's path followed by
// the page's path inside it, which begins with "/", so the container counts
// as a folder) and Date (the container file's date).
//
// Pages wanted: the HTML and text extensions below plus every extension of
// the caller's list. Read writes the page to a temporary file of the
// configuration's "TEMP" folder, loads it and deletes it.
//
// chmplain keeps one open file for the whole process: only one TChmPages may
// be between Start and Finish at a time, on the indexing thread. The
// destructor finishes an open file.
#pragma once

#include <concepts>
#include <string>
#include <vector>

#include "engine/common/memory_stream.h"
#include "engine/common/spider_file.h"
#include "readers/reader_conf.h"

class TChmPages {
 public:
  // Conf is not owned and must outlive the object.
  explicit TChmPages(TReaderConf* Conf) : Conf_(Conf), LogLine(ConfLogOf(Conf)) {}
  ~TChmPages() { Finish(); }
  TChmPages(const TChmPages&) = delete;
  TChmPages& operator=(const TChmPages&) = delete;

  // The extensions always looked for in a CHM file.
  static constexpr const char* kPageExts =
      ".htm,.html,.xml,.txt,.asp,.cs,.csv,.ini,.java,.pas,.c,.cpp,.h,.php,.pl,.js";
  // The date of a container whose own date cannot be read (1 January 1980).
  static constexpr double kDefaultDate = 29221.000694;

  // Opens FileName; true with the first wanted page in Doc. False (nothing
  // open) when chmplain is not bound, Extensions is empty, the file cannot
  // be read or holds no wanted page.
  bool Start(const std::string& FileName, const std::vector<std::string>& Extensions,
             TSpiderFile& Doc);
  // The next wanted page; false at the end (the file is then closed).
  bool GoNext(TSpiderFile& Doc);
  // Stream := the current page's bytes, position 0; false when it could not
  // be written or read back.
  bool Read(TMemoryStream& Stream);
  // Closes the file (nothing happens when none is open).
  void Finish();

  bool Active() const { return ChmMode_; }

 private:
  void FillDoc(const char* EntryPath, int32_t Size, TSpiderFile& Doc) const;

  TReaderConf* Conf_;
  // The configuration's log (the reader's lines are notices).
  TLogTo LogLine;
  bool ChmMode_ = false;
  std::string ContainerPath_;
  double ContainerDate_ = kDefaultDate;
};
