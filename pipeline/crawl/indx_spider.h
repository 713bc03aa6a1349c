// TINDXSPIDER: the crawler. It hands the indexing run one found item at a
// time and reads each item's body; all of it runs on the indexing thread.
//
// The reader dispatch (indx_spider.cpp): ReadSource turns one file, or one
// in-memory image of a file (an archive entry, a mail attachment), into the
// text that is indexed, choosing the reader by the item's category and
// format in the reader table (source_readers.h):
//   1/3 plain text    the bytes through the plain-text charset step
//                     (text_file_reader.h)
//   1/4 HTML          the HTML charset step (html_charset.h), then HtmlToText
//   1/1 Word          docplain ("docplain.dll"), loaded, called and released
//                     for every document
//   1/5 RTF           rtfplain ("rtfplain.dll"), the same way
//   1/14 PDF          addplain, bound once by the configuration; its output
//                     is an HTML page and goes through the HTML steps
//   1/10, 4, 5        no text: indexed by name, date and size
//   6/9 favourites    the "URL" of the .url file's "InternetShortcut" section
//   2, 7, 8, 9        not read here (mail, history and contacts have their
//                     own sources; the walker expands archives)
// Converter libraries are loaded by absolute path from the install folder
// only. Their temporary files are named by TINDXCONF.GetTempFileName in the
// "TEMP" folder (a memory image is first saved under that name + "_d") and
// are deleted before the reader returns, whatever happened.
//
// Excel workbooks (1/2) and the audio tags (3/11) answer True with no text,
// as a missing converter does, so those items are indexed by name, date and
// size.
//
// No reader failure stops the crawl: a missing converter, a converter that
// fails or a damaged document gives a log line and True with no text. Only a
// plain-text file that cannot be read, a .url file that cannot be parsed and
// the categories read elsewhere answer False.
//
// The crawl (indx_spider_crawl.cpp): a full crawl walks its sources in the
// order 1 folders, 2 mail, 5 contacts, 3 favourites, 4 history, each present
// when a format of its category is enabled; Spider_Start gives the first
// item, Spider_Go each further one, Spider_Finish ends the crawl. The mail
// source walks every enabled mail client through TMail (readers/mail/mail.h)
// and turns each message and attachment into a mail item; Mail_Read reads
// its body. The contacts source reads the address book (readers/wab/) and
// turns each contact into a contact item (8/12, found by its key); the
// history source reads Internet Explorer's history (readers/iehistory/)
// and then Firefox's, each entry a history item found by its address, whose
// body is the page's cached copy when the browser has one, read by the
// format its content type names (ReadCachedPage). Favourites of kind 9 are
// the ".url" files of the favourites folder, walked by the folder walker in
// its favourites mode. A source that cannot be opened (no address book, no
// history object, no profile) yields nothing and the next one starts.
//
// Live mode (indx_spider_live.cpp): Flash_Go first goes on with what is
// under way (the live walker's next item, the next message of an Outlook
// Express store scan, the next attachment of an Outlook message opened by
// entry id), then serves the live-update queue (flash_rec.h) from its head
// under the engine's queue lock. A changed file that cannot be read yet
// (another program holds it, or it is not readable now) ends the step and
// stays at the head for the next live job. Mail records are read through the
// new-mail monitor TFlashMail (flash_mail.h), which the crawler owns and
// connects and disconnects with its folder monitors.
//
// Every failure is caught per item and logged; an item that raised is
// skipped and the crawl goes on, but reports it (EndedByException) so that
// the run counts as interrupted, and the roots and folders the folder walker could not
// walk are kept (FailedRoots) so that the run keeps the documents below them.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/memory_stream.h"
#include "engine/common/spider_file.h"
#include "pipeline/config/sec_dirs.h"
#include "pipeline/crawl/flash_mail.h"
#include "pipeline/crawl/flash_rec.h"
#include "pipeline/crawl/indx_dirs_spider.h"
#include "pipeline/crawl/read_buffer.h"
#include "pipeline/monitor/dir_mon.h"
#include "platform/log.h"
#include "platform/recursive_lock.h"
#include "readers/arch_spider_iface.h"
#include "readers/my_message.h"

