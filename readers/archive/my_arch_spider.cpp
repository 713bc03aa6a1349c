/*
 * Walks the entries of a container file and gives the bytes of those with wanted extensions. Start
 * chooses a reader by the file's extension and first bytes and records it in kind_, by which
 * GoNext and Read then dispatch: CHM, MHT, the project's own ARC, ARJ and ZOO readers, or
 * libarchive. GoNext must succeed before Read, and an archive entry can be read once. libarchive
 * pulls its input through TContainerSource, which watches a shared stop flag and can inflate gzip
 * on the way. EndContainer drops an archive after its end or a failure; Finish clears all readers.
 */
#include "readers/archive/my_arch_spider.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "engine/common/path_helpers.h"
#include "platform/date_time.h"
#include "platform/utf8.h"
#include "readers/archive/entry_name.h"
#include "readers/archive/gzip_inflater.h"

namespace {

constexpr size_t kReadChunk = 64 * 1024;

bool StartsWithGzipMagic(std::string_view Head) {
  return Head.size() >= 2 && Head[0] == '\x1f' && Head[1] == '\x8b';
}

// The name of a container or compression format that Head (a file's first
// bytes) begins with and that is not read here; empty for any other file.
std::string UnreadFormatOf(std::string_view Head) {
  // The lengths are given because some marks hold zero bytes, which would end a plain C string.
  // The xz mark is split so that its hex escape does not take in the 7 that follows.
  static constexpr std::pair<std::string_view, const char*> kMarks[] = {
      {std::string_view("7z\xBC\xAF\x27\x1C", 6), "a 7z archive"},
      {std::string_view("BZh", 3), "a bzip2 stream"},
      {std::string_view("\xFD"
                        "7zXZ\0",
                        6),
       "an xz stream"},
      {std::string_view("\x28\xB5\x2F\xFD", 4), "a zstd stream"},
      {std::string_view("\x5D\0\0", 3), "an lzma stream"},
  };
  for (const auto& [mark, name] : kMarks)
    if (Head.substr(0, mark.size()) == mark) return std::string(name) + ", a format not read here";
  return std::string();
}

// The first bytes of a file (up to 64), for the own formats' marks.
std::string FileHead(const std::string& FileName) {
  // A file that cannot be opened gives an empty head, which matches none of the marks.
  std::FILE* f = std::fopen(FileName.c_str(), "rb");
  if (!f) return std::string();
  char head[64];
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return std::string(head, got);
}

// The one entry of a gzip file: the container's name without ".gz" (".tgz"
// gives ".tar").
std::string GzipEntryName(const std::string& ContainerPath) {
  std::string name = MyExtractFileName(ContainerPath);
  const std::string ext = LowerFileExt(name);
  // The extension is cut whatever it is: "notes.txt.gz" gives "notes.txt" and "a.tgz" gives
  // "a.tar". A name with nothing left becomes "data".
  name.resize(name.size() - ext.size());
  if (ext == ".tgz") name += ".tar";
  if (name.empty()) name = "data";
  return name;
}

// A UTF-8 character type for libarchive's name conversions, made once and
// kept for the process; null when the system has none.
locale_t Utf8Locale() {
  // The first locale of the three that exists is taken. Initialisation of a local static runs once
  // even when several threads arrive together.
  static const locale_t utf8 = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
      if (locale_t l = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) return l;
    return static_cast<locale_t>(0);
  }();
  return utf8;
}

// Puts the calling thread under Utf8Locale for its lifetime.
class TUtf8LocaleScope {
 public:
  TUtf8LocaleScope() {
    // uselocale changes the calling thread only and returns what was set before. When no UTF-8
    // locale exists old_ stays null and the destructor changes nothing.
    if (const locale_t utf8 = Utf8Locale()) old_ = ::uselocale(utf8);
  }
  ~TUtf8LocaleScope() {
    if (old_) ::uselocale(old_);
  }
  TUtf8LocaleScope(const TUtf8LocaleScope&) = delete;
  TUtf8LocaleScope& operator=(const TUtf8LocaleScope&) = delete;

