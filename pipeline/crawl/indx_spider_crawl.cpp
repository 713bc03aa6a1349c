// TINDXSPIDER, the full crawl: the sources, their order and hand-over, and
// reading the current item's body.
#include <exception>

#include "engine/common/guarded_step.h"
#include "engine/common/indx_base_thread.h"
#include "engine/common/indx_types.h"
#include "engine/indx/indx.h"
#include "engine/store/stored_names.h"
#include "pipeline/config/indx_conf.h"
#include "pipeline/crawl/indx_spider.h"
#include "pipeline/crawl/mail_readers.h"
#include "pipeline/crawl/source_readers.h"
#include "pipeline/crawl/spider_helpers.h"
#include "pipeline/crawl/text_file_reader.h"
#include "pipeline/crawl/xls_cell_text.h"
#include "readers/firefox/moz_fav_data.h"
#include "readers/firefox/moz_hist_data.h"
#include "readers/iehistory/ie_hist.h"
#include "readers/mail/mail.h"
#include "readers/wab/moz_abook.h"
#include "readers/wab/my_wab.h"

namespace {

// A source item that raises is skipped and the crawl goes on; this many
// exceptions in a row mean the source cannot move on, and the crawl ends.
constexpr int kMaxExceptionsInARow = 100;

// The folders of a user's folder list: texts separated by zero bytes or
// line ends (fixed-size texts padded with zero bytes split the same way).
std::vector<std::string> SplitUserFolders(const std::string& List) {
  std::vector<std::string> folders;
  size_t start = 0;
  // The loop runs one step past the last character, so the end of the list closes the last folder
  // like a separator does. For "/a\n\n/b" (6 bytes), i=2 adds "/a", i=3 finds an empty piece and
  // adds nothing, and i=6 adds "/b". An empty list gives no folders.
  for (size_t i = 0; i <= List.size(); ++i) {
    if (i < List.size() && List[i] != '\0' && List[i] != '\n' && List[i] != '\r') continue;
    if (i > start) folders.push_back(List.substr(start, i - start));
    start = i + 1;
  }
  return folders;
}

// A contact item (category 8, format 12): the contact's fields, its key
// (the entry id) and the text of its home pages and addresses.
void ContactToSpiderFile(const TMyContact& Contact, TSpiderFile& Doc) {
  // Doc is reused from one item to the next, so the fields a contact does not have are emptied
  // here; otherwise the path or address of an earlier item would go into the contact's record.
  Doc.Source = nullptr;
  Doc.Path.clear();
  Doc.Url.clear();
  Doc.Category = icContacts;
  Doc.Format = ifAddressBook;
  Doc.ArchiveEntry = false;
  Doc.FromArchive = false;
  // The text is filled below from the contact itself, so there is nothing left to read later:
  // ReadDocBodyOf just turns this flag to true for the contacts source.
  Doc.BodyRead = false;
  Doc.ContactName = Contact.DisplayName;
  Doc.ContactEmail = Contact.EmailAddress;
  Doc.ContactCompany = Contact.CompanyName;
  Doc.ContactBusinessPhone = Contact.BusinessPhone;
  Doc.ContactHomePhone = Contact.HomePhone;
  Doc.ContactMobilePhone = Contact.MobilePhone;
  Doc.Key = Contact.EntryId;
  Doc.Text = Contact.DocumentText();
  Doc.Size = static_cast<int64_t>(Doc.Text.size());
  // A contact has no date; the record must not keep the previous item's.
  Doc.Date = 0;
}

}  // namespace

// Besides answering, this logs the refused name, so asking twice about the same item logs it
// twice. True means that the item must not be indexed.
bool TINDXSPIDER::NameTooLong(const TSpiderFile& Doc) const {
  if (!StoredNameTooLong(Doc)) return false;
  const std::string_view name = StoredNameSource(Doc);
  LogLine(
      [&] {
        return "[SPIDER] Name of " + std::to_string(name.size()) + " bytes, more than " +
               std::to_string(kStoredNameMax) + " can be stored, not indexed: " + std::string(name);
      },
      TIndxLog::kNotice);
  return true;
}