class TXLSCellText;
class TMyWAB;
struct TMyContact;
struct RecIUrlHistoryStg2;
class TMozHistData;
class TMozFavData;
namespace platform::wab {
class WabLibrary;
}
namespace platform::urlhist {
class UrlHistoryBackend;
}

class TINDXCONF;
class TMail;
class TIndxBaseThread;
class TDirMon;
struct TIndxUserRec;

// The crawl's kinds of source, in the codes of the configuration's
// categories of them.
enum TSpiderSource : int32_t {
  kSourceFolders = 1,
  kSourceMail = 2,
  kSourceFavorites = 3,
  kSourceHistory = 4,
  kSourceContacts = 5,
};

// What the engine hands the crawler. Everything may be left unset (tests,
// the reader dispatch alone): then the crawler uses its own queue lock,
// knows no users and treats every modified live file as changed.
struct TIndxSpiderLinks {
  // The engine's lock of the live queue (not owned).
  std::recursive_mutex* FlashLock = nullptr;
  // The engine's user list and the lock that guards it (not owned).
  const std::vector<TIndxUserRec>* UserList = nullptr;
  platform::RecursiveMutex* UserLock = nullptr;
  // TINDX.FlashIfDocChanged: true when Doc is not stored, is deleted, or
  // its stored date differs.
  std::function<bool(const TSpiderFile& Doc)> FlashIfDocChanged;
  // TINDX.Flash_Indx_Call_Back_Proc: a folder monitor's report (change 0
  // removed, 1 added, 2 modified, 3 renamed). The monitors that call it
  // come with live monitoring.
  std::function<void(TDirMon* Monitor, int32_t Change, const std::string& Name,
                     const std::string& NewName)>
      FlashIndxCallBack;
  // TINDX.Flash_Indx_Run: starts the live job for records queued here (the
  // rescan of a folder whose monitor lost changes).
  std::function<void()> FlashRun;
  // Makes the container readers of the folder walkers; unset: archives are
  // not opened.
  TArchSpiderFactory ArchFactory;
  // A folder monitor lost changes below its root (the kernel's queue
  // overflowed): the engine rescans. Unset: the root is walked again on the
  // live queue.
  std::function<void(const std::string& Root)> ChangesLost;
  // A folder was left to the scheduled update (the watch limit was reached,
  // a network mount): the engine tells the user. Called once per folder, on
  // the thread that found it (a monitor's reader thread too).
  std::function<void(const std::string& Root)> FoldersUnwatched;
  // TINDX.StartOETimer and TINDX.OERenamed: the Outlook Express store
  // watcher's handlers (a change, a rename).
  std::function<void()> StartOETimer;
  std::function<void(const std::string& OldName, const std::string& NewName)> OERenamed;
  // The address book the contacts source reads (unset: Thunderbird's,
  // readers/wab/moz_abook.h) and Internet Explorer's history and cache the
  // history source reads (unset: the system's).
  std::shared_ptr<platform::wab::WabLibrary> AddressBook;
  std::shared_ptr<platform::urlhist::UrlHistoryBackend> UrlHistory;
  // Stops timer 1 (the store scan's delay) when the new-mail monitor
  // disconnects.
  std::function<void()> StopOETimer;
  // The Extended MAPI the new-mail monitor logs on to; null: the provider
  // over Outlook data files with the data files of its setting.
  std::shared_ptr<platform::mapi::MapiProvider> MapiProvider;
};