 private:
  locale_t old_ = static_cast<locale_t>(0);
};

}  // namespace

// The container file as libarchive reads it: every read, skip and seek first
// looks at the stop flag and fails when a stop was asked.
struct TMyArchSpider::TContainerSource {
  int Fd = -1;
  int64_t Size = 0;
  std::shared_ptr<std::atomic<bool>> Stop;
  // Set for a file with the gzip mark: reads give its inflated bytes.
  std::unique_ptr<TGzipInflater> Gzip;
  // libarchive is given a pointer into this buffer and uses it until the next read, so the buffer
  // must live as long as the archive.
  std::array<char, kReadChunk> Buffer{};

  TContainerSource() = default;
  TContainerSource(const TContainerSource&) = delete;
  TContainerSource& operator=(const TContainerSource&) = delete;
  ~TContainerSource() {
    if (Fd >= 0) ::close(Fd);
  }

  bool Stopped(archive* a) const {
    // Relaxed order is enough: the flag stands alone and no other data is published through it.
    if (!Stop->load(std::memory_order_relaxed)) return false;
    archive_set_error(a, ECANCELED, "stop asked");
    return true;
  }
  static la_ssize_t Read(archive* a, void* data, const void** buffer) {
    auto* self = static_cast<TContainerSource*>(data);
    if (self->Stopped(a)) return ARCHIVE_FATAL;
    for (;;) {
      // A damaged gzip stream ends with 0 like a whole one, so libarchive sees a plain end of
      // file. The difference is known only through the inflater's Fault.
      const ssize_t got = self->Gzip ? self->Gzip->Read(self->Buffer.data(), self->Buffer.size())
                                     : ::read(self->Fd, self->Buffer.data(), self->Buffer.size());
      if (got >= 0) {
        *buffer = self->Buffer.data();
        return got;
      }
      // A read interrupted by a signal is tried again; other errors are passed to libarchive with
      // their errno.
      if (errno != EINTR) {
        archive_set_error(a, errno, "read error");
        return ARCHIVE_FATAL;
      }
    }
  }
  static la_int64_t Skip(archive* a, void* data, la_int64_t request) {
    auto* self = static_cast<TContainerSource*>(data);
    if (self->Stopped(a)) return ARCHIVE_FATAL;
    const off_t at = ::lseek(self->Fd, 0, SEEK_CUR);
    // Answering 0 is not a failure: libarchive then reads the bytes instead of skipping them.
    if (at < 0 || request <= 0) return 0;
    // Cut to what the file holds, since lseek would go past the end without complaint. At 900 of
    // 1000 bytes, a request for 500 skips 100.
    const int64_t step = std::min<int64_t>(request, std::max<int64_t>(0, self->Size - at));
    if (step == 0 || ::lseek(self->Fd, at + step, SEEK_SET) < 0) return 0;
    return step;
  }
  static la_int64_t Seek(archive* a, void* data, la_int64_t offset, int whence) {
    auto* self = static_cast<TContainerSource*>(data);
    if (self->Stopped(a)) return ARCHIVE_FATAL;
    const off_t at = ::lseek(self->Fd, offset, whence);
    if (at < 0) {
      archive_set_error(a, errno, "seek error");
      return ARCHIVE_FATAL;
    }
    return at;
  }
  // The file is closed by the destructor, after the archive is freed.
  static int Close(archive*, void*) { return ARCHIVE_OK; }
};

void TMyArchSpider::TArchiveCloser::operator()(archive* a) const {
  // Freeing the reader also closes it, which may call back into the source, so archive_ has to go
  // before source_.
  archive_read_free(a);
}

TMyArchSpider::TMyArchSpider(TReaderConf* Conf, std::shared_ptr<std::atomic<bool>> StopFlag)
    : Conf_(Conf),
      LogLine(ConfLogOf(Conf)),
      stop_(StopFlag ? std::move(StopFlag) : std::make_shared<std::atomic<bool>>(false)),
      chm_(Conf),
      mht_(Conf) {}