void TINDXSPIDER::Init() {
  // Starting from Clear makes a repeated Init drop any crawl still open. Clear also sets
  // readers_ready_ to false, and it becomes true again only as the last step, so an Init that
  // raises halfway is run again by the next Spider_Start.
  Clear();
  // The audio readers keep no state yet; the workbook reader is made here.
  // The mail clients' readers are made by the mail source when it starts.
  xls_ = std::make_unique<TXLSCellText>();
  RegisterMailReaders();
  readers_ready_ = true;
}

void TINDXSPIDER::Clear() {
  running_ = false;
  readers_ready_ = false;
  xls_.reset();
  sources_.clear();
  current_source_ = 0;
  source_active_ = false;
  walker_->Reset();
  sec_dirs_.Clear();
  mail_.reset();
  contacts_.reset();
  // The history object has to pass through IEHistFinish before it is destroyed, so this goes
  // through the finish method and not a plain reset.
  FinishIEHistory();
  // The Firefox readers are dropped directly, without the check for an incomplete read, so
  // clearing the spider does not set ended_by_exception_.
  moz_hist_.reset();
  moz_fav_.reset();
}

// A format counts as enabled when it is listed under its category. The search goes on after an
// entry of the right category that lacks the format, so a category may be spread over several
// entries.
bool TINDXSPIDER::FormatEnabled(int32_t Category, int32_t Format) const {
  for (const TIndxCategoryEntry& entry : Conf->Categories) {
    if (entry.Category != Category) continue;
    for (const TIndxFilterOptions& option : entry.Formats)
      if (option.Format == Format) return true;
  }
  return false;
}

void TINDXSPIDER::BuildSources() {
  // The folders source is put in whatever the settings say, which is why Spider_Start can use
  // sources_[0] without a check. The order of the list is the order of the crawl. A source is
  // listed once even if several of its formats are enabled; SourceStart asks again which of them
  // to read.
  sources_.assign(1, kSourceFolders);
  if (FormatEnabled(icMail, ifOutlook) || FormatEnabled(icMail, ifOutlookExpress) ||
      FormatEnabled(icMail, ifThunderbird) || FormatEnabled(icMail, ifTheBat))
    sources_.push_back(kSourceMail);
  if (FormatEnabled(icContacts, ifAddressBook)) sources_.push_back(kSourceContacts);
  if (FormatEnabled(icFavorites, ifIeFavorites) || FormatEnabled(icFavorites, ifFirefoxBookmarks))
    sources_.push_back(kSourceFavorites);
  if (FormatEnabled(icHistory, ifIeHistory) || FormatEnabled(icHistory, ifFirefoxHistory))
    sources_.push_back(kSourceHistory);
}

void TINDXSPIDER::BuildSecDirs() {
  std::vector<TSecDirsUser> users;
  if (links_.UserList) {
    std::unique_lock<platform::RecursiveMutex> lock;
    // The lock is optional and is held just while the user records are copied. It ends with this
    // block, so the build below runs on the copy without holding up other users of the list.
    if (links_.UserLock) lock = std::unique_lock(*links_.UserLock);
    for (const TIndxUserRec& rec : *links_.UserList)
      users.push_back({rec.Id, SplitUserFolders(rec.Folders)});
  }
  sec_dirs_.Build(users, live_);
}

TDirsBodyReader TINDXSPIDER::BodyReader() {
  // The callback keeps a plain pointer to this spider, so a walker that holds it must not outlive
  // the spider.
  return [this](TIndxBaseThread* Thread, int32_t Category, int32_t Format, const std::string& Name,
                TMemoryStream* Stream, std::string& Text, TSpiderFile& Doc) {
    return ReadSource(Thread, Category, Format, Name, Stream, Text, Doc);
  };
}

void TINDXSPIDER::BindStatus(TINDXDirsSpider& Walker, TIndxBaseThread* Thread) {
  // The handler keeps a plain pointer to the thread. Binding anew at each start, and emptying the
  // handler when there is no thread, stops a reused walker from reporting to the thread of an
  // earlier crawl.
  if (Thread)
    Walker.StatusMessage = [Thread](std::string_view Text) { Thread->SetStatusMessage(Text); };
  else
    Walker.StatusMessage = nullptr;
}

// ---------------------------------------------------------------- sources