class TINDXSPIDER {
 public:
  // Conf: the engine's configuration (not owned; it must outlive the
  // crawler); it names the temporary files, holds the bound addplain and
  // chmplain functions, the formats, the folders and the log. Links: the
  // engine's pieces (see TIndxSpiderLinks); what they point to must outlive
  // the crawler.
  explicit TINDXSPIDER(TINDXCONF* Conf, TIndxSpiderLinks Links = {});
  ~TINDXSPIDER();
  TINDXSPIDER(const TINDXSPIDER&) = delete;
  TINDXSPIDER& operator=(const TINDXSPIDER&) = delete;

  // ---- life cycle of the readers ----

  // Clear, then makes the reader objects ready; ReadersReady true.
  void Init();
  // Ends any crawl: Running and ReadersReady false, no sources, the walker
  // reset, the folder table emptied, the live walker freed.
  void Clear();

  // ---- the full crawl (indexing thread) ----

  // Starts a crawl: the first item in Doc; false when no source has one.
  // Thread may be null (no pauses, no stop checks).
  bool Spider_Start(TIndxBaseThread* Thread, TSpiderFile& Doc);
  // The next item (of the live queue in live mode, else of the crawl);
  // false at the end, on a stop request or after an exception.
  bool Spider_Go(TIndxBaseThread* Thread, TSpiderFile& Doc);
  // Finishes the current source, frees the live walker; Running false.
  void Spider_Finish();
  // Reads the body of the current item; the run tests Doc.BodyRead. An item
  // whose stored name would be longer than a name can be (a path or address
  // of 256 bytes or more) is logged and not read (BodyRead false).
  bool ReadDocBody(TSpiderFile& Doc);

  // The body of the current crawled mail item: BodyRead true; Text := the
  // message's body, or the text of a decoded attachment's content (Size
  // grows by the body's length or the content's size). Text is emptied when
  // the mail reader cannot read the item. The result is the reader's.
  bool Mail_Read(TSpiderFile& Doc);
  // The current mail record of the crawl.
  const TMyMessage& MailMsg() const { return mail_msg_; }

  // The checksum name of a document (the name its record is found by).
  static std::string GetDocName(const TSpiderFile& Doc);

  // Fills Sources from the enabled formats: 1 always, then 2, 5, 3, 4 as
  // their categories have a source format enabled.
  void BuildSources();
  const std::vector<int32_t>& Sources() const { return sources_; }
  int32_t SourceCount() const { return static_cast<int32_t>(sources_.size()); }
  int32_t CurrentSource() const { return current_source_; }
  bool Running() const { return running_.load(std::memory_order_relaxed); }
  bool ReadersReady() const { return readers_ready_; }
  int32_t FavoritesKind() const { return favorites_kind_; }
  int32_t HistoryKind() const { return history_kind_; }

  // Roots of this crawl's folder source that could not be walked (as
  // configured) and folders below them that could not be listed; kept after
  // Spider_Finish until the next Spider_Start.
  const std::vector<std::string>& FailedRoots() const { return failed_roots_; }
  // An item of the crawl raised (logged and skipped), or the folder walk
  // ended early for a reason other than a stop: the crawl did not meet
  // everything, so the run counts as interrupted. Reset by Spider_Start;
  // live records that raise are dropped and do not set it.
  bool EndedByException() const { return ended_by_exception_; }

  // ---- live mode ----

  // Enters live mode: Live true, no live walker, an empty queue, the
  // readers made ready, the monitors started. True.
  bool Flash_Start();
  // The next live item from the queue; false when the queue is empty or its
  // head cannot be read yet (it then stays at the head).
  bool Flash_Go(TIndxBaseThread* Thread, TSpiderFile& Doc);
  // StartMonitors: the new-mail monitor connected (Outlook when format 2/6 is
  // enabled, Outlook Express when 2/7 is), then one TDirMon per indexed
  // folder (subtree, every change but last access), its reports handed to
  // the engine's live callback. Folders
  // whose monitor fails to start, or cannot watch the whole tree, are listed
  // in UnwatchedRoots (the scheduled update covers them). StopMonitors
  // disconnects the new-mail monitor, ends and frees every folder monitor.
  // Both run on one thread at a time.
  void StartMonitors();
  void StopMonitors();
  std::vector<std::string> UnwatchedRoots() const;
  int32_t MonitorCount() const;
  // Lists Root among the unwatched roots (once) and tells the engine.
  void AddUnwatchedRoot(std::string Root);
  // The most folders each monitor watches (0: the system's limit alone).
  int32_t MonitorWatchLimit = 0;
  bool Live() const { return live_.load(std::memory_order_relaxed); }