TMyArchSpider::~TMyArchSpider() {
  Finish();
}

bool TMyArchSpider::Wanted(const std::string& Name) const {
  const std::string ext = LowerFileExt(Name);
  // A name without an extension is never wanted, whatever the list holds.
  if (ext.empty()) return false;
  for (const std::string& wanted : extensions_)
    if (ext == LowerFileExt(wanted)) return true;
  return false;
}

// Ends the current archive, with a log line unless Message is empty. Unlike Finish it keeps
// extensions_ and leaves chm_ and mht_ alone. own_ is dropped before the bytes it was opened on,
// and shrink_to_fit asks for their memory back.
void TMyArchSpider::EndContainer(const std::string& Message) {
  if (!Message.empty()) LogLine(Message, TIndxLog::kNotice);
  archive_.reset();
  source_.reset();
  own_.reset();
  own_bytes_.clear();
  own_bytes_.shrink_to_fit();
  entry_current_ = false;
  kind_ = TKind::None;
}

// Opens the container from its first byte, so it also serves to start over. On false open_error_
// says why and archive_ is empty. The old archive is freed first, because replacing source_ would
// take away what it reads from.
bool TMyArchSpider::OpenArchive(bool AsGzipEntry) {
  archive_.reset();
  open_error_.clear();
  source_ = std::make_unique<TContainerSource>();
  source_->Stop = stop_;
  source_->Fd = ::open(container_path_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (source_->Fd < 0 || ::fstat(source_->Fd, &st) != 0) {
    // errno is turned into text before source_ is reset, since closing the descriptor could change
    // it.
    open_error_ = std::strerror(errno);
    source_.reset();
    return false;
  }
  source_->Size = st.st_size;
  if (inflate_) source_->Gzip = std::make_unique<TGzipInflater>(source_->Fd);
  archive_.reset(archive_read_new());
  if (!archive_) {
    open_error_ = "no memory for the archive reader";
    return false;
  }
  archive* a = archive_.get();
  if (AsGzipEntry) {
    // The raw format takes nearly any data as one entry. It is enabled alone, as a second attempt,
    // so that an unknown file is not mistaken for an archive in the first. No libarchive filters
    // are enabled in either case.
    archive_read_support_format_raw(a);
  } else {
    archive_read_support_format_zip(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
  }
  archive_read_set_callback_data(a, source_.get());
  archive_read_set_read_callback(a, &TContainerSource::Read);
  // Inflated bytes can only be read on, not skipped over or sought.
  if (!source_->Gzip) {
    archive_read_set_skip_callback(a, &TContainerSource::Skip);
    archive_read_set_seek_callback(a, &TContainerSource::Seek);
  }
  archive_read_set_close_callback(a, &TContainerSource::Close);
  if (archive_read_open1(a) != ARCHIVE_OK) {
    // A gzip stream that ends in a fault before a format could take it
    // failed for that fault.
    open_error_ = GzipFault().empty() ? ArchiveError()
                                      : GzipFault() + " after " +
                                            std::to_string(source_->Gzip->Inflated()) + " bytes";
    archive_.reset();
    source_.reset();
    return false;
  }
  return true;
}

// Empty when the container is not gzip, when its stream has been whole so far, or once source_ is
// gone. Callers therefore ask before the container is ended.
std::string TMyArchSpider::GzipFault() const {
  return source_ && source_->Gzip ? source_->Gzip->Fault() : std::string();
}

std::string TMyArchSpider::ArchiveError() const {
  // The text belongs to the archive and may be null, so it is copied. A gzip fault is added after
  // it, because libarchive itself saw only an early end of input.
  const char* why = archive_ ? archive_error_string(archive_.get()) : nullptr;
  std::string text = why ? why : "";
  if (const std::string fault = GzipFault(); !fault.empty())
    text += (text.empty() ? "" : ": ") + fault + " after " +
            std::to_string(source_->Gzip->Inflated()) + " bytes";
  return text.empty() ? std::string("no reason given") : text;
}

void TMyArchSpider::LogGzipFault(const std::string& Done) {
  const std::string fault = GzipFault();
  // Logged at most once per container, since both the end of an entry and the end of the archive
  // may report it. Start clears the mark.
  if (fault.empty() || gzip_fault_logged_) return;
  gzip_fault_logged_ = true;
  LogLine(
      [&] {
        return "[ARCHIVE] " + fault + " after " + std::to_string(source_->Gzip->Inflated()) +
               " bytes, " + Done + " filename=" + container_path_;
      },
      TIndxLog::kNotice);
}

void TMyArchSpider::LogNotOpened(const std::string& Reason) {
  LogLine([&] { return "[ARCHIVE] Not opened (" + Reason + ") filename=" + container_path_; },
          TIndxLog::kNotice);
}

// Tries the readers from the most definite sign to the least: extension, own format mark,
// libarchive, and the wider own format check last. True means that Doc already describes the first
// wanted entry; false means that there is none or that the file could not be opened.
bool TMyArchSpider::Start(const std::string& FileName, const std::vector<std::string>& Extensions,
                          TSpiderFile& Doc) {
  Finish();
  if (Stopped()) return false;
  container_path_ = FileName;
  container_date_ = kDefaultDate;
  const std::string ext = LowerFileExt(FileName);
  // CHM comes before the test for an empty extension list, so such a file is started even without
  // wanted extensions.
  if (ext == ".chm") {
    if (!chm_.Start(FileName, Extensions, Doc)) return false;
    kind_ = TKind::Chm;
    return true;
  }
  if (Extensions.empty()) return false;
  extensions_ = Extensions;
  struct stat st {};
  // errno is kept at once, before another call can change it.
  const int stat_error = ::stat(FileName.c_str(), &st) != 0 ? errno : 0;
  if (stat_error != 0 || !S_ISREG(st.st_mode)) {
    LogNotOpened(stat_error != 0 ? std::strerror(stat_error) : "not a regular file");
    return false;
  }
  container_date_ = platform::DateTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  extracted_bytes_ = 0;
  if (ext == ".mht" || ext == ".mhtml") {
    if (!mht_.Start(FileName, Extensions, Doc, container_date_)) return false;
    kind_ = TKind::Mht;
    return true;
  }
  const std::string head = FileHead(FileName);
  // The check with false comes before libarchive; the one with true waits in not_archive until
  // libarchive has refused the file.
  if (const TOwnFormat own = DetectOwnFormat(head, false); own != TOwnFormat::None)
    return StartOwn(own, Doc);

  kind_ = TKind::Archive;
  gzip_entry_ = false;
  gzip_fault_logged_ = false;
  inflate_ = StartsWithGzipMagic(head);
  const TUtf8LocaleScope utf8;
  // Not one of the archive formats: a gzip file is one compressed entry,
  // anything else may still be an ARC archive.
  const auto not_archive = [&](std::string Why) {
    // A stop makes libarchive's reads fail like damage does, so the flag is looked at first;
    // otherwise a stopped file would be logged as not opened or tried in another format.
    if (Stopped()) {
      EndContainer("[ARCHIVE] Stopped filename=" + container_path_);
      return false;
    }
    EndContainer("");
    if (const TOwnFormat own = DetectOwnFormat(head, true); own != TOwnFormat::None)
      return StartOwn(own, Doc);
    // A known but unread format makes a clearer reason than libarchive's message, so it takes its
    // place.
    const std::string unread = UnreadFormatOf(head);
    LogNotOpened(unread.empty() ? Why : unread);
    return false;
  };
  if (!OpenArchive(false)) {
    if (!inflate_) return not_archive(open_error_);
    if (!OpenArchive(true)) return not_archive(open_error_);
    gzip_entry_ = true;
  }
  if (!gzip_entry_) {
    // The format is chosen when the first header is read: a gzip file
    // without a tar inside fails here and is read as one entry.
    archive_entry* first = nullptr;
    const int rc = archive_read_next_header(archive_.get(), &first);
    // A warning still gives a usable header. The end of the archive is accepted too: an archive
    // without entries is then ended quietly by GoNext.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN && rc != ARCHIVE_EOF) {
      if (!inflate_) return not_archive(ArchiveError());
      if (!OpenArchive(true)) return not_archive(open_error_);
      gzip_entry_ = true;
    } else {
      // Reopen so that GoNext sees the first entry like every other one.
      if (!OpenArchive(false)) {
        EndContainer("Exception TMyArchSpider.Start filename=" + FileName + " " + open_error_);
        return false;
      }
    }
  }
  is_rar_ = false;
  return GoNext(Doc);
}

bool TMyArchSpider::GoNext(TSpiderFile& Doc) {
  switch (kind_) {
    case TKind::Chm:
      if (chm_.GoNext(Doc)) return true;
      kind_ = TKind::None;
      return false;
    case TKind::Mht:
      // TMHTSpider is not given the stop flag, so it is checked here between parts.
      if (!Stopped() && mht_.GoNext(Doc)) return true;
      kind_ = TKind::None;
      mht_.Finish();
      return false;
    case TKind::Own:
      return GoNextOwn(Doc);
    case TKind::Archive:
      return GoNextArchive(Doc);
    case TKind::None:
      break;
  }
  return false;
}

bool TMyArchSpider::GoNextArchive(TSpiderFile& Doc) {
  if (!archive_) return false;
  // Read is refused until another wanted entry has been found.
  entry_current_ = false;
  const TUtf8LocaleScope utf8;
  // Entries that are passed over are handled in this loop, so the stop flag is looked at before
  // each header.
  for (;;) {
    if (Stopped()) {
      EndContainer("[ARCHIVE] Stopped filename=" + container_path_);
      return false;
    }
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(archive_.get(), &entry);
    if (rc == ARCHIVE_EOF) {
      // The fault is logged first, since EndContainer drops the source that holds it. Entries
      // before the cut have been given by now.
      LogGzipFault("the container ends there");
      EndContainer("");
      return false;
    }
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      if (Stopped()) {
        EndContainer("[ARCHIVE] Stopped filename=" + container_path_);
        return false;
      }
      EndContainer("Exception TMyArchSpider.GoNext filename=" + container_path_ + " " +
                   ArchiveError() + ", container ended");
      return false;
    }
    // The mask removes the variant, so that for example the ustar and pax forms both compare as
    // tar. The two RAR generations have separate base codes.
    const int format = archive_format(archive_.get()) & ARCHIVE_FORMAT_BASE_MASK;
    is_rar_ = format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5;

    std::string name;
    if (gzip_entry_) {
      // The raw format knows no stored name, so the entry is named after the container.
      name = GzipEntryName(container_path_);
    } else {
      // Directories, links and other special entries are passed over, having no file contents to
      // index.
      if (archive_entry_filetype(entry) != AE_IFREG) continue;
      // Under the UTF-8 locale a name libarchive converted (flagged UTF-8)
      // comes as UTF-8 and an unconverted one as its stored bytes.
      const char* stored = archive_entry_pathname(entry);
      if (!stored) {
        const char* why = rc == ARCHIVE_WARN ? archive_error_string(archive_.get()) : nullptr;
        LogLine(
            [&] {
              return "[ARCHIVE] Entry name not readable, passed over: " +
                     std::string(why ? why : "no name") + " filename=" + container_path_;
            },
            TIndxLog::kNotice);
        continue;
      }
      const std::string_view raw(stored);
      // ZIP names have a conversion of their own. In other formats valid UTF-8 is kept as it is
      // and only the rest is guessed at; SafeEntryName has the last word in both cases and may
      // leave nothing.
      if (format == ARCHIVE_FORMAT_ZIP)
        name = SafeEntryName(ZipEntryNameToUtf8(raw));
      else
        name = SafeEntryName(platform::IsValidUtf8(raw) ? std::string(raw)
                                                        : platform::ToUtf8Guess(raw));
      if (name.empty()) {
        LogLine(
            [&] {
              return "[ARCHIVE] Entry name not usable, passed over: " + platform::ToUtf8Guess(raw) +
                     " filename=" + container_path_;
            },
            TIndxLog::kNotice);
        continue;
      }
    }
    // Tested before encryption, so an encrypted RAR entry of an unwanted type does not end the
    // container.
    if (!Wanted(name)) continue;
    entry_encrypted_ = archive_entry_is_encrypted(entry) != 0;
    // Only RAR ends here. In other formats the walk goes on, and ReadArchive has the encrypted
    // entry indexed by its name.
    if (entry_encrypted_ && is_rar_) {
      EndContainer("[ARCHIVE] Encrypted entry " + name +
                   ", container ended filename=" + container_path_);
      return false;
    }
    // A size that the format does not record is given as 0, so 0 does not prove that the entry is
    // empty.
    Doc.Size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    Doc.Path = container_path_ + "/" + name;
    Doc.Date = container_date_;
    // RAR entries carry their own time into Doc; the others get the container's modification time.
    if (is_rar_ && archive_entry_mtime_is_set(entry))
      Doc.Date =
          platform::DateTimeFromUnix(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
    entry_name_ = name;
    entry_current_ = true;
    return true;
  }
}

// True with an empty Stream means that the entry has no readable bytes but is to be indexed by its
// name, so a caller must look at Stream as well. False means that there is nothing to index for
// this entry.
bool TMyArchSpider::Read(std::unique_ptr<TMemoryStream>& Stream) {
  Stream.reset();
  switch (kind_) {
    case TKind::Chm: {
      auto page = std::make_unique<TMemoryStream>();
      if (!chm_.Read(*page)) return false;
      Stream = std::move(page);
      return true;
    }
    case TKind::Mht:
      return mht_.Read(Stream);
    case TKind::Own:
      return ReadOwn(Stream);
    case TKind::Archive:
      return ReadArchive(Stream);
    case TKind::None:
      break;
  }
  return false;
}

bool TMyArchSpider::ReadArchive(std::unique_ptr<TMemoryStream>& Stream) {
  if (!archive_ || !entry_current_) return false;
  // libarchive gives an entry's data once, front to back, so a second Read of the same entry is
  // refused.
  entry_current_ = false;
  // An entry whose bytes cannot be read is indexed by its name alone.
  const auto by_name = [&](const std::string& Why) {
    LogLine(
        [&] {
          return "[ARCHIVE] Entry " + entry_name_ + " " + Why +
                 ", indexed by its name filename=" + container_path_;
        },
        TIndxLog::kNotice);
    return true;
  };
  if (entry_encrypted_) return by_name("is encrypted");
  const TUtf8LocaleScope utf8;

  std::string bytes;
  std::array<char, kReadChunk> chunk;
  for (;;) {
    if (Stopped()) {
      EndContainer("[ARCHIVE] Stopped filename=" + container_path_);
      return false;
    }
    const la_ssize_t got = archive_read_data(archive_.get(), chunk.data(), chunk.size());
    // Zero is the end of the entry. For a gzip file it is also what a cut stream looks like, which
    // is why the fault is asked for after the loop.
    if (got == 0) break;
    if (got < 0) {
      if (Stopped()) {
        EndContainer("[ARCHIVE] Stopped filename=" + container_path_);
        return false;
      }
      // A failure before the first byte, which leaves the archive able to go
      // on, is a method (or a need) libarchive has no answer for; a fatal
      // one, or one after bytes came, is damage.
      if (got == ARCHIVE_FAILED && bytes.empty())
        return by_name("cannot be unpacked (" + ArchiveError() + ")");
      // Taken now because EndContainer frees both the archive and the source that the text comes
      // from.
      const std::string why = ArchiveError();
      if (got == ARCHIVE_FATAL) {
        // The text in why already includes the gzip fault, so it counts as logged.
        gzip_fault_logged_ = true;
        EndContainer("Exception TMyArchSpider.Read filename=" + container_path_ + " " + why +
                     ", entry " + entry_name_ + " not indexed, container ended");
        return false;
      }
      LogLine(
          [&] {
            return "Exception TMyArchSpider.Read filename=" + container_path_ + " " + why +
                   ", entry " + entry_name_ + " not indexed";
          },
          TIndxLog::kNotice);
      // The archive stays open after an error that is not fatal, so GoNext can still reach the
      // following entries.
      return false;
    }
    const int64_t length = static_cast<int64_t>(bytes.size()) + got;
    // Both limits are tested before the chunk is appended, so bytes never holds more than they
    // allow. They count inflated bytes as they come, not the size the header claims.
    if (length > kMaxEntryBytes) {
      EndContainer("[ARCHIVE] Entry of more than " + std::to_string(kMaxEntryBytes) +
                   " bytes, container ended filename=" + container_path_);
      return false;
    }
    // extracted_bytes_ holds the entries already read, and length is this entry so far with the
    // new chunk.
    if (extracted_bytes_ + length > kMaxContainerBytes) {
      EndContainer("[ARCHIVE] Entries of more than " + std::to_string(kMaxContainerBytes) +
                   " bytes in all, container ended filename=" + container_path_);
      return false;
    }
    bytes.append(chunk.data(), static_cast<size_t>(got));
  }
  extracted_bytes_ += static_cast<int64_t>(bytes.size());
  if (gzip_entry_)
    LogGzipFault(bytes.empty() ? "nothing inflates, not indexed"
                               : "the bytes inflated before it are indexed");
  // An empty entry gives false without ending the container.
  if (bytes.empty()) return false;
  Stream = std::make_unique<TMemoryStream>(std::move(bytes));
  return true;
}

// Brings the object back to its idle state; Start and the destructor both call it, and a repeated
// call does no harm. The archive goes before its source and own_ before its bytes.
void TMyArchSpider::Finish() {
  chm_.Finish();
  mht_.Finish();
  own_.reset();
  own_bytes_.clear();
  own_bytes_.shrink_to_fit();
  archive_.reset();
  source_.reset();
  entry_current_ = false;
  kind_ = TKind::None;
  extensions_.clear();
}

// ---------------------------------------------------------------- ARC, ARJ, ZOO

bool TMyArchSpider::StartOwn(TOwnFormat Format, TSpiderFile& Doc) {
  // kind_ stays None until the archive is open, so that after a failure GoNext and Read simply
  // give false.
  kind_ = TKind::None;
  TMemoryStream file;
  struct stat st {};
  if (::stat(container_path_.c_str(), &st) != 0 || st.st_size > kMaxOwnArchiveBytes) {
    LogLine(
        [&] {
          return "[ARCHIVE] Archive of more than " + std::to_string(kMaxOwnArchiveBytes) +
                 " bytes not opened filename=" + container_path_;
        },
        TIndxLog::kNotice);
    return false;
  }
  if (!file.LoadFromFile(container_path_)) {
    LogLine([&] { return "Exception TMyArchSpider.Start filename=" + container_path_; },
            TIndxLog::kNotice);
    return false;
  }
  // The bytes move into the member before the archive is opened on them, so they last beyond this
  // call. They are not changed while own_ exists.
  own_bytes_ = file.TakeBytes();
  own_ = OpenOwnArchive(Format, own_bytes_);
  if (!own_) return false;
  kind_ = TKind::Own;
  return GoNextOwn(Doc);
}

bool TMyArchSpider::GoNextOwn(TSpiderFile& Doc) {
  if (!own_) return false;
  entry_current_ = false;
  for (;;) {
    if (Stopped()) {
      EndContainer("[ARCHIVE] Stopped filename=" + container_path_);
      return false;
    }
    if (!own_->Next(own_entry_)) {
      std::string why;
      // Next gives false both at the end and on damage; only a text in Error tells them apart. It
      // is copied into why before EndContainer drops own_, and an empty why logs nothing.
      if (!own_->Error.empty())
        why = "Exception TMyArchSpider.GoNext filename=" + container_path_ + " " +
              own_->FormatName() + ": " + own_->Error;
      EndContainer(why);
      return false;
    }
    if (own_entry_.Directory) continue;
    const std::string name = SafeEntryName(platform::ToUtf8Guess(own_entry_.Name));
    if (name.empty()) {
      LogLine(
          [&] {
            return "[ARCHIVE] Entry name not usable, passed over: " +
                   platform::ToUtf8Guess(own_entry_.Name) + " filename=" + container_path_;
          },
          TIndxLog::kNotice);
      continue;
    }
    if (!Wanted(name)) continue;
    Doc.Size = static_cast<int64_t>(own_entry_.Size);
    Doc.Path = container_path_ + "/" + name;
    Doc.Date = container_date_;
    entry_current_ = true;
    return true;
  }
}

bool TMyArchSpider::ReadOwn(std::unique_ptr<TMemoryStream>& Stream) {
  if (!own_ || !entry_current_) return false;
  entry_current_ = false;
  // An entry known beforehand not to unpack is not attempted; it gives true with an empty Stream,
  // to be indexed by name.
  if (!own_entry_.CanUnpack) {
    LogLine(
        [&] {
          return std::string("[ARCHIVE] ") + own_->FormatName() + " entry " +
                 platform::ToUtf8Guess(own_entry_.Name) +
                 (own_entry_.Encrypted ? " is encrypted"
                                       : " has method " + std::to_string(own_entry_.Method)) +
                 ", indexed by its name filename=" + container_path_;
        },
        TIndxLog::kNotice);
    return true;
  }
  const int64_t room = kMaxContainerBytes - extracted_bytes_;
  std::string bytes;
  // The smaller of the two limits holds: with 10 bytes left for the container, an entry may unpack
  // to 10 at most, even if the limit for one entry is far higher.
  switch (own_->Unpack(own_entry_, static_cast<uint64_t>(std::min(kMaxEntryBytes, room)), bytes)) {
    case TUnpackResult::Ok:
      break;
    case TUnpackResult::TooLarge:
      EndContainer("[ARCHIVE] Entry of more than " +
                   std::to_string(std::min(kMaxEntryBytes, room)) +
                   " bytes, container ended filename=" + container_path_);
      return false;
    case TUnpackResult::Corrupt:
      // ARC marks no entry as encrypted: a garbled one fails as a damaged one
      // does, so either is indexed by its name.
      if (!own_->HidesEncryption()) {
        LogLine(
            [&] {
              return "Exception TMyArchSpider.Read filename=" + container_path_ + " " +
                     own_->FormatName() + " entry " + platform::ToUtf8Guess(own_entry_.Name) +
                     " is damaged, not indexed";
            },
            TIndxLog::kNotice);
        return false;
      }
      LogLine(
          [&] {
            return std::string("[ARCHIVE] ") + own_->FormatName() + " entry " +
                   platform::ToUtf8Guess(own_entry_.Name) +
                   " does not unpack to its CRC (damaged, or encrypted with a password), "
                   "indexed by its name filename=" +
                   container_path_;
          },
          TIndxLog::kNotice);
      return true;
    case TUnpackResult::NotSupported:
      // Indexed by its name like the other entries without bytes, but with no log line here.
      return true;
  }
  // Counted toward the container's total only now, when the entry has unpacked whole; the next
  // call's room shrinks by it.
  extracted_bytes_ += static_cast<int64_t>(bytes.size());
  if (bytes.empty()) return false;
  Stream = std::make_unique<TMemoryStream>(std::move(bytes));
  return true;
}