bool TINDXSPIDER::SourceStart(int32_t Source, TIndxBaseThread* Thread, TSpiderFile& Doc) {
  // Set before anything is opened, so that SourceFinish does its clean-up even when the start
  // fails or raises halfway.
  source_active_ = true;
  switch (Source) {
    case kSourceFolders:
      BindStatus(*walker_, Thread);
      return walker_->Dirs_Start(Thread, nullptr, BodyReader(), &sec_dirs_, Doc, kDirsModeFiles);
    case kSourceMail:
      // The readers are set before the first TMail, also for a crawl
      // started without Init.
      RegisterMailReaders();
      mail_ = std::make_unique<TMail>(
          *Conf, FormatEnabled(icMail, ifOutlook), FormatEnabled(icMail, ifOutlookExpress),
          FormatEnabled(icMail, ifThunderbird), FormatEnabled(icMail, ifTheBat), RefOnlyExtList());
      // mail_msg_ is a member because it stays the current message after this call: Mail_Read
      // later uses it to fetch the body.
      if (!mail_->Start(mail_msg_)) return false;
      MailToSpiderFile(mail_msg_, Doc);
      return true;
    case kSourceContacts:
      contacts_ = std::make_unique<TMyWAB>(
          links_.AddressBook ? links_.AddressBook
                             : MozAddressBookLibrary(TempFolder(), "moz_abook.sqlite"),
          Conf);
      // The contact object is made once and reused. SourceNext dereferences it without a test,
      // relying on this line having run after contacts_ was made.
      if (!contact_) contact_ = std::make_unique<TMyContact>();
      if (!contacts_->Start(*contact_)) return false;
      ContactToSpiderFile(*contact_, Doc);
      return true;
    case kSourceFavorites:
      // This field tells SourceNext, SourceFinish and ReadDocBodyOf which of the two readers gives
      // the current item, so a value left from an earlier crawl must not survive.
      favorites_kind_ = ifNone;
      if (FormatEnabled(icFavorites, ifIeFavorites)) {
        favorites_kind_ = ifIeFavorites;
        BindStatus(*walker_, Thread);
        if (walker_->Dirs_Start(Thread, nullptr, BodyReader(), &sec_dirs_, Doc, kDirsModeFavorites))
          return true;
        // The walker found no favorites. It is closed before the bookmarks get their turn, since
        // both kinds are served under this one source.
        walker_->Dirs_Finish();
      }
      if (FormatEnabled(icFavorites, ifFirefoxBookmarks)) return StartFirefoxBookmarks(Doc);
      return false;
    case kSourceHistory:
      history_kind_ = ifNone;
      // StartIEHistory cleans up after itself when it finds nothing, so the Firefox history can
      // follow at once within the same source.
      if (FormatEnabled(icHistory, ifIeHistory) && StartIEHistory(Doc)) return true;
      if (FormatEnabled(icHistory, ifFirefoxHistory)) return StartFirefoxHistory(Doc);
      return false;
    default:
      return false;
  }
}

bool TINDXSPIDER::SourceNext(int32_t Source, TIndxBaseThread*, TSpiderFile& Doc) {
  // False means that the source has no more items; Spider_Go then finishes it and starts the next
  // one. Where a source has two readers, the change from the first to the second happens in here
  // and the caller does not notice it.
  switch (Source) {
    case kSourceFolders:
      return walker_->Dirs_Go(Doc);
    case kSourceMail:
      if (!mail_ || !mail_->GoNext(mail_msg_)) return false;
      MailToSpiderFile(mail_msg_, Doc);
      return true;
    case kSourceFavorites:
      if (favorites_kind_ == ifIeFavorites) {
        if (walker_->Dirs_Go(Doc)) return true;
        walker_->Dirs_Finish();
        // When bookmarks are not enabled the kind stays ifNone, and SourceFinish then does not
        // finish the walker a second time.
        favorites_kind_ = ifNone;
        if (FormatEnabled(icFavorites, ifFirefoxBookmarks)) return StartFirefoxBookmarks(Doc);
        return false;
      }
      if (favorites_kind_ == ifFirefoxBookmarks) return NextFirefoxBookmark(Doc);
      return false;
    case kSourceContacts:
      if (!contacts_ || !contacts_->GoNext(*contact_)) return false;
      ContactToSpiderFile(*contact_, Doc);
      return true;
    case kSourceHistory:
      if (history_kind_ == ifIeHistory) {
        // Title, address and date are written straight into Doc, which is why SetHistoryItem
        // leaves exactly these fields alone.
        if (ie_hist_ && IEHistGoNext(*ie_hist_, Doc.HistoryTitle, Doc.Url, Doc.Date)) {
          SetHistoryItem(Doc);
          return true;
        }
        FinishIEHistory();
        if (FormatEnabled(icHistory, ifFirefoxHistory)) return StartFirefoxHistory(Doc);
        return false;
      }
      if (history_kind_ == ifFirefoxHistory && moz_hist_ &&
          moz_hist_->GoNext(Doc.Url, Doc.HistoryTitle, Doc.Date)) {
        SetHistoryItem(Doc);
        return true;
      }
      return false;
    default:
      return false;
  }
}