  // The live-update queue, head first. Every record comes in at the tail
  // through FlashAdd; Flash_Go takes them from the head. Each call takes the
  // queue lock (re-entrant: a caller may hold FlashLock() around several).
  void FlashAdd(TFlash_Rec Rec);
  // The records queued now.
  size_t FlashCount() const;
  // A copy of the queue, head first.
  TFlashList FlashRecords() const;
  // Takes every queued record, head first, and leaves the queue empty.
  TFlashList FlashDrain();
  // Of the records of modifications (Modified) that name one file, keeps
  // the one nearest the head: the file is read once, as it is then.
  void FlashMergeModified();
  // While held, the crawl step leaves the live queue alone (a rebuild,
  // whose document table cannot find a file stored earlier in the run: a
  // queued file would be stored twice). The records wait for the live job.
  void HoldLiveQueue(bool Hold) { hold_live_.store(Hold); }
  std::recursive_mutex& FlashLock() const { return *flash_lock_; }

  // The new-mail monitor (live Outlook and Outlook Express mail).
  TFlashMail& FlashMail() { return *flash_mail_; }

  // The main walker (folders, favourites) and the live one (a changed folder
  // or archive), or null.
  TINDXDirsSpider& Walker() { return *walker_; }
  TINDXDirsSpider* LiveWalker() { return live_walker_.get(); }
  void FreeLiveWalker() { live_walker_.reset(); }

  // ---- reader dispatch ----

  // Text := the text of the file FileName or of the image Stream (when one
  // is given). With a Stream and Category or Format 0, both come from
  // FileName's name (default lists included). True when the item may be
  // indexed with Text. Text may be Doc.Text.
  bool ReadSource(TIndxBaseThread* Thread, int32_t Category, int32_t Format,
                  const std::string& FileName, const TMemoryStream* Stream, std::string& Text,
                  TSpiderFile& Doc);
  // A mail attachment: ReadSource with no thread, its format from Name.
  bool ReadAttachment(const std::string& Name, const TMemoryStream* Stream, std::string& Text);

  // The readers; each answers True, with no text when nothing could be read.
  bool ReadDOCFile(const std::string& FileName, const TMemoryStream* Stream, std::string& Text);
  bool ReadRTFFile(const std::string& FileName, const TMemoryStream* Stream, std::string& Text);
  bool ReadPDFFile(TIndxBaseThread* Thread, const std::string& FileName, std::string& Text,
                   const TMemoryStream* Stream);
  bool ReadHTMLFile(TIndxBaseThread* Thread, const std::string& FileName, std::string& Text,
                    const TMemoryStream* Stream);
  // Workbooks: Text := the texts of their cells, every sheet.
  bool ReadXLSFile(TIndxBaseThread* Thread, const std::string& FileName, std::string& Text,
                   const TMemoryStream* Stream);
  // Doc's tags and playing time: ".wma" through the ASF header, ".mp2",
  // ".mp3", ".mpga" and ".wav" through the MPEG frames and the ID3v1 tag of
  // Stream or of the file at Doc.Path (tags cleared, Duration -1 when none).
  bool ReadAudioFile(const TMemoryStream* Stream, TSpiderFile& Doc);
  // Doc.Url := the "URL" of the "InternetShortcut" section of the file at
  // Doc.Path; false when the file cannot be read.
  bool ReadFavoritesFIle(TSpiderFile& Doc);

