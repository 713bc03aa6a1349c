// TMyArchSpider: the folder walker's container reader. A compiled help file
// (".chm") goes to TChmPages, a saved web page (".mht", ".mhtml") to
// TMHTSpider; ARJ and ZOO archives (known by their marks) go to our own
// readers (readers/archive/own_archive.h); every other file is opened with
// libarchive with only these formats enabled: ZIP, TAR (plain or
// gzip-compressed), CAB, LHA/LZH and RAR (4 and 5); a gzip file that holds no
// tar is one entry named after the container without its ".gz" (".tgz" gives
// ".tar"); a file none of them takes is tried as ARC, by our own reader.
// An entry whose bytes cannot be read (an encrypted ZIP or ARJ entry, a
// method no reader here has, such as ZIP's Deflate64) is given with no
// content (Read is true with no stream), so it is indexed by its name, and
// the log says so. An ARJ or ZOO entry whose bytes fail its CRC is damaged
// and not read; an ARC entry that fails is indexed by its name, since ARC
// marks no entry as encrypted and a password's garbled bytes fail the CRC as
// damaged ones do.
//
// A file starting with the gzip mark is inflated by TGzipInflater
// (readers/archive/gzip_inflater.h) before libarchive reads it: a stream
// cut short or damaged gives what inflates before the fault (a tar's entries
// before it, a plain gzip file's bytes up to it) and a log line naming the
// fault. A file that is no container read here, or that cannot be opened,
// is named in the log with the reason (a format not read here, such as 7z,
// bzip2 or xz, by its name).
//
// Entries are listed as the container's path, "/" and the entry's name made
// safe (readers/archive/entry_name.h: "../../x.txt" is listed as "x.txt");
// directories, links and names that leave nothing usable are passed over.
// Only entries whose lower-cased extension is one of the wanted ones are
// given. An entry's bytes are extracted into memory, one entry at a time,
// only when Read asks; nothing is written to disk. An entry larger than
// kMaxEntryBytes, or a container whose extracted entries pass
// kMaxContainerBytes, ends the container with a log line (a compression bomb
// never holds more than one entry's cap in memory). An encrypted RAR entry
// ends the container, as a password request ends a RAR extraction.
//
// Entry names: libarchive runs under a UTF-8 locale of this reader's own
// (set on the calling thread around each of its calls and put back after), so
// names flagged as UTF-8 (ZIP, RAR, pax) are read whatever the process locale
// is (C, POSIX, or one that is not generated). A ZIP name without the flag is
// kept when it is valid UTF-8 and read as code page 437 otherwise; the 8-bit
// names of the other formats that are not valid UTF-8 are read as
// Windows-1252.
//
// Dates: a RAR entry has its own modification time; entries of the other
// formats take the container file's date (kDefaultDate when it cannot be read).
// An ARC, ARJ or ZOO file is read into memory whole, up to kMaxOwnArchiveBytes.
//
// Runs on the indexing thread. Stop may be called from any thread: it sets the
// shared stop flag. libarchive reads the container through our own callbacks,
// which check the flag before every read, skip and seek of the file, so a stop
// also ends a long skip over an unwanted entry of a compressed stream.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "readers/arch_spider_iface.h"
#include "readers/archive/mht_spider.h"
#include "readers/archive/own_archive.h"
#include "readers/chm/chm_pages.h"
#include "readers/reader_conf.h"

struct archive;

class TMyArchSpider final : public TArchSpiderIface {
 public:
  static constexpr int64_t kMaxEntryBytes = 64 * 1024 * 1024;
  static constexpr int64_t kMaxContainerBytes = 256 * 1024 * 1024;
  static constexpr int64_t kMaxOwnArchiveBytes = 64 * 1024 * 1024;
  static constexpr double kDefaultDate = 29221.000694;

  // Conf is not owned and must outlive the object. StopFlag may be shared
  // with whoever stops the crawl; null gives the reader a flag of its own.
  explicit TMyArchSpider(TReaderConf* Conf, std::shared_ptr<std::atomic<bool>> StopFlag = nullptr);
  ~TMyArchSpider() override;
  TMyArchSpider(const TMyArchSpider&) = delete;
  TMyArchSpider& operator=(const TMyArchSpider&) = delete;

  bool Start(const std::string& FileName, const std::vector<std::string>& Extensions,
             TSpiderFile& Doc) override;
  bool GoNext(TSpiderFile& Doc) override;
  bool Read(std::unique_ptr<TMemoryStream>& Stream) override;
  void Finish() override;
  // Asks a running extraction to stop; the container then ends.
  void Stop() { stop_->store(true, std::memory_order_relaxed); }

 private:
  enum class TKind { None, Chm, Mht, Archive, Own };
  struct TArchiveCloser {
    void operator()(archive* a) const;
  };
  struct TContainerSource;  // the open container file libarchive reads

  // Opens the container for libarchive (the formats, or the raw format of a
  // gzip file's one entry); false with open_error_ saying why.
  bool OpenArchive(bool AsGzipEntry);
  // Logs that the container is not read, with Reason.
  void LogNotOpened(const std::string& Reason);
  // libarchive's last error, followed by the gzip stream's fault when it has one.
  std::string ArchiveError() const;
  // The gzip stream's fault, or empty; logged once per container by
  // LogGzipFault with what was done.
  std::string GzipFault() const;
  void LogGzipFault(const std::string& Done);
  bool StartOwn(TOwnFormat Format, TSpiderFile& Doc);
  bool GoNextOwn(TSpiderFile& Doc);
  bool ReadOwn(std::unique_ptr<TMemoryStream>& Stream);
  bool GoNextArchive(TSpiderFile& Doc);
  bool ReadArchive(std::unique_ptr<TMemoryStream>& Stream);
  bool Wanted(const std::string& Name) const;
  void EndContainer(const std::string& Message);
  bool Stopped() const { return stop_->load(std::memory_order_relaxed); }

  TReaderConf* Conf_;
  // The configuration's log (the reader's lines are notices).
  TLogTo LogLine;
  std::shared_ptr<std::atomic<bool>> stop_;
  TChmPages chm_;
  TMHTSpider mht_;
  std::string own_bytes_;  // the whole ARC, ARJ or ZOO file
  std::unique_ptr<TOwnArchive> own_;
  TOwnArchiveEntry own_entry_;
  // Declared before archive_, so that the archive is freed first.
  std::unique_ptr<TContainerSource> source_;
  std::unique_ptr<archive, TArchiveCloser> archive_;
  TKind kind_ = TKind::None;
  std::string container_path_;
  double container_date_ = kDefaultDate;
  bool is_rar_ = false;
  bool gzip_entry_ = false;
  bool inflate_ = false;  // the file begins with the gzip mark
  std::string open_error_;
  bool gzip_fault_logged_ = false;
  std::string entry_name_;  // the current entry's listed name
  bool entry_encrypted_ = false;
  std::vector<std::string> extensions_;
  bool entry_current_ = false;  // the archive sits at a wanted entry's data
  int64_t extracted_bytes_ = 0;
};