void TINDXSPIDER::SourceFinish(int32_t Source) {
  // Makes a second call harmless: Spider_Finish calls this for the current source even if
  // Spider_Go has finished it already. The flag is cleared before the clean-up, so a clean-up that
  // raises is not repeated.
  if (!source_active_) return;
  source_active_ = false;
  switch (Source) {
    case kSourceFolders:
      // The failed roots and the abort state are collected before Dirs_Finish closes the walk.
      // Roots are added to the list, which Spider_Start empties at the beginning of each crawl.
      for (const std::string& root : walker_->FailedRoots()) failed_roots_.push_back(root);
      if (walker_->Aborted() || walker_->ContainerRaised()) ended_by_exception_ = true;
      walker_->Dirs_Finish();
      // Live mode keeps the table, because ServeFolderRecord hands it to the live walkers.
      if (!live_) sec_dirs_.Clear();
      break;
    case kSourceMail:
      mail_.reset();
      break;
    case kSourceFavorites:
      if (favorites_kind_ == ifIeFavorites) walker_->Dirs_Finish();
      FinishFirefoxBookmarks();
      break;
    case kSourceContacts:
      // A table that could not be read to its end left contacts unread:
      // the run must not count as complete and drop them.
      if (contacts_ && contacts_->EndedIncomplete()) ended_by_exception_ = true;
      contacts_.reset();
      break;
    case kSourceHistory:
      FinishIEHistory();
      FinishFirefoxHistory();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- history

void TINDXSPIDER::SetHistoryItem(TSpiderFile& Doc) const {
  Doc.Source = nullptr;
  Doc.Path.clear();
  Doc.Text.clear();
  Doc.Size = 0;
  Doc.Category = icHistory;
  // The format comes from history_kind_, so the start methods set that field before the first item
  // is filled in.
  Doc.Format = static_cast<uint8_t>(history_kind_);
  Doc.ArchiveEntry = false;
  Doc.FromArchive = false;
  Doc.BodyRead = true;
}

bool TINDXSPIDER::StartIEHistory(TSpiderFile& Doc) {
  history_kind_ = ifIeHistory;
  ie_hist_ = std::make_unique<RecIUrlHistoryStg2>();
  if (IEHistStart(*ie_hist_, Doc.HistoryTitle, Doc.Url, Doc.Date, links_.UrlHistory)) {
    SetHistoryItem(Doc);
    return true;
  }
  FinishIEHistory();
  return false;
}

void TINDXSPIDER::FinishIEHistory() {
  // Several paths end here, including Clear, a failed start and the end of the source, so a call
  // without an open history does nothing.
  if (!ie_hist_) return;
  IEHistFinish(*ie_hist_);
  ie_hist_.reset();
}

// Trailing slashes are removed: "/tmp/idx//" becomes "/tmp/idx". A lone "/" is kept and an empty
// setting stays empty.
std::string TINDXSPIDER::TempFolder() const {
  std::string dir = Conf->TempDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool TINDXSPIDER::StartFirefoxHistory(TSpiderFile& Doc) {
  history_kind_ = ifFirefoxHistory;
  moz_hist_ = std::make_unique<TMozHistData>(TempFolder());
  // On failure the reader is kept, unlike in StartIEHistory: SourceFinish then reaches
  // FinishFirefoxHistory, which can still see whether the history was read incompletely.
  if (!moz_hist_->Start(Doc.Url, Doc.HistoryTitle, Doc.Date)) return false;
  SetHistoryItem(Doc);
  return true;
}

void TINDXSPIDER::FinishFirefoxHistory() {
  if (!moz_hist_) return;
  // A history that could not be read to its end left pages unread: the run
  // must not count as complete and drop them.
  if (moz_hist_->Incomplete()) {
    ended_by_exception_ = true;
    LogLine("[SPIDER] Firefox history read in part: " + moz_hist_->Problem(), TIndxLog::kNotice);
  }
  moz_hist_.reset();
}

// ---------------------------------------------------------------- bookmarks

bool TINDXSPIDER::StartFirefoxBookmarks(TSpiderFile& Doc) {
  favorites_kind_ = ifFirefoxBookmarks;
  moz_fav_ = std::make_unique<TMozFavData>(TempFolder());
  // As with the Firefox history, a reader that fails to start is kept until FinishFirefoxBookmarks
  // has asked it whether it was incomplete.
  if (!moz_fav_->Start(Doc.Url, Doc.Path, Doc.Date)) return false;
  MozBookmarkToSpiderFile(Doc);
  return true;
}

bool TINDXSPIDER::NextFirefoxBookmark(TSpiderFile& Doc) {
  if (!moz_fav_ || !moz_fav_->GoNext(Doc.Url, Doc.Path, Doc.Date)) return false;
  MozBookmarkToSpiderFile(Doc);
  return true;
}

void TINDXSPIDER::FinishFirefoxBookmarks() {
  if (!moz_fav_) return;
  if (moz_fav_->Incomplete()) ended_by_exception_ = true;
  moz_fav_.reset();
}

bool TINDXSPIDER::StartFollowingSources(TIndxBaseThread* Thread, TSpiderFile& Doc) {
  // Tries the remaining sources until one gives an item. With three sources and current_source_ at
  // 0, a second source that is empty is started and finished at index 1, and the third is tried at
  // index 2. If none starts, the index stays on the last source, and a further call returns false
  // at once.
  while (current_source_ + 1 < SourceCount()) {
    // Moved on before the start, so if SourceStart raises, the index already names the source that
    // was being opened, and Spider_Go or Spider_Finish deals with that one.
    ++current_source_;
    const int32_t source = sources_[static_cast<size_t>(current_source_)];
    Doc.Live = false;
    if (SourceStart(source, Thread, Doc)) return true;
    SourceFinish(source);
    if (Thread) {
      Thread->IdleWait();
      if (Thread->IsTerminated()) return false;
    }
  }
  return false;
}

// ---------------------------------------------------------------- the crawl

bool TINDXSPIDER::Spider_Start(TIndxBaseThread* Thread, TSpiderFile& Doc) {
  // These two results describe the whole run. They are emptied here and not in Spider_Finish, so
  // they can still be read after the crawl has been finished.
  failed_roots_.clear();
  ended_by_exception_ = false;
  try {
    if (!readers_ready_) Init();
    // The table must be built before the first source starts, because the folder walk receives a
    // pointer to it.
    BuildSecDirs();
    BuildSources();
    running_ = true;
    current_source_ = 0;
    source_active_ = false;
    Doc.Live = false;
    if (SourceStart(sources_[0], Thread, Doc)) return true;
    SourceFinish(sources_[0]);
    // A stop request also gives false and does not set ended_by_exception_, so the return value
    // alone does not tell an empty crawl from a stopped one.
    if (Thread && Thread->IsTerminated()) return false;
    return StartFollowingSources(Thread, Doc);
  } catch (const std::exception& e) {
    LogLine([&] { return "Exception Spider_Start=" + Doc.Path + " " + e.what(); },
            TIndxLog::kNotice);
  } catch (...) {
    LogLine([&] { return "Exception Spider_Start=" + Doc.Path; }, TIndxLog::kNotice);
  }
  // Reached after a caught exception only. The source may still be open at this point;
  // Spider_Finish closes it.
  ended_by_exception_ = true;
  return false;
}

bool TINDXSPIDER::Spider_Go(TIndxBaseThread* Thread, TSpiderFile& Doc) {
  Doc.Live = false;
  // The count is local to the call, so every item handed out starts it again from zero. After an
  // exception the next round asks the same source for its next item, if that source is still
  // active.
  for (int failures = 0; failures < kMaxExceptionsInARow; ++failures) {
    try {
      if (Thread) Thread->IdleWait();
      // Live changes are served ahead of the crawl, one for each call, so a changed file does not
      // wait for the crawl to end. While hold_live_ is set the queue is left alone.
      if (live_ && !hold_live_.load() && Flash_Go(Thread, Doc)) return true;
      if (!running_ || current_source_ >= SourceCount()) return false;
      // Flash_Go can return false after marking Doc as live, for example when it dropped a record.
      // Without this line ReadDocBodyOf would take the next crawl item for a live one and not read
      // its body.
      Doc.Live = false;
      const int32_t source = sources_[static_cast<size_t>(current_source_)];
      if (source_active_ && SourceNext(source, Thread, Doc)) return true;
      // If finishing raises, source_active_ is already false, so the next round skips SourceNext
      // and goes on to the following sources.
      SourceFinish(source);
      if (Thread) {
        Thread->IdleWait();
        if (Thread->IsTerminated()) return false;
      }
      return StartFollowingSources(Thread, Doc);
    } catch (const std::exception& e) {
      LogLine([&] { return "Exception Spider_Go=" + Doc.Path + " " + e.what(); },
              TIndxLog::kNotice);
    } catch (...) {
      LogLine([&] { return "Exception Spider_Go=" + Doc.Path; }, TIndxLog::kNotice);
    }
    // The item is skipped; the crawl can no longer count as complete.
    ended_by_exception_ = true;
    if (Thread && Thread->IsTerminated()) return false;
  }
  return false;
}

void TINDXSPIDER::Spider_Finish() {
  RunGuarded("Exception Spider_Finish", LogLine.At(TIndxLog::kNotice), [&] {
    // Closes a source left open when the crawl is stopped before its end. The live queue and the
    // folder monitors are not touched here, so changes queued so far are kept.
    if (running_ && current_source_ < SourceCount())
      SourceFinish(sources_[static_cast<size_t>(current_source_)]);
  });
  live_walker_.reset();
  running_ = false;
}

bool TINDXSPIDER::ReadDocBody(TSpiderFile& Doc) {
  try {
    // A path that cannot be stored whole is refused by the store: say so,
    // and spare reading the body.
    const bool to_index = !Doc.Live || Doc.LiveAction == kFlashIndexFile;
    // Live deletions skip the length test: they have no body to read and must get through to the
    // index.
    if (to_index && NameTooLong(Doc)) {
      Doc.BodyRead = false;
      return false;
    }
    return ReadDocBodyOf(Doc);
  } catch (const std::exception& e) {
    LogLine([&] { return "Exception TINDXSpider.ReadDocBody=" + Doc.Path + " " + e.what(); },
            TIndxLog::kNotice);
  } catch (...) {
    LogLine([&] { return "Exception TINDXSpider.ReadDocBody=" + Doc.Path; }, TIndxLog::kNotice);
  }
  // A reader may have set BodyRead before it raised, so the flag is taken back here.
  Doc.BodyRead = false;
  return false;
}

bool TINDXSPIDER::ReadDocBodyOf(TSpiderFile& Doc) {
  // Live items are handled before the test of running_, since they can arrive when no crawl is
  // running. For a deletion, true means that there is nothing to read.
  if (Doc.Live) {
    if (Doc.LiveAction != kFlashIndexFile) return true;
    // A file or walker item was read by the live step already; a live
    // mail item is read through the new-mail monitor.
    if (Doc.Category == icMail) return flash_mail_->Mail_Read_Body(Doc);
    return Doc.BodyRead;
  }
  if (!running_ || current_source_ >= SourceCount()) {
    Doc.BodyRead = false;
    return false;
  }
  // The body comes from whatever the current source's reader is standing on, so it has to be read
  // before the next Spider_Go moves that reader on.
  switch (sources_[static_cast<size_t>(current_source_)]) {
    case kSourceFolders:
      return walker_->Dirs_Read(Doc);
    case kSourceFavorites:
      if (favorites_kind_ == ifIeFavorites) return walker_->Dirs_Read(Doc);
      // A Firefox bookmark has no body. It still counts as read, so it is indexed without text.
      Doc.Text.clear();
      Doc.BodyRead = true;
      return true;
    case kSourceHistory: {
      Doc.Text.clear();
      if (history_kind_ == ifIeHistory) {
        std::string file, content_type;
        // A page missing from the cache is no failure: the text stays empty and the visit is still
        // indexed with its title and address. No stream is passed, so the page is read from the
        // cache file named here.
        if (IECacheEntry(Doc.Url, file, content_type, links_.UrlHistory.get()))
          ReadCachedPage(content_type, file, nullptr, Doc);
      } else if (history_kind_ == ifFirefoxHistory && moz_hist_) {
        // A body that cannot be read or inflated gives no text.
        TMozCachedPage page;
        if (moz_hist_->ReadCache(Doc.Url, page, static_cast<int64_t>(kMaxDocumentTextBytes))) {
          // The cached body is already in memory, so it goes in as a stream, and the page address
          // takes the place of the file name.
          const TMemoryStream body(std::move(page.Body));
          ReadCachedPage(page.ContentType, Doc.Url, &body, Doc);
        }
      }
      // For a history item the size is that of the extracted text, not that of the cached page.
      Doc.Size = static_cast<int64_t>(Doc.Text.size());
      Doc.BodyRead = true;
      return true;
    }
    case kSourceContacts:
      Doc.BodyRead = true;
      return true;
    case kSourceMail:
      return Mail_Read(Doc);
    default:
      Doc.BodyRead = false;
      return false;
  }
}

bool TINDXSPIDER::Mail_Read(TSpiderFile& Doc) {
  // This stays true even when the message cannot be read; the return value reports that.
  // Exceptions are caught in this method, so the handler in ReadDocBody, which would clear the
  // flag, does not see them.
  Doc.BodyRead = true;
  std::unique_ptr<TMemoryStream> stream;
  bool read = false;
  try {
    read = mail_ && mail_->Read(mail_msg_, stream);
    if (!read) {
      Doc.Text.clear();
    } else if (mail_msg_.IsAttachment && mail_msg_.Body.size() == 1 &&
               mail_msg_.Body[0] == kMailBodyInStream) {
      // A body of just the marker character means that the attachment's content is in the stream.
      // The text is built in a local string, so a failed read leaves an empty text and not a
      // partial one.
      std::string body;
      if (!ReadAttachment(mail_msg_.AttachName, stream.get(), body)) body.clear();
      Doc.Text = std::move(body);
      // The size is added to what Doc already holds, so reading the same item twice would count it
      // twice.
      if (stream) Doc.Size += stream->GetSize();
    } else {
      Doc.Text = mail_msg_.Body;
      if (Doc.Text.size() > kMaxDocumentTextBytes) {
        // Cutting at a byte count can split a multi-byte character, so the following call moves
        // the end back to a character boundary.
        Doc.Text.resize(kMaxDocumentTextBytes);
        CutAtTextCharBoundary(Doc.Text);
        LogLine(
            [&] {
              return "[SPIDER] Text longer than " + std::to_string(kMaxDocumentTextBytes) +
                     " bytes, only its first part is indexed key=" + mail_msg_.MsgKey;
            },
            TIndxLog::kNotice);
      }
      // Counts the full body, even when the indexed text was cut.
      Doc.Size += static_cast<int64_t>(mail_msg_.Body.size());
    }
  } catch (const std::exception& e) {
    LogLine([&] { return "Exception TINDXSpider.Mail_Read " + mail_msg_.MsgKey + " " + e.what(); },
            TIndxLog::kNotice);
  } catch (...) {
    LogLine([&] { return "Exception TINDXSpider.Mail_Read " + mail_msg_.MsgKey; },
            TIndxLog::kNotice);
  }
  return read;
}

void TINDXSPIDER::ReadCachedPage(std::string_view ContentType, const std::string& FileName,
                                 const TMemoryStream* Stream, TSpiderFile& Doc) {
  // The page is read as a document, with the format chosen from its content type. A failed read
  // empties whatever text the reader had already written.
  std::string text;
  if (!ReadSource(nullptr, icDocuments, CachedPageFormat(ContentType), FileName, Stream, text, Doc))
    text.clear();
  Doc.Text = std::move(text);
}

std::string TINDXSPIDER::GetDocName(const TSpiderFile& Doc) {
  return TIndxStore::DefaultDocName(Doc);
}