  // Doc.Text := the text of a browser's cached copy of a page (the file
  // FileName, or Stream when given), read by the format of its content type
  // (CachedPageFormat in source_readers.h); empty when nothing can be
  // read.
  void ReadCachedPage(std::string_view ContentType, const std::string& FileName,
                      const TMemoryStream* Stream, TSpiderFile& Doc);

  // Result := Text in the system's code page (the HTML charset step).
  void ConvertCharset(std::string_view Text, std::string& Result) const;

  TINDXCONF* const Conf;
  // The configuration's log (the crawler's lines are notices).
  TLogTo LogLine;

  // The Windows names of the per-document converters, mapped to their files
  // in the install folder when loaded. Only tests change them (to stand for
  // a converter that is not installed).
  std::string DocplainLibrary = "docplain.dll";
  std::string RtfplainLibrary = "rtfplain.dll";

  // The system's 8-bit code page: UTF-8 here.
  static constexpr const char* kSystemCodePage = "UTF-8";

 private:
  // The crawl's sources: start yields the first item, next the following
  // one; finish ends the source.
  bool SourceStart(int32_t Source, TIndxBaseThread* Thread, TSpiderFile& Doc);
  bool SourceNext(int32_t Source, TIndxBaseThread* Thread, TSpiderFile& Doc);
  void SourceFinish(int32_t Source);
  // Starts the sources after the current one until one yields an item;
  // false when none does or a stop is requested in between.
  bool StartFollowingSources(TIndxBaseThread* Thread, TSpiderFile& Doc);
  bool FormatEnabled(int32_t Category, int32_t Format) const;
  void BuildSecDirs();
  TDirsBodyReader BodyReader();
  void BindStatus(TINDXDirsSpider& Walker, TIndxBaseThread* Thread);

  // Live steps.
  bool LiveWalkerNext(TIndxBaseThread* Thread, TSpiderFile& Doc);
  bool LiveReadWalkerItem(TIndxBaseThread* Thread, TSpiderFile& Doc);
  // A live mail item of the new-mail monitor's record into Doc.
  void LiveMailItem(TSpiderFile& Doc);
  // Serves the queue's head record: 1 answered, 0 dropped, -1 leave it at
  // the head and end the step.
  int ServeRecord(TIndxBaseThread* Thread, const TFlash_Rec& Rec, TSpiderFile& Doc);
  // The kinds of record ServeRecord hands on, with the same results.
  int ServeMailDelete(TIndxBaseThread* Thread, const TFlash_Rec& Rec, TSpiderFile& Doc);
  int ServeMailRecord(TIndxBaseThread* Thread, const TFlash_Rec& Rec, TSpiderFile& Doc);
  int ServeFolderRecord(TIndxBaseThread* Thread, const TFlash_Rec& Rec, TSpiderFile& Doc);
  int ServeFileRecord(TIndxBaseThread* Thread, const TFlash_Rec& Rec, TSpiderFile& Doc);
  // A live step's line: to the thread's log (JobLog) at Level, else to the
  // configuration's log as a notice (Level becomes kNotice). The message is
  // built (Make called) only when that log keeps the line.
  TLogTo LiveLogSink(TIndxBaseThread* Thread, int& Level) const;
  template <class MakeMessage>
  requires std::invocable<MakeMessage&>
  void LiveLog(TIndxBaseThread* Thread, MakeMessage&& Make, int Level) const {
    LiveLogSink(Thread, Level)(Make, Level);
  }
  void LiveLog(TIndxBaseThread* Thread, std::string_view Message, int Level) const;

  // The converter pattern of Word and RTF documents.
  void ConvertWithLibrary(const std::string& Library, std::string_view Export,
                          const std::string& FileName, const TMemoryStream* Stream,
                          std::string& Text);
  // The body read of ReadDocBody, without the name test; ReadDocBody catches
  // what it raises.
  bool ReadDocBodyOf(TSpiderFile& Doc);
  // True, logged with the path, when Doc's path is too long to be stored.
  bool NameTooLong(const TSpiderFile& Doc) const;
  // Bytes := the document's text file (FileName, or Stream when given) up to
  // kMaxDocumentTextBytes; a longer one is cut at a character boundary and
  // the cut is logged under DocName. False when the file cannot be read.
  bool ReadDocumentBytes(const std::string& FileName, const TMemoryStream* Stream,
                         const std::string& DocName, std::string& Bytes) const;
  bool ReadDocumentBytes(const std::string& FileName, const TMemoryStream* Stream,
                         const std::string& DocName, TReadBuffer& Bytes) const;
  // Logs that the text of DocName was cut at kMaxDocumentTextBytes.
  void LogTextCut(const std::string& DocName) const;
  // Gives back the memory of the page buffers when a large page grew them.
  void ReleasePageBuffers();

  TIndxSpiderLinks links_;
  std::recursive_mutex own_flash_lock_;
  // The live-update queue (under *flash_lock_).
  TFlashList flash_list_;
  std::unique_ptr<TFlashMail> flash_mail_;
  // Guards the monitor list and the unwatched roots; a monitor's status
  // handler takes it on the monitor's reader thread.
  mutable platform::RecursiveMutex monitors_lock_;
  std::vector<std::unique_ptr<TDirMon>> monitors_ GUARDED_BY(monitors_lock_);
  std::vector<std::string> unwatched_roots_ GUARDED_BY(monitors_lock_);
  std::recursive_mutex* flash_lock_;
  TSecDirs sec_dirs_;
  std::unique_ptr<TINDXDirsSpider> walker_;
  std::unique_ptr<TINDXDirsSpider> live_walker_;
  // The workbook reader and its cell buffer (made by Init, or on first use).
  std::unique_ptr<TXLSCellText> xls_;
  // The bytes of the HTML page being read, and its text when the charset
  // step converts it; kept from page to page (indexing thread only).
  TReadBuffer page_bytes_;
  std::string page_utf8_;

  std::vector<int32_t> sources_;
  int32_t current_source_ = 0;  // index into sources_
  bool source_active_ = false;  // the current source was started, not finished
  std::atomic<bool> running_{false};
  std::atomic<bool> live_{false};
  std::atomic<bool> hold_live_{false};
  bool readers_ready_ = false;
  int32_t favorites_kind_ = 0;
  int32_t history_kind_ = 0;
  std::vector<std::string> failed_roots_;
  bool ended_by_exception_ = false;
  // The mail source: the multiplexer while the source runs, and its record.
  std::unique_ptr<TMail> mail_;
  TMyMessage mail_msg_;
  // The contacts source: the address book while the source runs, and its
  // record.
  std::unique_ptr<TMyWAB> contacts_;
  std::unique_ptr<TMyContact> contact_;
  // Internet Explorer's history pass while it runs.
  std::unique_ptr<RecIUrlHistoryStg2> ie_hist_;
  // Firefox's history and bookmark passes while they run.
  std::unique_ptr<TMozHistData> moz_hist_;
  std::unique_ptr<TMozFavData> moz_fav_;

  // The history source's steps of each browser.
  bool StartIEHistory(TSpiderFile& Doc);
  void FinishIEHistory();
  bool StartFirefoxHistory(TSpiderFile& Doc);
  void SetHistoryItem(TSpiderFile& Doc) const;
  void FinishFirefoxHistory();
  bool StartFirefoxBookmarks(TSpiderFile& Doc);
  bool NextFirefoxBookmark(TSpiderFile& Doc);
  void FinishFirefoxBookmarks();
  // The crawler's TEMP folder without its trailing "/".
  std::string TempFolder() const;
};
